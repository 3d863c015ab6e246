// Windows only: writes that fail part way, as a full disk or a failing device makes
// them, through the test program's import entries for the file calls that the
// replacement makes (tests/support/import_patch.h). The Linux suite fills a real disk
// instead (file_refresh_posix_test.cpp).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/files/file_pass_fixture.h"
#include "tests/support/hostile_targets.h"
#include "tests/support/import_patch.h"
#include "tests/support/temp_dir.h"

namespace payload_test {
namespace {

using testsupport::ImportPatch;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The system's function that the patched entry pointed at.
void* g_original = nullptr;

BOOL RealWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                   LPOVERLAPPED overlapped) {
    using Call = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    return reinterpret_cast<Call>(g_original)(file, bytes, count, written, overlapped);
}

// Half of the bytes reach the file, then the disk is full.
BOOL WINAPI DiskFullWrite(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                          LPOVERLAPPED overlapped) {
    RealWriteFile(file, bytes, count / 2, written, overlapped);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
// Half of the bytes reach the file, and the call says it succeeded.
BOOL WINAPI ShortWrite(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written,
                       LPOVERLAPPED overlapped) {
    return RealWriteFile(file, bytes, count / 2, written, overlapped);
}
BOOL WINAPI FailingFlush(HANDLE) {
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}
// The handle is closed, and the close reports a failure (as a network file's may).
BOOL WINAPI FailingClose(HANDLE handle) {
    reinterpret_cast<BOOL(WINAPI*)(HANDLE)>(g_original)(handle);
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

class FilePassOnWindows : public FilePassWithStore {};

TEST_F(FilePassOnWindows, FailedWriteKeepsTheVersionInPlace) {
    struct Fault {
        const char* name;
        const char* function;
        const void* replacement;
    } faults[] = {
        {"disk full", "WriteFile", reinterpret_cast<const void*>(&DiskFullWrite)},
        {"short write", "WriteFile", reinterpret_cast<const void*>(&ShortWrite)},
        {"flush fails", "FlushFileBuffers", reinterpret_cast<const void*>(&FailingFlush)},
        {"close fails", "CloseHandle", reinterpret_cast<const void*>(&FailingClose)},
    };
    const fs::path jar = Base(System) / "talmo.jar";
    for (const Fault& fault : faults) {
        for (const bool backup : {true, false}) {
            SCOPED_TRACE(std::string(fault.name) +
                         (backup ? ", backup exists" : ", no backup yet"));
            ClearInstallation();
            WriteFile(jar, "installed");
            if (backup) WriteFile(Bak(jar), "earlier");
            UseStore("talmo.jar\0JAR\0license.txt\0LICENSE"s,
                     {{"JAR", newBytes_}, {"LICENSE", newBytes_}});
            ProgressLog progress;
            bool refreshed;
            {
                ImportPatch patch("kernel32.dll", fault.function, fault.replacement);
                ASSERT_TRUE(patch.applied()) << fault.function;
                g_original = patch.original<void*>();
                refreshed = RefreshComponentFiles({progress, stop_}, System);
            }
            EXPECT_FALSE(refreshed);
            EXPECT_EQ(progress.Text(),
                      Heading("SYSTEM") + "F  (talmo.jar)(JAR)\r\nU (talmo.jar) (JAR)(" +
                          std::to_string(newBytes_.size()) + ")\r\n" + FailureBlock(kCannotWrite));
            EXPECT_EQ(ReadFile(jar), "installed");
            EXPECT_EQ(testsupport::StateOf(Bak(jar)).content, backup ? "earlier" : "");
            EXPECT_FALSE(fs::exists(Base(System) / "license.txt"));
            // The part that was written is removed.
            EXPECT_EQ(std::distance(fs::directory_iterator(Base(System)), fs::directory_iterator()),
                      backup ? 2 : 1);
        }
    }
}

// ReplaceFileA's documented failures after it has started: the new file could not take
// the name, either before anything moved (ERROR_UNABLE_TO_MOVE_REPLACEMENT) or after the
// version in place was moved to the backup name (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
// which Windows gives when, say, a scanner holds the new file). Wine fails before
// moving anything, so the system's answer is scripted here.
DWORD g_replaceError = 0;
BOOL WINAPI FailingReplace(LPCSTR replaced, LPCSTR, LPCSTR backup, DWORD, LPVOID, LPVOID) {
    if (g_replaceError == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        MoveFileExA(replaced, backup, MOVEFILE_WRITE_THROUGH);
    SetLastError(g_replaceError);
    return FALSE;
}

TEST_F(FilePassOnWindows, ReplaceThatFailsHalfWayLeavesTheVersionInPlace) {
    const fs::path jar = Base(System) / "talmo.jar";
    for (const DWORD error :
         {ERROR_UNABLE_TO_MOVE_REPLACEMENT, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2}) {
        SCOPED_TRACE(error);
        ClearInstallation();
        WriteFile(jar, "installed");
        UseStore("talmo.jar\0JAR"s, {{"JAR", newBytes_}});
        ProgressLog progress;
        bool refreshed;
        {
            g_replaceError = error;
            ImportPatch patch("kernel32.dll", "ReplaceFileA",
                              reinterpret_cast<const void*>(&FailingReplace));
            ASSERT_TRUE(patch.applied());
            refreshed = RefreshComponentFiles({progress, stop_}, System);
        }
        EXPECT_FALSE(refreshed);
        EXPECT_TRUE(
            progress.Text().ends_with("U (talmo.jar) (JAR)(9)\r\n" + FailureBlock(kCannotOpen)));
        EXPECT_EQ(testsupport::StateOf(jar).content, "installed");
        EXPECT_FALSE(fs::exists(Bak(jar)));
        EXPECT_EQ(std::distance(fs::directory_iterator(Base(System)), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace payload_test
