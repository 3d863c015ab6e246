// Carried by the uninstall launcher in builds that were given no uninstaller
// program: it tells the user so, removes nothing and ends with a failure code.
#include <cstdio>

#include "window/message_box.h"

int main() {
    const char* text =
        "This build of the Talmo kit carries no uninstaller program.\n"
        "Nothing has been uninstalled.";
    // Said on standard error as well, for a user who started it without a display.
    std::fprintf(stderr, "%s\n", text);
    MessageBoxA(nullptr, text, "Uninstalling Talmo", MB_ICONERROR | MB_OK);
    return 1;
}
