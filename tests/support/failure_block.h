// The log text of a failed step as the console writes it (ReportFailure): the
// message set apart by a blank line before and a line end after.
#pragma once

#include <string>

namespace testsupport {

inline std::string FailureBlock(const std::string& message) {
    return "\r\n\r\n" + message + "\r\n";
}

}  // namespace testsupport
