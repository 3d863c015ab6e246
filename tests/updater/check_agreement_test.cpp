// The pre-flight check and the run held to agree, one named row per damaged
// installation (each a test of its own, so that a row that cannot be set up fails alone):
// the check names each problem without touching anything, and the run agrees with it.
// Where the check says ok, the run completes and does to every row what the check said;
// where it FAILS, the run stops at the first problem named, for that reason
// (tests/updater/check_agreement.h). Rows that need what only root can arrange (a file
// system of the test's own, another user) run where the test runs as root.
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/updater/program_fixture.h"

namespace {

using namespace programtest;

// The update lock's file in the prefix folder.
constexpr char kLockName[] = ".mutex-Global%5CVORNTALMO.UpdateTalmo.lock";

// ---- what a row needs of the machine ------------------------------------------------

// Why a row cannot be tried on this machine, or nothing.
std::string NeedsAPrivateTmpfs() {
    if (geteuid() != 0) return "needs root, to mount a tmpfs";
    TempDir folder;
    testsupport::PrivateTmpfs tried;
    return tried.Mount(folder.path() / "disk", "size=4k");
}
std::string NeedsAnotherUser() {
    if (geteuid() != 0) return "needs root, to run the programs as a user of its choosing";
    if (testsupport::UnusedUserId() == 0) return "no free user id";
    return {};
}
std::string NeedsProtectedHardLinks() {
    if (std::string why = NeedsAnotherUser(); !why.empty()) return why;
    if (!testsupport::HardLinksProtected()) return "fs.protected_hardlinks is off";
    return {};
}

// ---- how a row breaks the installation ----------------------------------------------

std::string ProcedureSize(UINT id) {
    return std::to_string(testsupport::WithCrLf(UpdateTalmoResources().Text(id)).size());
}

// A folder of the installation moved onto a tmpfs of its own (with `options`), its
// contents as they were.
testsupport::PrivateTmpfs& OnATmpfs(ProgramCommandLine& t, const fs::path& folder,
                                    const std::string& options) {
    // Copied, not moved: the folder may be on another disk of the test's already.
    const fs::path aside = t.root_.path() / "aside";
    fs::copy(folder, aside, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(folder);
    testsupport::PrivateTmpfs& disk = t.disks_.emplace_back();
    EXPECT_EQ(disk.Mount(folder, options), "");
    fs::copy(aside, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(aside);
    return disk;
}

// The installation on a tmpfs of its own, with room for what the check says the run needs
// there times `bytes`, and for the inodes it needs times `inodes` (1: just enough; below
// 1: too little; none: plenty).
void OnASmallDisk(ProgramCommandLine& t, std::optional<double> bytes,
                  std::optional<double> inodes = std::nullopt) {
    constexpr std::uint64_t kSize = 64u << 20;
    testsupport::PrivateTmpfs& disk =
        OnATmpfs(t, t.Talmo(), "size=" + std::to_string(kSize) + ",mode=0755");
    // What the check finds on that disk: its own line, "disk <root>/: ...".
    const std::string line = "disk " + fs::canonical(t.Talmo()).string() + "/: ";
    const Outcome check = t.Run({"--check"});
    unsigned long long needed = 0, available = 0, inodesNeeded = 0, inodesAvailable = 0;
    for (const std::string& each : Lines(check.out)) {
        if (!each.starts_with(line)) continue;
        ASSERT_EQ(std::sscanf(each.c_str() + line.size(),
                              "%llu bytes needed, %llu bytes available, %llu inodes needed, %llu "
                              "inodes available",
                              &needed, &available, &inodesNeeded, &inodesAvailable),
                  4)
            << each;
    }
    ASSERT_GT(needed, 0u) << check.out;
    struct statvfs fs {};
    ASSERT_EQ(statvfs(t.Talmo().c_str(), &fs), 0);
    std::string options = "size=" + std::to_string(kSize);
    if (bytes) {
        const std::uint64_t used = kSize - available;
        const auto room = static_cast<std::uint64_t>(static_cast<double>(needed) * *bytes);
        options = "size=" + std::to_string(used + room);
    }
    if (inodes) {
        const std::uint64_t used = fs.f_files - fs.f_ffree;
        const auto room = static_cast<std::uint64_t>(static_cast<double>(inodesNeeded) * *inodes);
        options += ",nr_inodes=" + std::to_string(used + room);
    }
    ASSERT_EQ(disk.Change(options), "");
}

// The installation as another user's (a user id that no account has), whose programs
// run as that user.
void AsAnotherUser(ProgramCommandLine& t) {
    t.runAs_ = testsupport::UnusedUserId();
    testsupport::GiveTreeTo(t.root_.path(), t.runAs_);
}

// ---- the rows -------------------------------------------------------------------------

struct AgreementRow {
    const char* name;
    std::function<void(ProgramCommandLine&)> breakIt;
    // What the check says about it (on its output, or its error): whole lines, with
    // <lock> for the update lock's file, <fifo> for the FIFO of the test's own.
    std::vector<std::string> lines;
    bool fails = true;
    std::vector<std::string> arguments = {};  // for both programs; <log>, <fifo> as above
    std::function<std::string()> unavailable = nullptr;
    std::vector<std::string> patterns = {};  // lines of the check's output, as regexes
    // `lines` byte for byte as the check writes them: LF on its output, CR LF in the log
    // file (which `arguments` then name), and no other CR.
    bool exactLineEnds = false;
};

void PrintTo(const AgreementRow& row, std::ostream* out) { *out << row.name; }

std::string TestNameOf(const ::testing::TestParamInfo<AgreementRow>& info) {
    return checkagreement::RowTestName(info.param.name);
}

std::vector<AgreementRow> Rows() {
    return {
        {"no System settings",
         [](ProgramCommandLine& t) { fs::remove(t.Base(System) / "qor.conf"); },
         {R"(SYSTEM settings: c:\Program Files\VORNTALMO\TALMO System\qor.conf: FAILS: cannot be opened)"}},
        // A device is never read: a link to /dev/zero would be read for ever.
        {"System settings a link to /dev/zero",
         [](ProgramCommandLine& t) {
             fs::remove(t.Base(System) / "qor.conf");
             fs::create_symlink("/dev/zero", t.Base(System) / "qor.conf");
         },
         {R"(SYSTEM settings: c:\Program Files\VORNTALMO\TALMO System\qor.conf: FAILS: cannot be opened)"}},
        // The driver's record, as the connection logged it, line ends and all.
        {"Manager login refused",
         [](ProgramCommandLine& t) {
             WriteFile(t.Base(Manager) / "admin.conf",
                       "qor.data.connstring=jdbc:odbc:CliManager\r\nqor.data.username=talmo\r\n"
                       "qor.data.password=wrong\r\n");
         },
         {"MANAGER login: FAILS: the database refused the login of talmo",
          "MANAGER login record: SQLConnect() Failed:28000:18456:[unixODBC][TalmoTest][SQL "
          "Server]Login failed for user 'talmo'.[63]"},
         true,
         {"--log", "<log>"},
         nullptr,
         {},
         true},
        {"no images folder",
         [](ProgramCommandLine& t) { fs::remove_all(t.Base(System) / "images"); },
         {R"(SYSTEM file images\SplashScreen.jpg: target missing, no .bak, )" + Size("SSPLASH") +
          " bytes, FAILS: folder missing"}},
        {"no sql folder",
         [](ProgramCommandLine& t) { fs::remove_all(t.Base(Manager) / "sql"); },
         {R"(MANAGER procedure file sql\sp_SaveAnsweredQuestion.sql: target missing, no .bak, )" +
          ProcedureSize(102) + " bytes, FAILS: folder missing"}},
        {".bak is a folder",
         [](ProgramCommandLine& t) { fs::create_directories(t.Base(System) / "talmo.jar.bak"); },
         {"SYSTEM file talmo.jar: target exists, .bak not a plain file, " + Size("TALMO") +
          " bytes, FAILS: the .bak is not a plain file"}},
        // (A link as the .bak is kept as it is, like a file: it fails nothing.)
        {".bak is a FIFO",
         [](ProgramCommandLine& t) {
             ASSERT_EQ(mkfifo((t.Base(Manager) / "TALMOManager.bat.bak").c_str(), 0644), 0);
         },
         {"MANAGER file TALMOManager.bat: target exists, .bak not a plain file, " +
          Size("TALMOMANAGER") + " bytes, FAILS: the .bak is not a plain file"}},
        // The run makes no Reports folder where a file has the name: every row in it fails.
        {"a file at the Reports folder's name",
         [](ProgramCommandLine& t) { WriteFile(t.Talmo() / "Reports", "not a folder\r\n"); },
         {R"(reports folder: c:\Program Files\VORNTALMO\Reports: FAILS: not a folder)",
          R"(SYSTEM file ..\Reports\SystemID(S)_Report_Template.xlt: target missing, no .bak, )" +
              Size("SYS_IDS") + " bytes, FAILS: folder missing, a file has its name",
          R"(MANAGER file ..\Reports\OpenItems_Report_Template.xlt: target missing, no .bak, )" +
              Size("OPENQ") + " bytes, FAILS: folder missing, a file has its name"}},
        {"target is a folder",
         [](ProgramCommandLine& t) { fs::create_directories(t.Talmo() / "sfc.jar"); },
         {R"(SYSTEM file ..\sfc.jar: target exists, no .bak, )" + Size("SFC") +
          " bytes, FAILS: the target is a folder or a special file"}},
        {"target is a FIFO",
         [](ProgramCommandLine& t) {
             ASSERT_EQ(mkfifo((t.Talmo() / "jdom.jar").c_str(), 0644), 0);
         },
         {R"(MANAGER file ..\jdom.jar: target exists, no .bak, )" + Size("JDOM") +
          " bytes, FAILS: the target is a folder or a special file"}},
        {"read-only target with a .bak",
         [](ProgramCommandLine& t) {
             WriteFile(t.Talmo() / "license.txt.bak", "kept\r\n");
             fs::permissions(t.Talmo() / "license.txt",
                             fs::perms::owner_read | fs::perms::group_read);
         },
         {R"(SYSTEM file ..\license.txt: target exists, .bak kept, )" + Size("LICENSE") +
          " bytes, FAILS: the target is read-only and its .bak exists"}},
        // A link to a folder is a folder: the rows in it are written through it.
        {"Reports a link to a folder",
         [](ProgramCommandLine& t) {
             fs::create_directory(t.root_.path() / "reports-elsewhere");
             fs::create_directory_symlink(t.root_.path() / "reports-elsewhere",
                                          t.Talmo() / "Reports");
         },
         {R"(reports folder: c:\Program Files\VORNTALMO\Reports: exists)",
          R"(MANAGER file ..\Reports\OpenItems_Report_Template.xlt: target missing, no .bak, )" +
              Size("OPENQ") + " bytes, ok"},
         false},
        {"Reports a link that leads nowhere",
         [](ProgramCommandLine& t) { fs::create_symlink("nowhere", t.Talmo() / "Reports"); },
         {R"(reports folder: c:\Program Files\VORNTALMO\Reports: FAILS: not a folder)",
          R"(SYSTEM file ..\Reports\SystemID(S)_Report_Template.xlt: target missing, no .bak, )" +
              Size("SYS_IDS") + " bytes, FAILS: folder missing, a file has its name"}},
        // A user's run on a file of root's with no .bak yet: the kernel refuses the user a
        // hard link to it, so the version in place is renamed to its .bak instead.
        {"another user's target, no .bak, hard links refused",
         [](ProgramCommandLine& t) {
             const uid_t user = testsupport::UnusedUserId();
             testsupport::GiveTreeTo(t.root_.path(), user);
             ASSERT_EQ(lchown((t.Base(System) / "talmo.jar").c_str(), 0, 0), 0);
             fs::permissions(t.Base(System) / "talmo.jar", fs::perms(0644));
             t.runAs_ = user;
         },
         {"SYSTEM file talmo.jar: target exists, .bak made, " + Size("TALMO") + " bytes, ok"},
         false,
         {},
         NeedsProtectedHardLinks},
        // What a killed run leaves at the new content's name is removed; a folder or a
        // read-only file there is nothing a run leaves, and stays.
        {"a leftover .~new file",
         [](ProgramCommandLine& t) { WriteFile(t.Base(System) / "talmo.jar.~new", "cut sh"); },
         {"SYSTEM file talmo.jar: target exists, .bak made, " + Size("TALMO") + " bytes, ok"},
         false},
        {"a folder at a .~new name",
         [](ProgramCommandLine& t) {
             fs::create_directories(t.Base(Manager) / "TALMOManager.bat.~new");
         },
         {"MANAGER file TALMOManager.bat: target exists, no .bak, " + Size("TALMOMANAGER") +
          " bytes, FAILS: a folder or a read-only file has the name TALMOManager.bat.~new"}},
        {"a read-only file at a .~new name, no target",
         [](ProgramCommandLine& t) {
             WriteFile(t.Talmo() / "jdom.jar.~new", "somebody's");
             fs::permissions(t.Talmo() / "jdom.jar.~new", fs::perms(0444));
         },
         {R"(MANAGER file ..\jdom.jar: target missing, no .bak, )" + Size("JDOM") +
          " bytes, FAILS: a folder or a read-only file has the name jdom.jar.~new"}},
        {"a read-only file at a procedure text's .~new name",
         [](ProgramCommandLine& t) {
             WriteFile(t.Base(Manager) / "sql/sp_SaveComponent.sql.~new", "somebody's");
             fs::permissions(t.Base(Manager) / "sql/sp_SaveComponent.sql.~new", fs::perms(0444));
         },
         {R"(MANAGER procedure file sql\sp_SaveComponent.sql: target exists, no .bak, )" +
          std::to_string(testsupport::WithCrLf(UpdateTalmoResources().Text(103)).size()) +
          " bytes, FAILS: a folder or a read-only file has the name sp_SaveComponent.sql.~new"}},
        // The update lock cannot be had: something else at its name, or no lock file yet
        // and none can be made, which the check asks without making one.
        {"a folder at the update lock's name",
         [](ProgramCommandLine& t) { fs::create_directory(t.root_.path() / "wine" / kLockName); },
         {"update lock: <lock>: FAILS: cannot be taken: something other than a plain file has "
          "its name (a folder, a link, a FIFO)"}},
        {"a prefix folder the user may not write, no lock file yet",
         [](ProgramCommandLine& t) {
             AsAnotherUser(t);
             const fs::path prefix = t.root_.path() / "wine";
             ASSERT_EQ(lchown(prefix.c_str(), 0, 0), 0);
             fs::permissions(prefix, fs::perms(0755));
         },
         {"update lock: <lock>: FAILS: cannot be taken: access denied to the prefix folder or to "
          "the lock file"},
         true,
         {},
         NeedsAnotherUser},
        {"a prefix on a read-only file system, no lock file yet",
         [](ProgramCommandLine& t) {
             testsupport::PrivateTmpfs& disk =
                 OnATmpfs(t, t.root_.path() / "wine", "size=64m,mode=0755");
             ASSERT_EQ(disk.MakeReadOnly(), "");
         },
         {"update lock: <lock>: FAILS: cannot be taken: access denied to the prefix folder or to "
          "the lock file"},
         true,
         {},
         NeedsAPrivateTmpfs},
        {"a log file that is a FIFO",
         [](ProgramCommandLine& t) {
             ASSERT_EQ(mkfifo((t.logs_.path() / "fifo").c_str(), 0600), 0);
         },
         {"UpdateTalmo: cannot open the log file <fifo>: not a plain file\n"},
         true,
         {"--log", "<fifo>"}},
        // Room on the disk: bytes, and inodes where the disk counts them.
        {"a disk with too little room",
         [](ProgramCommandLine& t) { OnASmallDisk(t, 0.5); },
         {R"(SYSTEM file ..\UnInstall.exe: target missing, no .bak, )" + Size("UNINSTALL") +
          " bytes, ok"},
         true,
         {},
         NeedsAPrivateTmpfs,
         {R"(disk /.*/: \d+ bytes needed, \d+ bytes available, \d+ inodes needed, \d+ inodes )"
          R"(available, FAILS: not enough free space)"}},
        {"a disk with just enough room",
         [](ProgramCommandLine& t) { OnASmallDisk(t, 1); },
         {"SYSTEM file talmo.jar: target exists, .bak made, " + Size("TALMO") + " bytes, ok"},
         false,
         {},
         NeedsAPrivateTmpfs},
        {"a disk with free blocks and no free inodes",
         [](ProgramCommandLine& t) { OnASmallDisk(t, std::nullopt, 0); },
         {},
         true,
         {},
         NeedsAPrivateTmpfs,
         {R"(disk /.*/: \d+ bytes needed, \d+ bytes available, \d+ inodes needed, 0 inodes )"
          R"(available, FAILS: not enough free inodes)"}},
        {"a disk with just enough inodes",
         [](ProgramCommandLine& t) { OnASmallDisk(t, std::nullopt, 1); },
         {},
         false,
         {},
         NeedsAPrivateTmpfs,
         {R"(disk /.*/: \d+ bytes needed, \d+ bytes available, (\d+) inodes needed, \1 inodes )"
          R"(available, ok)"}},
        // What the kernel allows: a name that only its owner may take, a path it refuses as
        // too long.
        {"another user's file in a sticky folder of root's",
         [](ProgramCommandLine& t) {
             AsAnotherUser(t);
             for (const fs::path& path : {t.Base(System), t.Base(System) / "talmo.jar"})
                 ASSERT_EQ(lchown(path.c_str(), 0, 0), 0);
             fs::permissions(t.Base(System), fs::perms(01777));
             fs::permissions(t.Base(System) / "talmo.jar", fs::perms(0644));
         },
         {"SYSTEM file talmo.jar: target exists, .bak made, " + Size("TALMO") +
          " bytes, FAILS: another account's file in a sticky folder, which only its owner may "
          "replace"},
         true,
         {},
         NeedsAnotherUser},
        {"a procedure text's path beyond the system's limit",
         [](ProgramCommandLine& t) {
             // The prefix named through "." steps, so that the host path of the first
             // procedure text's new content is one byte longer than PATH_MAX allows (its
             // NUL included), and every shorter one fits.
             const std::string deepest =
                 "/drive_c/Program Files/VORNTALMO/TALMO System/sql/"
                 "sp_SaveAnsweredQuestion.sql.~new";
             std::string prefix = (t.root_.path() / "wine").string();
             while (prefix.size() + deepest.size() + 2 <= PATH_MAX) prefix += "/.";
             if (prefix.size() + deepest.size() < PATH_MAX) prefix += "/";
             ASSERT_EQ(prefix.size() + deepest.size(), std::size_t{PATH_MAX});
             t.prefixAs_ = prefix;
         },
         {R"(SYSTEM procedure file sql\sp_SaveAnsweredQuestion.sql: target missing, no .bak, )" +
              ProcedureSize(102) + " bytes, FAILS: the path is too long for the system",
          R"(SYSTEM procedure file sql\sp_SaveComponent.sql: target missing, no .bak, )" +
              ProcedureSize(103) + " bytes, ok"}},
        // The run makes no Reports folder where the folder above takes no new name.
        {"no Reports folder, the folder above it on a read-only file system",
         [](ProgramCommandLine& t) {
             // Talmo's own folder read-only; its components' folders disks of their own in
             // it, which take new files.
             testsupport::PrivateTmpfs& above = OnATmpfs(t, t.Talmo(), "size=16m,mode=0755");
             for (ComponentKind kind : {System, Manager})
                 OnATmpfs(t, t.Base(kind), "size=16m,mode=0755");
             ASSERT_EQ(above.MakeReadOnly(), "");
         },
         {R"(reports folder: c:\Program Files\VORNTALMO\Reports: missing, FAILS: the folder above )"
          "takes no new folder",
          R"(SYSTEM file ..\Reports\SystemID(S)_Report_Template.xlt: target missing, no .bak, )" +
              Size("SYS_IDS") + " bytes, FAILS: folder missing",
          R"(SYSTEM file ..\sfc.jar: target missing, no .bak, )" + Size("SFC") +
              " bytes, FAILS: folder not writable"},
         true,
         {},
         NeedsAPrivateTmpfs},
    };
}

class CheckAgreement : public ProgramCommandLine,
                       public ::testing::WithParamInterface<AgreementRow> {
  public:
    fs::path Fifo() const { return logs_.path() / "fifo"; }
};

// The row's text with the names of this test's own files.
std::string Named(const CheckAgreement& t, std::string text, const std::string& lock) {
    for (const auto& [mark, name] : {std::pair<std::string, std::string>{"<lock>", lock},
                                     {"<fifo>", t.Fifo().string()},
                                     {"<log>", t.LogPath().string()}}) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), name);
    }
    return text;
}

