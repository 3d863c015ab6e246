#include "run/run_time_limit.h"

#include <chrono>

#include "database/odbc_connection.h"
#include "run/update_run.h"

namespace {

// How often a statement that goes on after the stop is cancelled again.
constexpr std::chrono::milliseconds kCancelAgain{500};

}  // namespace

RunTimeLimit::RunTimeLimit(StopRequest& stop, int seconds) : stop_(stop) {
    if (seconds > 0) watcher_ = std::thread([this, seconds] { Watch(seconds); });
}

RunTimeLimit::~RunTimeLimit() {
    {
        const std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

std::string RunTimeLimit::StopLine(int seconds) {
    return "STOPPED: the update did not end within its time limit of " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds");
}

void RunTimeLimit::Watch(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock<std::mutex> lock(lock_);
    if (changed_.wait_until(lock, deadline, [this] { return ended_; })) return;
    lock.unlock();
    RequestStop(stop_, StopLine(seconds));
    lock.lock();
    while (!changed_.wait_for(lock, kCancelAgain, [this] { return ended_; })) {
        lock.unlock();
        CancelStatement();
        lock.lock();
    }
}
