#include "platform/task_queue.h"

#include <utility>

void TaskQueue::Post(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        wake = !scheduled_;
        scheduled_ = true;
    }
    // Outside the lock: the toolkit takes locks of its own to queue the wake.
    if (wake) wake_();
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
