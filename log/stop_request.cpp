#include "log/stop_request.h"

bool StopRequest::Request(const std::string& why) {
    const std::lock_guard<std::mutex> lock(lock_);
    if (requested_.load(std::memory_order_relaxed)) return false;
    reason_ = why;
    requested_.store(true, std::memory_order_release);
    return true;
}

std::string StopRequest::Reason() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return reason_;
}