TEST_P(CheckAgreement, CheckAndRunAgree) {
    const AgreementRow& c = GetParam();
    if (c.unavailable) {
        if (const std::string why = c.unavailable(); !why.empty()) GTEST_SKIP() << why;
    }
    c.breakIt(*this);
    if (HasFatalFailure()) return;
    const std::string lock = [&] {
        ScopedEnv prefix("WINEPREFIX",
                         prefixAs_.empty() ? (root_.path() / "wine").string() : prefixAs_);
        return MutexLocation(kUpdateMutexName);
    }();
    std::vector<std::string> check{"--check"}, quiet{"--quiet"};
    for (const std::string& argument : c.arguments) {
        check.push_back(Named(*this, argument, lock));
        quiet.push_back(Named(*this, argument, lock));
    }

    const Snapshot before = Take(root_.path());
    const Outcome checked = Run(check);
    EXPECT_EQ(checked.status, c.fails ? 1 : 0) << checked.out << checked.err;
    for (const std::string& each : c.lines) {
        const std::string line = Named(*this, each, lock);
        EXPECT_TRUE(HasLine(checked.out, line) || Contains(checked.err, line))
            << line << "\n"
            << checked.out << checked.err;
    }
    for (const std::string& pattern : c.patterns) {
        const std::regex line(pattern);
        const std::vector<std::string> lines = Lines(checked.out);
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(),
                        [&](const std::string& each) { return std::regex_match(each, line); }))
            << pattern << "\n"
            << checked.out;
    }
    if (c.exactLineEnds) {
        // Standard output has the host's line ends, the log file the log's.
        EXPECT_FALSE(Contains(checked.out, "\r")) << checked.out;
        const std::string log = ReadFile(LogPath());
        EXPECT_FALSE(Contains(log, "\r\r")) << log;
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Contains(checked.out, "\n" + line + "\n")) << line << "\n" << checked.out;
            EXPECT_TRUE(Contains(log, "\r\n" + line + "\r\n")) << line << "\n" << log;
        }
    }
    if (!c.fails) {
        EXPECT_FALSE(Contains(checked.out, "FAILS")) << checked.out;
    } else if (!checked.out.empty()) {
        EXPECT_TRUE(Contains(checked.out, "\nresult: FAILS, ")) << checked.out;
    }
    EXPECT_EQ(Changed(before, Take(root_.path())), "") << "the check touched something";

    const auto rows = checkagreement::RowsJudgedOk({Base(System), Base(Manager)}, checked.out);
    const Outcome run = Run(quiet);
    checkagreement::ExpectTheRunAgrees(checked, run);
    if (!c.fails) checkagreement::ExpectRowsAsReported(rows);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckAgreement, ::testing::ValuesIn(Rows()), TestNameOf);

}  // namespace
