// POSIX implementation of platform/termination.h: the signals held back from every
// thread and read from a signalfd by a thread of the object's own.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <thread>

#include "platform/termination.h"

namespace {

struct Request {
    int number;
    const char* name;
};
constexpr Request kRequests[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

sigset_t RequestSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const Request& request : kRequests) sigaddset(&set, request.number);
    return set;
}

// As the signal would have ended the program without this: its default action, now.
[[noreturn]] void EndAsBefore(int number) {
    signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);  // not reached: the default action of these ends the program
}

}  // namespace

struct TerminationRequests::Watch {
    std::function<void(const char*)> request;
    sigset_t held{};
    sigset_t before{};
    int signals = -1;
    int wake = -1;
    std::thread thread;

    void Run() {
        std::set<int> seen;
        pollfd fds[2] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;  // the object goes
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) != sizeof info) continue;
            const int number = static_cast<int>(info.ssi_signo);
            if (!seen.insert(number).second) EndAsBefore(number);
            for (const Request& each : kRequests)
                if (each.number == number) request(each.name);
        }
    }
};

TerminationRequests::TerminationRequests(std::function<void(const char* name)> request)
    : watch_(std::make_unique<Watch>()) {
    watch_->request = std::move(request);
    watch_->held = RequestSignals();
    // Held back from this thread and so from every thread made after it, read only here.
    pthread_sigmask(SIG_BLOCK, &watch_->held, &watch_->before);
    watch_->signals = signalfd(-1, &watch_->held, SFD_CLOEXEC);
    watch_->wake = eventfd(0, EFD_CLOEXEC);
    if (watch_->signals < 0 || watch_->wake < 0) {
        // Nothing to read them with: they end the program, as before.
        pthread_sigmask(SIG_SETMASK, &watch_->before, nullptr);
        return;
    }
    watch_->thread = std::thread([watch = watch_.get()] { watch->Run(); });
}

TerminationRequests::~TerminationRequests() {
    if (watch_->thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!write(watch_->wake, &one, sizeof one);
        watch_->thread.join();
    }
    if (watch_->signals >= 0) close(watch_->signals);
    if (watch_->wake >= 0) close(watch_->wake);
    // A request that came after the watch ended still ends the program, as before.
    pthread_sigmask(SIG_SETMASK, &watch_->before, nullptr);
}
