// What the named-mutex tests share: the answers of CreateMutexA, a second process that
// holds a mutex, and the fixture (on Linux a Wine prefix of the test's own, since the
// prefix is the machine there; on Windows the system's, whose wine server or kernel
// keeps the mutexes).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/files.h"
#include "platform/sync.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

inline constexpr char kMutexName[] = "Global\\Talmo.Test";

// What CreateMutexA answered.
struct MutexAnswer {
    bool handle;
    DWORD error;
};

// The call that takes the mutex: CreateMutexA, or the update guard's CreateAdminMutexA.
enum class Taking { kCreateMutex, kAdminGuard };

// A second process that opens the mutex, reports its answer and keeps the handle
// until it is killed (mutex_holder_posix.cpp: a fork; mutex_holder_win32.cpp: the
// program mutex_holder.exe beside the test program). On Windows it runs with the
// primary token `token` when one is given (tests/support/standard_user.h); on Linux
// there is none to give.
class MutexHolder {
  public:
    explicit MutexHolder(const char* name, Taking taking = Taking::kCreateMutex,
                         HANDLE token = nullptr);
    ~MutexHolder();
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

    const MutexAnswer& answer() const { return answer_; }

    // Ends the process the hard way and waits until it is gone with all it held.
    void Kill();

  private:
    struct Process;
    std::unique_ptr<Process> process_;
    MutexAnswer answer_{false, ~0u};
};

// Opens the mutex in this process, closes the handle again and gives the answer.
inline MutexAnswer OpenAndClose(const char* name = kMutexName) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    const MutexAnswer answer{mutex != nullptr, GetLastError()};
    if (mutex) {
        EXPECT_TRUE(CloseHandle(mutex));
    }
    return answer;
}

inline void ExpectAnswer(const MutexAnswer& answer, bool handle, DWORD error) {
    EXPECT_EQ(answer.handle, handle);
    EXPECT_EQ(answer.error, error);
}

class NamedMutex : public ::testing::Test {
  protected:
    NamedMutex() {
        // Only on Linux: under Wine a changed WINEPREFIX would send the programs that
        // a test starts to another prefix and another server.
        if (!kWindowsHost) {
            fs::create_directory(prefix_);
            env_.emplace("WINEPREFIX", prefix_.string());
        }
    }

    const fs::path& prefix() const { return prefix_; }

  private:
    TempDir dir_;
    fs::path prefix_ = dir_.path() / "wine";
    std::optional<ScopedEnv> env_;
};

}  // namespace testsupport
