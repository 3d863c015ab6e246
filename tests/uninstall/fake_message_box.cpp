#include "tests/uninstall/fake_message_box.h"

#include <cstdio>

#ifdef _WIN32
#include "tests/support/import_patch.h"
#endif

int g_fakeBoxAnswer = IDYES;
std::vector<ShownBox> g_fakeBoxes;

int WINAPI FakeMessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    g_fakeBoxes.push_back({lpText, lpCaption, uType});
    std::fprintf(stderr, "box[%s|%#x]: %s\n", lpCaption, uType, lpText);
    std::fflush(stderr);
    return (uType & 0x0Fu) == MB_YESNO ? g_fakeBoxAnswer : IDOK;
}

#ifdef _WIN32
namespace {
const testsupport::ImportPatch g_scriptedBox("user32.dll", "MessageBoxA",
                                             reinterpret_cast<const void*>(&FakeMessageBoxA));
}  // namespace
#else
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    return FakeMessageBoxA(hWnd, lpText, lpCaption, uType);
}
#endif
