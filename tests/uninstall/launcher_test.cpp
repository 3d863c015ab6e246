#include "uninstall/launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "resources/store.h"
#include "resources/uninstall/module.h"
#include "tests/support/temp_dir.h"
#include "tests/uninstall/fake_message_box.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr const char* kConfirmation =
    "Are you sure that you want to uninstall VORN TALMO tool and delete all the stored "
    "assessments?";
constexpr UINT kErrorBox = MB_ICONERROR | MB_OK;

char g_commandLine[] = "";

int RunLauncher(HINSTANCE store) {
    return WinMain(store, nullptr, g_commandLine, SW_SHOWNORMAL);
}

// A file size limit makes a write stop short, as a full disk would.
void RunLauncherWithFileSizeLimit(HINSTANCE store, rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    RunLauncher(store);
}

ResourceBlob Uninstaller(const std::string& bytes) {
    return {"UNINSTALL", "CUSTOM", reinterpret_cast<const BYTE*>(bytes.data()),
            static_cast<DWORD>(bytes.size())};
}

// A launcher store with a short confirmation and the given blobs, whose blobs can be
// made to fail to load or to lock.
class LauncherStore : public ResourceModule {
  public:
    enum Fault { kSound, kUnloadable, kUnlockable };
    explicit LauncherStore(std::vector<ResourceBlob> blobs, Fault fault = kSound)
        : ResourceModule({{104, "Uninstall?"}}, std::move(blobs)), fault_(fault) {}
    HGLOBAL Load(HRSRC r) const override {
        return fault_ == kUnloadable ? nullptr : ResourceModule::Load(r);
    }
    LPCVOID Lock(HGLOBAL h) const override {
        return fault_ == kUnlockable ? nullptr : ResourceModule::Lock(h);
    }

  private:
    Fault fault_;
};

// The death tests fork the test process, so the files a child leaves can be checked.
std::string ErrorBox(const std::string& text) {
    return "box\\[Error\\|0x10\\]: " + text;
}

std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    return entries;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The numbers the launcher draws when its generator is seeded with `seed`.
std::vector<int> Draws(unsigned seed, int count) {
    std::srand(seed);
    std::vector<int> draws;
    for (int i = 0; i < count; ++i) draws.push_back(std::rand() % 15000);
    return draws;
}

std::string TempName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "TEMP%x.EXE", static_cast<unsigned>(number));
    return name;
}

class Launcher : public ::testing::Test {
  protected:
    void SetUp() override {
        g_fakeBoxes.clear();
        g_fakeBoxAnswer = IDYES;
        fs::create_directories(prefix_.path() / "drive_c");
        probe_ = ReadFile(PROBE_PROGRAM);
        ASSERT_FALSE(probe_.empty());
    }

    // The folder with exactly `length` characters once GetTempPathA adds its slash.
    fs::path FolderOfLength(std::size_t length) {
        std::string path = scratch_.path().string();
        while (path.size() + 1 < length) {
            // Each step adds a slash and a name; the last one lands on the length.
            std::size_t remaining = length - 1 - path.size();
            std::size_t step = remaining > 201 ? 150 : remaining - 1;
            path += "/" + std::string(step, 'f');
        }
        fs::create_directories(path);
        return path;
    }

    TempDir tmp_, prefix_, scratch_;
    std::string probe_;
    fs::path probeOut_ = scratch_.path() / "probe.out";
    ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
    ScopedEnv wineprefix_{"WINEPREFIX", prefix_.path().string()};
    ScopedEnv probeEnv_{"TALMO_PROBE_OUT", probeOut_.string()};
};

TEST_F(Launcher, AnythingButYesWritesNothingAndEndsWithTwo) {
    // No, and Esc or a closed box as the system's box answers them (IDCANCEL), or a box
    // that failed (0).
    for (int answer : {IDNO, IDCANCEL, 0}) {
        SCOPED_TRACE(answer);
        g_fakeBoxes.clear();
        g_fakeBoxAnswer = answer;
        EXPECT_EQ(RunLauncher(&UninstallResources()), 2);
        EXPECT_TRUE(Entries(tmp_.path()).empty());
        ASSERT_EQ(g_fakeBoxes.size(), 1u);
        EXPECT_EQ(g_fakeBoxes[0].text, kConfirmation);
        EXPECT_EQ(g_fakeBoxes[0].caption, "Uninstalling Talmo");
        EXPECT_EQ(g_fakeBoxes[0].type, MB_ICONQUESTION | MB_YESNO);
    }
}

