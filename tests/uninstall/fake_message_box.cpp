#include "tests/uninstall/fake_message_box.h"

#include <cstdio>

int g_fakeBoxAnswer = IDYES;
std::vector<ShownBox> g_fakeBoxes;

int MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    g_fakeBoxes.push_back({lpText, lpCaption, uType});
    std::fprintf(stderr, "box[%s|%#x]: %s\n", lpCaption, uType, lpText);
    return (uType & 0x0Fu) == MB_YESNO ? g_fakeBoxAnswer : IDOK;
}
