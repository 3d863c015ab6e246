// Message boxes without an owner window, with the results of MessageBoxA.
#pragma once

#include "platform/win32.h"

// On Windows <windows.h> declares all that follows.
#ifndef _WIN32

inline constexpr UINT MB_OK = 0x00000000u;
inline constexpr UINT MB_OKCANCEL = 0x00000001u;
inline constexpr UINT MB_YESNO = 0x00000004u;
inline constexpr UINT MB_ICONERROR = 0x00000010u;
inline constexpr UINT MB_ICONQUESTION = 0x00000020u;
inline constexpr UINT MB_ICONWARNING = 0x00000030u;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040u;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000u;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100u;

// IDOK and IDCANCEL: platform/win32.h.
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a modal box and returns the button pressed. Buttons: MB_OK, MB_OKCANCEL or
// MB_YESNO; icons: error (stop), question, warning, information; default button
// MB_DEFBUTTON1 or 2. Only IDYES means yes: a Yes/No box closed any other way (Esc,
// the window's close) answers IDNO, an OK/Cancel box IDCANCEL, an OK box IDOK.
// The text and caption are 8-bit text in the ANSI code page, 1252, as on Windows. An
// owner window is not supported; hWnd must be NULL. Returns 0 for a type it does
// not support.
//
// The first box of a program creates the application object when there is none.
// When no display can be opened, the program says so on standard error and ends
// with exit code 1: a box that cannot be shown must not pass for an answer.
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

#endif  // !_WIN32
