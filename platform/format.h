// The runtime library's bounded formatter, with the results of its Windows namesake.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32

#include <cstdio>

#else

#include <cstddef>

// The runtime library's bounded formatter: writes at most `count` bytes. When the
// text is shorter than `count` it is NUL-terminated and its length is returned;
// when it is exactly `count` long it fills the buffer unterminated and `count` is
// returned; when it is longer it is cut at `count` bytes, unterminated, and -1 is
// returned. So a result < 0 or == count means the text did not fit.
int _snprintf(char* buffer, std::size_t count, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // _WIN32
