// A request that the update run stop, made from any thread (the time limit of an
// unattended run) and looked at by each pass before each of its steps, so it sits
// beside the log that every pass is given. The first request counts.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class StopRequest {
  public:
    // Asks for the stop, `why` to be logged in a line of its own before the run's
    // failure message. False when a stop was asked for already: the first reason stays.
    bool Request(const std::string& why);
    // Whether a stop has been asked for.
    bool Requested() const { return requested_.load(std::memory_order_acquire); }
    // The reason given with the stop; empty while none was asked for.
    std::string Reason() const;

  private:
    std::atomic<bool> requested_ = false;
    mutable std::mutex lock_;
    std::string reason_;  // guarded by lock_
};
