// The second process of the named-mutex tests on Linux: a fork of the test program.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/platform/named_mutex.h"

namespace testsupport {

struct MutexHolder::Process {
    pid_t pid = -1;
};

MutexHolder::MutexHolder(const char* name, Taking taking, HANDLE token)
    : process_(std::make_unique<Process>()) {
    if (token) std::abort();
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) std::abort();
    process_->pid = fork();
    if (process_->pid == 0) {
        HANDLE mutex = taking == Taking::kAdminGuard ? CreateAdminMutexA(name)
                                                     : CreateMutexA(nullptr, FALSE, name);
        const MutexAnswer answer{mutex != nullptr, GetLastError()};
        if (write(report[1], &answer, sizeof answer) != sizeof answer) _exit(2);
        for (;;) pause();
    }
    close(report[1]);
    if (read(report[0], &answer_, sizeof answer_) != sizeof answer_) answer_ = {false, ~0u};
    close(report[0]);
}

MutexHolder::~MutexHolder() { Kill(); }

void MutexHolder::Kill() {
    if (process_->pid <= 0) return;
    kill(process_->pid, SIGKILL);
    waitpid(process_->pid, nullptr, 0);
    process_->pid = -1;
}

}  // namespace testsupport
