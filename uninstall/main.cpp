// Program entry of the uninstall launcher.
#include "platform/process.h"
#include "platform/program_start.h"
#include "platform/resources.h"
#include "resources/uninstall/module.h"
#include "uninstall/launcher.h"

int main() {
    OpenMissingStandardStreams();
    static char commandLine[] = "";
    HINSTANCE hInstance = UninstallModule();
    AfxSetResourceHandle(hInstance);
    return WinMain(hInstance, nullptr, commandLine, SW_SHOWNORMAL);
}
