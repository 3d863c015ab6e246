// A request that the update run stop, made from any thread (the time limit of an
// unattended run, a signal) and looked at by each pass before each of its steps, so it
// sits beside the log that every pass is given. The first request counts.
//
// It also carries what a stop that cannot wait would have to say: the run's failure
// message for the pass in hand, and what a database step has at stake (a procedure
// that is dropped and not yet created again), which the passes keep up to date; and it
// reaches the database connection that the pass in hand has open, whose statement the
// stop cancels.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// What the run's stop reaches of the database connection that a pass has open
// (database/odbc_connection.h): called from the stop's thread while the pass's thread
// works on the connection.
class StoppableConnection {
  public:
    // Cancels the statement being executed, where it may be cancelled.
    virtual void CancelStatement() = 0;
    // Runs `end`, which must not return (it ends the program), while the pass's thread
    // waits in a call of the connection that may wait on the server, holding that call
    // from returning meanwhile; `end` learns whether the call must run to its end.
    // False, with nothing run, when no call waits.
    virtual bool WhileADatabaseCallWaits(const std::function<void(bool toItsEnd)>& end) = 0;

  protected:
    ~StoppableConnection() = default;
};

class StopRequest {
  public:
    // Asks for the stop, `why` to be logged in a line of its own before the run's
    // failure message. False when a stop was asked for already: the first reason stays.
    bool Request(const std::string& why);
    // Whether a stop has been asked for.
    bool Requested() const { return requested_.load(std::memory_order_acquire); }
    // The reason given with the stop; empty while none was asked for.
    std::string Reason() const;

    // The time by which the run must end (an unattended run's time limit), for its
    // database calls to wait no longer (database/odbc_connection.h); none without one.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) const;
    std::optional<std::chrono::steady_clock::time_point> Deadline() const;

    // The run's failure message should it end in the pass it has begun (a text that
    // lives as long as the program), or null.
    void SetFailureOfThePassInHand(const char* failure) const;
    const char* FailureOfThePassInHand() const;
    // A line to log should the program end before the step in hand has finished (say,
    // which procedure would then be missing); empty when nothing is at stake.
    void SetAtStake(const std::string& line) const;
    std::string AtStake() const;

    // The connection that the pass in hand has open, which a stop reaches from now on,
    // until it is detached; a connection attaches itself as it is made and detaches as
    // it ends, which waits until no stop is using it.
    void AttachConnection(StoppableConnection* connection) const;
    void DetachConnection(StoppableConnection* connection) const;
    // Cancels the statement of the attached connection, if any (a stop, and the
    // stopper's repeats).
    void CancelStatement() const;
    // StoppableConnection::WhileADatabaseCallWaits of the attached connection; false,
    // with nothing run, when none is attached.
    bool WhileADatabaseCallWaits(const std::function<void(bool toItsEnd)>& end) const;

  private:
    std::atomic<bool> requested_ = false;
    mutable std::mutex lock_;
    std::string reason_;                                                     // guarded by lock_
    mutable const char* failure_ = nullptr;                                  // guarded by lock_
    mutable std::string atStake_;                                            // guarded by lock_
    mutable std::optional<std::chrono::steady_clock::time_point> deadline_;  // guarded by lock_
    // Held while the attached connection is used, so that it cannot end meanwhile. lock_
    // may be taken while holding it (a stop's `end` reads the reason), never the other
    // way round.
    mutable std::mutex connectionLock_;
    mutable StoppableConnection* connection_ = nullptr;  // guarded by connectionLock_
};
