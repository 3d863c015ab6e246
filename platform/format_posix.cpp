// POSIX implementation of platform/format.h.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/format.h"

int _snprintf(char* buffer, std::size_t count, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0 || count == 0) {
        va_end(again);
        return length == 0 ? 0 : -1;
    }
    const std::size_t needed = static_cast<std::size_t>(length);
    if (needed < count) {
        std::vsnprintf(buffer, count, format, again);
        va_end(again);
        return length;
    }
    std::string whole(needed + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    std::memcpy(buffer, whole.data(), count);
    return needed == count ? length : -1;
}
