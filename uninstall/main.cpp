// Program entry of the uninstall launcher.
#include "platform/process.h"
#include "platform/resources.h"
#include "resources/uninstall/module.h"
#include "uninstall/launcher.h"

int main() {
    static char commandLine[] = "";
    HINSTANCE hInstance = UninstallModule();
    AfxSetResourceHandle(hInstance);
    return WinMain(hInstance, nullptr, commandLine, SW_SHOWNORMAL);
}
