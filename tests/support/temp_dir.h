// Test helpers: a temporary folder per test, environment variables set for the
// scope of a test, and small file utilities. The same on both hosts; on Windows the
// folders are made under the system's temporary folder and the variables are set
// where the runtime (getenv) and the system (GetEnvironmentVariableA, what a started
// program inherits) both see them (temp_dir_posix.cpp, temp_dir_win32.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

namespace fs = std::filesystem;

// The host the test program runs on, for tables with a column per host.
#ifdef _WIN32
inline constexpr bool kWindowsHost = true;
#else
inline constexpr bool kWindowsHost = false;
#endif

// Removes a folder and everything in it, read-only files included; a link inside is
// removed, never followed. Leaves nothing to report: a test's leftovers must not fail it.
void RemoveTree(const fs::path& folder);

class TempDir {
  public:
    TempDir();
    ~TempDir() { RemoveTree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Sets an environment variable (or unsets it, for nullopt) until the end of the scope.
// On Windows a variable cannot be empty in the runtime's copy: an empty value unsets it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv() { Set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void Set(const std::optional<std::string>& value) const;

    std::string name_;
    std::optional<std::string> old_;
};

// The variable that names the user's temporary folder to GetTempPathA.
inline constexpr const char* kTempFolderVariable = kWindowsHost ? "TMP" : "TMPDIR";

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);

// The text as a text-mode stream writes it on Windows: each LF as CR LF.
std::string WithCrLf(std::string_view text);

// A folder that a death test's child process shares with its parent. On Linux the
// child is a fork and shares everything. On Windows it is a new copy of the test
// program that runs the test again from its start: it finds the folder that the
// parent named in the environment variable (which it inherits) and works there,
// leaving the removal to the parent. The variable must be one of this folder alone.
class SharedTempDir {
  public:
    explicit SharedTempDir(const char* variable);
    SharedTempDir(const SharedTempDir&) = delete;
    SharedTempDir& operator=(const SharedTempDir&) = delete;

    const fs::path& path() const { return path_; }

  private:
    std::string variable_;
    fs::path path_;
    std::optional<TempDir> own_;    // made by this process, so removed by it
    std::optional<ScopedEnv> env_;  // named for the children
};

}  // namespace testsupport
