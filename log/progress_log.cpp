#include "log/progress_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Each message is formatted into a buffer of this size: 1023 characters and the NUL.
constexpr std::size_t kMessageBufferSize = 1024;
constexpr char kOverflowText[] = "\r\nCAN'T DISPLAY MESSAGE... BUFFER OVERFLOW\r\n";
static_assert(sizeof kOverflowText - 1 == 44);

}  // namespace

int ProgressLog::LogPrintf(const char* format, ...) {
    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // A message that does not fit (or cannot be formatted) is not shown in part.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof message)
        std::memcpy(message, kOverflowText, sizeof kOverflowText);
    text_ += message;
    for (LogSink* sink : sinks_) sink->Write(message);
    if (view_) view_->ShowAdded(message);
    return 0;
}

int ProgressLog::ReportFailure(const char* message) {
    LogPrintf("\r\n\r\n%s\r\n", message);
    Sync();
    OfferClose();
    return 0;
}

void ProgressLog::Sync() {
    for (LogSink* sink : sinks_) sink->Sync();
}

void ProgressLog::OfferClose() {
    if (view_) view_->EnableClose();
}
