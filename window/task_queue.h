// The tasks that other threads hand a window, run on the window's thread in the order
// given. The queue is ours, under a standard mutex, so that every hand-over is seen by
// the thread checker; the window's toolkit is only asked to wake the window's thread,
// by a wake that each toolkit layer supplies (an event, a posted message). The queue
// lives as long as its window: tasks still queued when it goes are dropped unrun.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

class TaskQueue {
  public:
    // `wake` asks the window's thread to call Drain, and says whether the request was
    // sent (a posted message can be refused: a full message queue). It is called on the
    // posting thread, outside the queue's lock, once per batch: when a task arrives while
    // no wake is on its way or being handled. A wake refused is asked again for a moment;
    // still refused, the next task asks anew, so that no later task (the end of a run) is
    // left waiting for a wake that never comes.
    explicit TaskQueue(std::function<bool()> wake) : wake_(std::move(wake)) {}
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Any thread.
    void Post(std::function<void()> task);

    // On the window's thread, for the wake: runs every task queued so far, those that
    // arrive meanwhile included, and then lets the next task wake the thread again.
    void Drain();

  private:
    const std::function<bool()> wake_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;  // a wake is on its way or being handled
};
