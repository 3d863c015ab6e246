// A sink that keeps what a check writes, line by line without the line ends, for the
// tests that hold a check's report to its lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log/log_sink.h"

namespace testsupport {

struct CheckLines : LogSink {
    std::vector<std::string> lines;
    void Write(std::string_view message) override {
        std::string line(message);
        if (line.ends_with("\r\n")) line.resize(line.size() - 2);
        lines.push_back(line);
    }
};

}  // namespace testsupport