TEST_F(Launcher, YesWritesThePayloadAndStartsIt) {
    LauncherStore store({Uninstaller(probe_)});
    ASSERT_EQ(RunLauncher(&store), 0);

    int status = 0;
    ASSERT_GT(waitpid(-1, &status, 0), 0) << "nothing was started";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::vector<fs::path> entries = Entries(tmp_.path());
    ASSERT_EQ(entries.size(), 1u);
    std::smatch match;
    std::string name = entries[0].filename().string();
    ASSERT_TRUE(std::regex_match(name, match, std::regex("TEMP(0|[1-9a-f][0-9a-f]{0,3})\\.EXE")))
        << name;
    EXPECT_LT(std::stoi(match[1].str(), nullptr, 16), 15000);
    EXPECT_EQ(ReadFile(entries[0]), probe_);
    EXPECT_EQ(fs::status(entries[0]).permissions() & fs::perms::all, fs::perms::owner_all);

    // argument count, argv[0], current folder, own session
    std::vector<std::string> started = Lines(ReadFile(probeOut_));
    ASSERT_EQ(started.size(), 4u);
    EXPECT_EQ(started[0], "1");
    EXPECT_TRUE(fs::equivalent(started[1], entries[0])) << started[1];
    EXPECT_EQ(fs::canonical(started[2]), fs::canonical(prefix_.path() / "drive_c"));
    EXPECT_EQ(started[3], "1");

    ASSERT_EQ(g_fakeBoxes.size(), 1u);
    EXPECT_EQ(g_fakeBoxes[0].text, "Uninstall?");
}

TEST_F(Launcher, CarriesTheUninstallerOfTheBuild) {
    // The program named when configuring, or the stand-in that says there is none.
    Payload payload;
    ASSERT_EQ(FindPayload(&UninstallResources(), "UNINSTALL", &payload), PayloadStatus::Found);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data), payload.size),
              ReadFile(EMBEDDED_UNINSTALLER));
}

TEST_F(Launcher, EachPayloadFailureShowsItsTextAndLeavesTheEmptyFile) {
    const std::string empty;
    const struct {
        const char* text;
        std::vector<ResourceBlob> blobs;
        LauncherStore::Fault fault;
    } cases[] = {
        {"Resource not found", {}, LauncherStore::kSound},
        {"Can't load resource", {Uninstaller(probe_)}, LauncherStore::kUnloadable},
        {"Resource is corrupt", {Uninstaller(empty)}, LauncherStore::kSound},
        {"Can't get resource lock", {Uninstaller(probe_)}, LauncherStore::kUnlockable},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fs::path folder = scratch_.path() / std::to_string(index++);
        fs::create_directories(folder);
        ScopedEnv tmpdir("TMPDIR", folder.string());
        LauncherStore store(c.blobs, c.fault);
        EXPECT_EXIT(RunLauncher(&store), ::testing::ExitedWithCode(1), ErrorBox(c.text));
        std::vector<fs::path> entries = Entries(folder);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(fs::file_size(entries[0]), 0u);
    }
}

