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

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The filters and the tracer read this machine's calls as x86-64 ones.
#if defined(__x86_64__)
inline constexpr bool kSyscallFaultsHere = true;
#else
inline constexpr bool kSyscallFaultsHere = false;
#endif

// The calls that give a file a name of its own: renames and hard links.
inline const std::vector<long>& RenameFamily() {
    static const std::vector<long> calls = {SYS_rename, SYS_renameat, SYS_renameat2, SYS_link,
                                            SYS_linkat};
    return calls;
}
inline bool InRenameFamily(long call) {
    for (long each : RenameFamily())
        if (each == call) return true;
    return false;
}

struct Refusal {
    long call;
    int error;
};

// Makes each call fail with its error on the calling thread from now on, as the kernel
// or the file system would; nothing else changes. The filter stays with the thread:
// give it a thread of its own. False when it cannot be set.
inline bool RefuseOnThisThread(const std::vector<Refusal>& refusals) {
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const Refusal& refusal : refusals) {
        filter.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(refusal.call), 0, 1));
        filter.push_back(
            BPF_STMT(BPF_RET | BPF_K,
                     SECCOMP_RET_ERRNO | (static_cast<__u32>(refusal.error) & SECCOMP_RET_DATA)));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return kSyscallFaultsHere && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A call of the traced child, at its entry.
struct SyscallEntry {
    pid_t pid;
    long call;
    unsigned long long args[6];
};

// Whether a descriptor of the traced child is a folder.
inline bool IsFolderOf(pid_t pid, unsigned long long fd) {
    struct stat st {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return stat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
inline TracedEnd RunTraced(const std::function<int()>& work,
                           const std::function<Verdict(const SyscallEntry&)>& judge) {
    if (!kSyscallFaultsHere) return {};
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
        raise(SIGSTOP);
        _exit(work());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return {};
    }
    bool entering = true;
    Verdict pending;
    int deliver = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) break;
        deliver = 0;
        if (waitpid(pid, &status, 0) != pid) break;
        if (WIFEXITED(status)) return {WEXITSTATUS(status)};
        if (WIFSIGNALED(status)) return {128 + WTERMSIG(status)};
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);  // a signal of the child's own, passed on
            continue;
        }
        user_regs_struct regs{};
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) break;
        if (entering) {
            const SyscallEntry entry{pid,
                                     static_cast<long>(regs.orig_rax),
                                     {regs.rdi, regs.rsi, regs.rdx, regs.r10, regs.r8, regs.r9}};
            pending = judge(entry);
            if (pending.kind == Verdict::Fail) {
                regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: skipped
                ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
            }
        } else {
            if (pending.kind == Verdict::KillAfter) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return {128 + SIGKILL};
            }
            if (pending.kind == Verdict::Fail || pending.kind == Verdict::FailAfter) {
                regs.rax = static_cast<unsigned long long>(-static_cast<long long>(pending.error));
                ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
            }
            pending = {};
        }
        entering = !entering;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return {};
}

}  // namespace testsupport
