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

void StopRequest::SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) const {
    const std::lock_guard<std::mutex> lock(lock_);
    deadline_ = deadline;
}

std::optional<std::chrono::steady_clock::time_point> StopRequest::Deadline() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return deadline_;
}

void StopRequest::SetFailureOfThePassInHand(const char* failure) const {
    const std::lock_guard<std::mutex> lock(lock_);
    failure_ = failure;
}

const char* StopRequest::FailureOfThePassInHand() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return failure_;
}

void StopRequest::SetAtStake(const std::string& line) const {
    const std::lock_guard<std::mutex> lock(lock_);
    atStake_ = line;
}

std::string StopRequest::AtStake() const {
    const std::lock_guard<std::mutex> lock(lock_);
    return atStake_;
}

void StopRequest::AttachConnection(StoppableConnection* connection) const {
    const std::lock_guard<std::mutex> lock(connectionLock_);
    connection_ = connection;
}

void StopRequest::DetachConnection(StoppableConnection* connection) const {
    const std::lock_guard<std::mutex> lock(connectionLock_);
    if (connection_ == connection) connection_ = nullptr;
}

void StopRequest::CancelStatement() const {
    const std::lock_guard<std::mutex> lock(connectionLock_);
    if (connection_) connection_->CancelStatement();
}

bool StopRequest::WhileADatabaseCallWaits(const std::function<void(bool toItsEnd)>& end) const {
    const std::lock_guard<std::mutex> lock(connectionLock_);
    return connection_ && connection_->WhileADatabaseCallWaits(end);
}
