// The time limit of an unattended run (/timeout): a run that is still going on when
// the limit passes is stopped and fails, instead of waiting for good on a statement
// that never ends (a schema change blocked by another session's lock).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class StopRequest;

class RunTimeLimit {
  public:
    // Starts counting now, for the run about to start with `stop`. When `seconds` pass
    // before this object goes, asks the run to stop (RequestStop, with a line that
    // names the limit) and, until the object goes, cancels each statement that is
    // still executing twice a second: a cancel can come just before a statement starts,
    // and after a stop a drop without a transaction is still followed by its create.
    // No limit (and no thread) for seconds <= 0.
    RunTimeLimit(StopRequest& stop, int seconds);
    // The run has ended: stops watching.
    ~RunTimeLimit();
    RunTimeLimit(const RunTimeLimit&) = delete;
    RunTimeLimit& operator=(const RunTimeLimit&) = delete;

    // The log line of a run stopped at this limit.
    static std::string StopLine(int seconds);

  private:
    void Watch(int seconds);

    StopRequest& stop_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;  // guarded by lock_
    std::thread watcher_;
};
