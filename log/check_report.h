// The pre-flight check's output: one line per fact, "<subject>: <value>", written to
// every sink as it is found. A fact that means a run would not start cleanly, or would
// fail, is a problem: its value ends with "FAILS: <why>". Each pass's part of the check
// writes here (files/file_check.h, database/database_check.h, and the lines of the
// ground both stand on: installation/replacement_check.h, installation/disk_space.h).
#pragma once

#include <cstdarg>
#include <vector>

#include "log/log_sink.h"

class CheckReport {
  public:
    void AddSink(LogSink* sink) { sinks_.push_back(sink); }
    void Fact(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Problem(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Problems() const { return problems_; }

  private:
    void Put(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    std::vector<LogSink*> sinks_;
    int problems_ = 0;
};
