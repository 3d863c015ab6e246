// Linux, x86-64: system calls that fail, or a program that ends, exactly where a test
// says, for faults that a real machine gives only now and then (a flush or a rename
// that fails after a good write, a link the file system refuses, a folder it cannot
// flush) and for moments that a random kill cannot be counted on to hit.
//
// Two ways: a seccomp filter on the calling thread, which makes calls fail with an
// error (in the test process itself); and a child process, a fork of the test program,
// whose calls the test watches one by one (ptrace) and fails or ends where it likes,
// before a call or right after it.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace testsupport {

// The filters and the tracer read this machine's calls as x86-64 ones.
#if defined(__x86_64__)
inline constexpr bool kSyscallFaultsHere = true;
#else
inline constexpr bool kSyscallFaultsHere = false;
#endif

// The calls that give a file a name of its own: renames and hard links.
const std::vector<long>& RenameFamily();
bool InRenameFamily(long call);

struct Refusal {
    long call;
    int error;
};

// Makes each call fail with its error on the calling thread from now on, as the kernel
// or the file system would; nothing else changes. The filter stays with the thread:
// give it a thread of its own. False when it cannot be set.
bool RefuseOnThisThread(const std::vector<Refusal>& refusals);

// A call of the traced child, at its entry.
struct SyscallEntry {
    pid_t pid;
    long call;
    unsigned long long args[6];
};

// Whether a descriptor of the traced child is a folder.
bool IsFolderOf(pid_t pid, unsigned long long fd);

// What becomes of a call.
struct Verdict {
    enum Kind {
        Make,       // made as asked
        Fail,       // not made: it returns `error`
        FailAfter,  // made, then it returns `error`, as a flush that fails after the change
        KillAfter,  // made, then the child is killed (SIGKILL) before it goes on
    } kind = Make;
    int error = 0;
};

// How the traced child ended: its exit status, or 128 + the signal that ended it; -1
// when it could not be traced.
struct TracedEnd {
    int status = -1;
    bool killed() const { return status == 128 + SIGKILL; }
};

// Runs `work` in a child process (a fork of this one) and asks `judge` about each of
// its calls before it is made. The child ends with what `work` returns, through _exit:
// nothing of the test program's own ending runs in it, and a test's assertions made in
// it count for nothing (say what happened through the status or the files).
TracedEnd RunTraced(const std::function<int()>& work,
                    const std::function<Verdict(const SyscallEntry&)>& judge);

}  // namespace testsupport