TEST_F(Launcher, ShortWriteEndsWithTheCountError) {
    std::string blob(64 * 1024, '\0');
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
    LauncherStore store({Uninstaller(blob)});
    EXPECT_EXIT(RunLauncherWithFileSizeLimit(&store, 4096), ::testing::ExitedWithCode(1),
                ErrorBox("Number of bytes written is not equal to the file size"));
    std::vector<fs::path> entries = Entries(tmp_.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(ReadFile(entries[0]), blob.substr(0, 4096));
}

TEST_F(Launcher, FailedStartEndsWithTheStartErrorAndRemovesTheFile) {
    const std::string notAProgram = "plain text, not a program\n";
    TempDir noDriveC;
    const struct {
        const char* what;
        const std::string& payload;
        fs::path prefix;
    } cases[] = {
        {"payload cannot be run", notAProgram, prefix_.path()},
        {"drive C is missing", probe_, noDriveC.path()},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder = scratch_.path() / std::to_string(index++);
        fs::create_directories(folder);
        ScopedEnv tmpdir("TMPDIR", folder.string());
        ScopedEnv wineprefix("WINEPREFIX", c.prefix.string());
        LauncherStore store({Uninstaller(c.payload)});
        EXPECT_EXIT(RunLauncher(&store), ::testing::ExitedWithCode(1),
                    ErrorBox("Unable to execute uninstaller program"));
        EXPECT_TRUE(Entries(folder).empty());
        EXPECT_FALSE(fs::exists(probeOut_));
    }
}

TEST_F(Launcher, UnusableTemporaryFolderCreatesNothing) {
    const std::size_t kTooLongForNames = 115, kTooLongForThePath = 400;
    for (std::size_t length : {kTooLongForNames, kTooLongForThePath}) {
        SCOPED_TRACE(length);
        fs::path folder = FolderOfLength(length);
        ScopedEnv tmpdir("TMPDIR", folder.string());
        LauncherStore store({Uninstaller(probe_)});
        EXPECT_EXIT(RunLauncher(&store), ::testing::ExitedWithCode(1),
                    ErrorBox("Can't create the uninstaller program"));
        EXPECT_TRUE(Entries(folder).empty());
    }
}

TEST_F(Launcher, NamesThatExistAreSkipped) {
    // The generator is seeded with the time in seconds: the first draws of the next
    // seconds are taken by a file, a folder and a link that points nowhere. Two
    // seconds may draw the same number; it is taken once, by the first.
    const unsigned before = static_cast<unsigned>(std::time(nullptr));
    std::set<int> taken;
    const auto take = [&](int number, const std::function<void(const fs::path&)>& make) {
        if (taken.insert(number).second) make(tmp_.path() / TempName(number));
    };
    for (unsigned seed = before; seed <= before + 2; ++seed) {
        std::vector<int> draws = Draws(seed, 3);
        take(draws[0], [](const fs::path& name) { WriteFile(name, "file"); });
        take(draws[1], [](const fs::path& name) { fs::create_directories(name); });
        take(draws[2], [&](const fs::path& name) {
            fs::create_symlink(scratch_.path() / "nowhere", name);
        });
    }

    char name[128];
    ASSERT_EQ(PickTempFileName("EXE", name, sizeof name), 0);
    const unsigned after = static_cast<unsigned>(std::time(nullptr));

    std::set<std::string> expected;
    for (unsigned seed = before; seed <= after; ++seed) {
        for (int number : Draws(seed, 50)) {
            if (taken.count(number)) continue;
            expected.insert(tmp_.path().string() + "/\\" + TempName(number));
            break;
        }
    }
    EXPECT_EQ(expected.count(name), 1u) << name;
    EXPECT_FALSE(fs::exists(scratch_.path() / "nowhere"));
}

TEST_F(Launcher, AllDrawsTakenEndsWithTheCreationError) {
    // Every name taken, so that all 9000 draws hit whatever the seed.
    for (int number = 0; number < 15000; ++number) {
        std::ofstream(tmp_.path() / TempName(number)).put('x');
    }
    const unsigned before = static_cast<unsigned>(std::time(nullptr));
    char name[128];
    EXPECT_EQ(PickTempFileName("EXE", name, sizeof name), -1);
    const unsigned after = static_cast<unsigned>(std::time(nullptr));

    std::set<std::string> lastNames;
    for (unsigned seed = before; seed <= after; ++seed)
        lastNames.insert(tmp_.path().string() + "/\\" + TempName(Draws(seed, 9000).back()));
    EXPECT_EQ(lastNames.count(name), 1u) << name;

    LauncherStore store({Uninstaller(probe_)});
    EXPECT_EXIT(RunLauncher(&store), ::testing::ExitedWithCode(1),
                ErrorBox("Can't create the uninstaller program"));
    EXPECT_EQ(Entries(tmp_.path()).size(), 15000u);
}

TEST_F(Launcher, NameMustFitTheBuffer) {
    const struct {
        std::size_t folderLength;
        int result;
    } cases[] = {{114, 0}, {115, -1}, {299, -1}, {300, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folderLength);
        ScopedEnv tmpdir("TMPDIR", FolderOfLength(c.folderLength).string());
        char name[128];
        std::memset(name, 'x', sizeof name);
        ASSERT_EQ(PickTempFileName("EXE", name, sizeof name), c.result);
        if (c.result == 0) {
            EXPECT_LE(std::strlen(name), 127u);
            EXPECT_EQ(std::string(name).rfind(".EXE"), std::strlen(name) - 4);
        } else {
            EXPECT_STREQ(name, "");
        }
    }
}

}  // namespace
