#include "run/run_stopper.h"

#include "database/odbc_connection.h"
#include "log/pass_context.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "run/update_run.h"

namespace {

// How often a statement that goes on after the stop is cancelled again, and how often
// the watcher looks for a stop asked for before it began to watch.
constexpr std::chrono::milliseconds kCancelAgain{500};
constexpr std::chrono::milliseconds kLookAgain{250};

}  // namespace

RunStopper::RunStopper(ProgressLog& log, StopRequest& stop, int seconds,
                       std::function<void()> endNow)
    : log_(log),
      stop_(stop),
      seconds_(seconds),
      deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0)),
      endNow_(std::move(endNow)) {
    if (seconds_ > 0) stop_.SetDeadline(deadline_);
    watcher_ = std::thread([this] { Watch(); });
}

RunStopper::~RunStopper() {
    {
        const std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    if (seconds_ > 0) stop_.SetDeadline(std::nullopt);
}

void RunStopper::Stop(const std::string& why) {
    RequestStop(stop_, why);
    {
        const std::lock_guard<std::mutex> lock(lock_);
        stopAsked_ = true;
    }
    changed_.notify_all();
}

std::string RunStopper::TimeLimitLine(int seconds) {
    return "STOPPED: the update did not end within its time limit of " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds");
}

void RunStopper::Watch() {
    std::unique_lock<std::mutex> lock(lock_);
    // Until a stop: the time limit passing, Stop, or a stop asked for some other way
    // (before this watcher began), which is looked for now and then.
    for (;;) {
        if (ended_) return;
        if (stopAsked_ || stop_.Requested()) break;
        auto until = std::chrono::steady_clock::now() + kLookAgain;
        if (seconds_ > 0 && deadline_ < until) until = deadline_;
        changed_.wait_until(lock, until);
        if (seconds_ > 0 && std::chrono::steady_clock::now() >= deadline_ && !ended_ &&
            !stopAsked_ && !stop_.Requested()) {
            lock.unlock();
            RequestStop(stop_, TimeLimitLine(seconds_));
            lock.lock();
        }
    }
    const auto giveUpAt = std::chrono::steady_clock::now() + kStopGrace;
    while (!changed_.wait_for(lock, kCancelAgain, [this] { return ended_; })) {
        lock.unlock();
        stop_.CancelStatement();
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            // Only from inside a database call, which cannot return to the run meanwhile.
            (void)stop_.WhileADatabaseCallWaits([this](bool) {
                if (endNow_) {
                    endNow_();
                } else {
                    EndStoppedRunNow({log_, stop_});
                }
            });
        }
        lock.lock();
    }
}
