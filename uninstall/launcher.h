// The uninstall launcher: confirms, writes the uninstaller program it carries to a
// new temporary file, starts it and ends.
#pragma once

#include "platform/win32.h"

// Runs the launch sequence once with the catalogue and payload of hInstance.
// Returns 0 when the uninstaller was started and 2 when the user answered No;
// every failure shows an error box and ends the program with 1 (ExitWithError).
// The other arguments are not used.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

// Draws names "<temporary folder>\TEMP<hex>.<extension>" until one names nothing
// that exists (file, folder or link). Returns 0 with that name in the buffer, or
// -1 when 9000 draws all hit existing names; the buffer then holds the last one.
// When the temporary folder cannot be had or the longest name would not fit the
// buffer, returns -1 with the buffer empty, so that no cut name is ever used.
int PickTempFileName(LPCSTR extension, LPSTR buffer, int capacity);

// Shows the text in an error box and ends the program with exit code 1.
[[noreturn]] void ExitWithError(LPCSTR text);
