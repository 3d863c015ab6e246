// Expectations with a column per host, for the tables of the suites that run on both:
// the Linux platform layer's answer, Windows' answer, and Wine's where Wine answers
// otherwise than Windows itself (the Windows tests run under Wine here).
#pragma once

#include <optional>

#include "tests/support/temp_dir.h"
#include "tests/support/wine_paths.h"

namespace testsupport {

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
