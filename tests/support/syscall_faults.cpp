// The seccomp filter and the tracer, on x86-64 calls.
#include "tests/support/syscall_faults.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace testsupport {

const std::vector<long>& RenameFamily() {
    static const std::vector<long> calls = {SYS_rename, SYS_renameat, SYS_renameat2, SYS_link,
                                            SYS_linkat};
    return calls;
}
bool InRenameFamily(long call) {
    for (long each : RenameFamily())
        if (each == call) return true;
    return false;
}

bool RefuseOnThisThread(const std::vector<Refusal>& refusals) {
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

bool IsFolderOf(pid_t pid, unsigned long long fd) {
    struct stat st {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return stat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TracedEnd RunTraced(const std::function<int()>& work,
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
