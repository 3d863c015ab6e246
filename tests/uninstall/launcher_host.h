// What the launcher's tests need of the host, with one implementation per host
// (launcher_host_posix.cpp, launcher_host_win32.cpp): the stores handed to the
// launcher, the uninstaller stand-in it carries, a write that stops short, and the
// wait for the program it started.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/win32.h"

namespace launcher_test {

// The stores a launcher test can hand it. All have entry 104 "Uninstall?". On Linux
// they are stores of the test's own; on Windows they are real resources: the test
// program's own (the probe), small modules beside it loaded as data (no blob, an empty
// one, a text), and the test program's own with LoadResource or LockResource made to
// fail through its import table.
enum class StoreKind {
    Probe,        // blob UNINSTALL is the probe program
    NoBlob,       // no blob UNINSTALL
    EmptyBlob,    // blob UNINSTALL of no bytes
    NotAProgram,  // blob UNINSTALL is plain text
    Unloadable,   // the probe, which cannot be loaded
    Unlockable,   // the probe, which cannot be locked
};

class TestStore {
  public:
    explicit TestStore(StoreKind kind);
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    HINSTANCE handle() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The bytes of the probe program, the blob of the Probe store.
std::string ProbeBytes();

// Makes every later write of the launcher stop after `bytes` bytes, as a full disk
// would (for the rest of the process: call it in a death test's statement).
void LimitFileWrites(std::size_t bytes);

// Waits until the program that the launcher started has written `report` and ended.
// `program` is its file. False (after a minute) when it did not.
bool WaitForStartedProgram(const std::filesystem::path& report,
                           const std::filesystem::path& program);

}  // namespace launcher_test
