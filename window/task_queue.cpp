#include "window/task_queue.h"

#include <chrono>
#include <thread>
#include <utility>

namespace {

// How long a refused wake is asked again before the next task is left to ask.
constexpr int kWakeAttempts = 10;
constexpr std::chrono::milliseconds kWakeAgainAfter{10};

}  // namespace

void TaskQueue::Post(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        wake = !scheduled_;
        scheduled_ = true;
    }
    // Outside the lock: the toolkit takes locks of its own to queue the wake.
    if (!wake) return;
    for (int attempt = 0; attempt < kWakeAttempts; ++attempt) {
        if (wake_()) return;
        std::this_thread::sleep_for(kWakeAgainAfter);
    }
    // No wake is on its way: the tasks wait for the next one to be sent.
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_ = false;
}

void TaskQueue::Drain() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty()) {
                scheduled_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}
