// Expectations with a column per host, for the tables of the suites that run on both:
// the Linux platform layer's answer, Windows' answer, and Wine's where Wine answers
// otherwise than Windows itself (the Windows tests run under Wine here).
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <optional>

#include "tests/support/temp_dir.h"

namespace testsupport {

// True when the Windows test program runs under Wine rather than on Windows.
inline bool RunningUnderWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

template <class T>
struct PerHost {
    T posix;
    T windows;
    std::optional<T> wine = std::nullopt;  // only where Wine differs from Windows

    const T& Here() const {
        if (!kWindowsHost) return posix;
        return wine && RunningUnderWine() ? *wine : windows;
    }
};

// The same answer on every host.
template <class T>
PerHost<T> Everywhere(const T& answer) {
    return {answer, answer};
}

}  // namespace testsupport
