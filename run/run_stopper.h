// How an unattended run is stopped, and how it ends when it cannot stop by itself.
//
// A stop comes from the run's time limit (/timeout) or from outside (a signal, a
// console's Ctrl+C). The run is asked to stop (RequestStop: nothing further begins, the
// statement in progress is cancelled, a file being replaced is finished), and the
// statement in progress is cancelled again twice a second until the run ends: a cancel
// can come just before a statement starts. When the run has not ended kStopGrace after
// the stop while it still waits on the database (a server that answers neither the
// statement nor its cancel), the program ends without it: the log gets the stop's
// line, what was at stake and the run's failure message, is synced, and the program
// ends with exit status 1, its update lock going with it. A transaction not committed
// is the server's to roll back when the connection goes. Never while the run is
// elsewhere: the file pass always finishes the file in hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class ProgressLog;
class StopRequest;

class RunStopper {
  public:
    // Starts watching the run about to start with `log` and `stop`. `seconds` > 0 is its
    // time limit: when that passes first, the run is stopped with TimeLimitLine; every
    // database call gets no more time than the limit leaves (it is the stop's deadline,
    // which the run's connections read: database/odbc_connection.h).
    // `endNow`, for tests, takes the place of the end without the database.
    RunStopper(ProgressLog& log, StopRequest& stop, int seconds,
               std::function<void()> endNow = nullptr);
    // The run has ended: stops watching.
    ~RunStopper();
    RunStopper(const RunStopper&) = delete;
    RunStopper& operator=(const RunStopper&) = delete;

    // Asks the run to stop, `why` its line in the log; from any thread. The first stop
    // counts.
    void Stop(const std::string& why);

    // The log line of a run stopped at its time limit.
    static std::string TimeLimitLine(int seconds);

  private:
    void Watch();

    ProgressLog& log_;
    StopRequest& stop_;
    const int seconds_;
    const std::chrono::steady_clock::time_point deadline_;
    const std::function<void()> endNow_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;      // guarded by lock_
    bool stopAsked_ = false;  // guarded by lock_
    std::thread watcher_;
};
