// A request that the update run stop, made from any thread (the time limit of an
// unattended run, a signal) and looked at by each pass before each of its steps, so it
// sits beside the log that every pass is given. The first request counts.
//
// It also carries what a stop that cannot wait would have to say: the run's failure
// message for the pass in hand, and what a database step has at stake (a procedure
// that is dropped and not yet created again), which the passes keep up to date.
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

    // The run's failure message should it end in the pass it has begun (a text that
    // lives as long as the program), or null.
    void SetFailureOfThePassInHand(const char* failure) const;
    const char* FailureOfThePassInHand() const;
    // A line to log should the program end before the step in hand has finished (say,
    // which procedure would then be missing); empty when nothing is at stake.
    void SetAtStake(const std::string& line) const;
    std::string AtStake() const;

  private:
    std::atomic<bool> requested_ = false;
    mutable std::mutex lock_;
    std::string reason_;                     // guarded by lock_
    mutable const char* failure_ = nullptr;  // guarded by lock_
    mutable std::string atStake_;            // guarded by lock_
};
