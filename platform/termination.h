// The requests to end the program that a terminal, a service manager or a scheduler
// sends it: on Linux SIGTERM, SIGINT and SIGHUP (a unit being stopped, Ctrl+C, the
// terminal gone); on Windows, to a program with a console, Ctrl+C, Ctrl+Break and the
// console being closed. A project addition: Windows has SetConsoleCtrlHandler and
// POSIX signals, not this.
#pragma once

#include <functional>
#include <memory>

class TerminationRequests {
  public:
    // From now until this object goes, the first request of each kind is handed to
    // `request`, with its name ("SIGTERM", "Ctrl+C", ...), on a thread of its own; a
    // second request of the same kind ends the program at once, as it ends without
    // this. On Linux, make it before any other thread of the program: the signals are
    // then held back from every thread but its own. On Windows, once the console is
    // being closed, the system ends the program after a few seconds of its own whatever
    // it does: until then the program goes on to its own end.
    explicit TerminationRequests(std::function<void(const char* name)> request);
    ~TerminationRequests();
    TerminationRequests(const TerminationRequests&) = delete;
    TerminationRequests& operator=(const TerminationRequests&) = delete;

    // What each host keeps while the object lives.
    struct Watch;

  private:
    std::unique_ptr<Watch> watch_;
};
