// The second process of the named-mutex tests on Windows: mutex_holder.exe, started
// from beside the test program, which reports its answer on its standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/platform/named_mutex.h"

namespace testsupport {

struct MutexHolder::Process {
    PROCESS_INFORMATION info{};
};

namespace {

std::string HolderProgram() {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self) std::abort();
    std::string path(self, length);
    return path.substr(0, path.find_last_of('\\') + 1) + "mutex_holder.exe";
}

}  // namespace

MutexHolder::MutexHolder(const char* name, Taking taking, HANDLE token)
    : process_(std::make_unique<Process>()) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) std::abort();
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    const std::string program = HolderProgram();
    std::string commandLine =
        "\"" + program + "\" " + (taking == Taking::kAdminGuard ? "--guard " : "") + name;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const BOOL started =
        token ? CreateProcessAsUserA(token, program.c_str(), commandLine.data(), nullptr, nullptr,
                                     TRUE, 0, nullptr, nullptr, &startup, &process_->info)
              : CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, nullptr, &startup, &process_->info);
    CloseHandle(writeEnd);
    if (started) {
        // "<1 if a handle> <error>\n"
        char line[64] = {};
        DWORD got = 0, total = 0;
        while (total < sizeof line - 1 &&
               ::ReadFile(readEnd, line + total, sizeof line - 1 - total, &got, nullptr) &&
               got > 0) {
            total += got;
            if (std::string(line, total).find('\n') != std::string::npos) break;
        }
        int handle = 0;
        unsigned long error = 0;
        if (std::sscanf(line, "%d %lu", &handle, &error) == 2) answer_ = {handle != 0, error};
    }
    CloseHandle(readEnd);
}

MutexHolder::~MutexHolder() { Kill(); }

void MutexHolder::Kill() {
    if (!process_->info.hProcess) return;
    TerminateProcess(process_->info.hProcess, 9);
    WaitForSingleObject(process_->info.hProcess, INFINITE);
    CloseHandle(process_->info.hProcess);
    CloseHandle(process_->info.hThread);
    process_->info = {};
}

}  // namespace testsupport
