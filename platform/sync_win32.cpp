// Windows implementation of the project additions of platform/sync.h; the named
// mutexes themselves are the system's own.
#include "platform/sync.h"

#include <string>

std::string MutexLocation(LPCSTR lpName) { return lpName ? lpName : ""; }

std::string MutexErrorText(DWORD error) {
    // The system's words for this one would be "The handle is invalid."
    if (error == ERROR_INVALID_HANDLE) return "an object of another kind has its name";
    char text[256] = "";
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                         0, text, sizeof text, nullptr);
    std::string words(text, length);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                              words.back() == ' '))
        words.pop_back();
    if (words.empty()) return "error " + std::to_string(error);
    return words + " (error " + std::to_string(error) + ")";
}
