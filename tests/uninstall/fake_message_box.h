// A message box for tests: it answers as told and records every box. Each box is also
// written to standard error as "box[<caption>|<type>]: <text>", so that a test whose
// program ends in a child process can still see it.
//
// The programs' calls of MessageBoxA reach it without a display: on Linux this file's
// definition of MessageBoxA is linked in place of the Qt one; on Windows the test
// program's import entry for MessageBoxA points at it from the program's start on
// (tests/support/import_patch.h), death tests' children included.
#pragma once

#include <string>
#include <vector>

#include "window/message_box.h"

struct ShownBox {
    std::string text;
    std::string caption;
    UINT type;
};

extern int g_fakeBoxAnswer;
extern std::vector<ShownBox> g_fakeBoxes;

// The recording box itself: answers a Yes/No box with g_fakeBoxAnswer, any other IDOK.
int WINAPI FakeMessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
