// Test helpers: a temporary folder per test, environment variables set for the
// scope of a test, and small file utilities. The same on both hosts; on Windows the
// folders are made under the system's temporary folder and the variables are set
// where the runtime (getenv) and the system (GetEnvironmentVariableA, what a started
// program inherits) both see them.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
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
inline void RemoveTree(const fs::path& folder) {
    std::error_code ignored;
#ifdef _WIN32
    // The runtime's calls stop at MAX_PATH; the system's take any length in this form.
    struct Remover {
        static void Run(const std::wstring& path) {
            WIN32_FIND_DATAW entry;
            HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
            if (find != INVALID_HANDLE_VALUE) {
                do {
                    const std::wstring name = entry.cFileName;
                    if (name == L"." || name == L"..") continue;
                    const std::wstring inner = path + L"\\" + name;
                    SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
                    const DWORD kind = entry.dwFileAttributes;
                    if ((kind & FILE_ATTRIBUTE_DIRECTORY) && !(kind & FILE_ATTRIBUTE_REPARSE_POINT))
                        Run(inner);
                    else if (kind & FILE_ATTRIBUTE_DIRECTORY)
                        RemoveDirectoryW(inner.c_str());
                    else
                        DeleteFileW(inner.c_str());
                } while (FindNextFileW(find, &entry));
                FindClose(find);
            }
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_DIRECTORY);
            RemoveDirectoryW(path.c_str());
        }
    };
    const fs::path absolute = fs::absolute(folder, ignored).make_preferred();
    if (!absolute.empty()) Remover::Run(L"\\\\?\\" + absolute.wstring());
#else
    // Read-only files left by a test must not keep the folder from going.
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(folder, ignored);
#endif
}

class TempDir {
  public:
    TempDir() {
#ifdef _WIN32
        // A new name in the system's temporary folder: this process's number and a
        // count, taken again while the name exists.
        static unsigned count = 0;
        const fs::path base = fs::temp_directory_path();
        for (;;) {
            const std::string name = "talmo-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(++count) + "-" +
                                     std::to_string(GetTickCount() & 0xFFFF);
            path_ = (base / name).make_preferred();
            if (CreateDirectoryA(path_.string().c_str(), nullptr)) break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) std::abort();
        }
#else
        std::string pattern = (fs::temp_directory_path() / "talmo-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
#endif
    }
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
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void Set(const std::optional<std::string>& value) const {
#ifdef _WIN32
        const bool set = value && !value->empty();
        _putenv_s(name_.c_str(), set ? value->c_str() : "");
        SetEnvironmentVariableA(name_.c_str(), set ? value->c_str() : nullptr);
#else
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
#endif
    }

    std::string name_;
    std::optional<std::string> old_;
};

// The variable that names the user's temporary folder to GetTempPathA.
inline constexpr const char* kTempFolderVariable = kWindowsHost ? "TMP" : "TMPDIR";

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
    return content;
}

// The text as a text-mode stream writes it on Windows: each LF as CR LF.
inline std::string WithCrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A folder that a death test's child process shares with its parent. On Linux the
// child is a fork and shares everything. On Windows it is a new copy of the test
// program that runs the test again from its start: it finds the folder that the
// parent named in the environment variable (which it inherits) and works there,
// leaving the removal to the parent. The variable must be one of this folder alone.
class SharedTempDir {
  public:
    explicit SharedTempDir(const char* variable) : variable_(variable) {
        if (const char* parents = std::getenv(variable)) {
            path_ = parents;
            return;
        }
        own_.emplace();
        path_ = own_->path();
        env_.emplace(variable, path_.string());
    }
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
