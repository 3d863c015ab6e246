// The program entry of a dialog-framework program on Windows, as the framework's own
// library provides it: the application object runs with the program's module.
#include "window/application.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
    return AfxWinMain(hInstance, __argc, __argv);
}
