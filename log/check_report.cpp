#include "log/check_report.h"

#include <cstdio>
#include <string>

void CheckReport::Fact(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Put(format, args);
    va_end(args);
}

void CheckReport::Problem(const char* format, ...) {
    ++problems_;
    va_list args;
    va_start(args, format);
    Put(format, args);
    va_end(args);
}

void CheckReport::Put(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return;
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, args);
    line.resize(static_cast<std::size_t>(length));
    line += "\r\n";  // the log's line end; a stream sink writes the host's
    for (LogSink* sink : sinks_) sink->Write(line);
}
