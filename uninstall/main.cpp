// Program entry of the uninstall launcher. The launch sequence is not built yet:
// until it is, the program says so and ends.
#include <cstdio>

#include "platform/resources.h"
#include "resources/uninstall/module.h"

int main() {
    AfxSetResourceHandle(&UninstallResources());
    std::fputs("uninstall: the uninstall launcher is not built yet.\n", stderr);
    return 1;
}
