// The programs' 8-bit text as the Qt half of the window layer shows it: every caption,
// control text, box text and name goes through this one codec.
#pragma once

#include <QString>
#include <string_view>

// The text taken as code page 1252, the ANSI code page of the Windows programs (and
// Wine's): Latin-1 apart from 0x80-0x9F. The five bytes that the code page leaves
// unassigned map to the control characters of the same number, as the system converts
// them.
QString FromAnsi(std::string_view text);
