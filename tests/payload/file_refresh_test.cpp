#include "payload/file_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "resources/catalogue_list.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "tests/support/fake_dialog.h"
#include "tests/support/hostile_targets.h"
#include "tests/support/private_mount.h"
#include "tests/support/temp_dir.h"
#include "updater/update_console_dlg.h"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using testsupport::FakeDialog;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kNotFound = "FATAL ERROR: Can't find the required file in the archive...  ";
const std::string kBroken = "FATAL ERROR: Internal inconsitency within the archive....  ";
const std::string kCannotOpen = "FATAL ERRORL: Can't open the file for writing ";
const std::string kCannotWrite = "FATAL ERROR: Can't write the file ";

std::string Heading(const char* name) {
    return "\r\n---------------------------------------------------\r\n*** Updating Talmo "s +
           name + " files ***\r\n---------------------------------------------------\r\n";
}

std::string FailureBlock(const std::string& text) {
    return "\r\n\r\n" + text + "\r\n";
}

struct Row {
    std::string target;
    std::string payload;
};

// The rows of a manifest entry of the module, read as the pass reads them.
std::vector<Row> ManifestRows(ResourceModule& module, UINT id) {
    std::vector<char> buffer(kManifestBufferSize, '\0');
    LoadCatalogueString(&module, id, buffer.data(), static_cast<int>(buffer.size()));
    CatalogueListReader reader(buffer.data(), buffer.size());
    std::vector<Row> rows;
    const char* target;
    const char* payload;
    while (reader.Next(&target, &payload)) rows.push_back({target, payload});
    return rows;
}

std::string BlobBytes(ResourceModule& module, const std::string& name) {
    Payload payload;
    if (FindPayload(&module, name.c_str(), &payload) != PayloadStatus::Found) return {};
    return std::string(reinterpret_cast<const char*>(payload.data), payload.size);
}

// A store whose blobs can be made unloadable or unreachable.
class TestModule : public ResourceModule {
  public:
    TestModule(std::vector<CatalogueText> texts, std::vector<ResourceBlob> blobs)
        : ResourceModule(std::move(texts), std::move(blobs)) {}

    HGLOBAL Load(HRSRC r) const override {
        return unloadable.count(r->name) ? nullptr : ResourceModule::Load(r);
    }
    LPCVOID Lock(HGLOBAL h) const override {
        return unlockable.count(h->blob->name) ? nullptr : ResourceModule::Lock(h);
    }

    std::set<std::string> unloadable, unlockable;
};

ResourceBlob Blob(const char* name, const std::string& bytes) {
    return {name, "CUSTOM", reinterpret_cast<const BYTE*>(bytes.data()),
            static_cast<DWORD>(bytes.size())};
}

// A Talmo install under a temporary WINEPREFIX, a console without a window, and
// the store the pass reads.
class FilePass : public ::testing::Test {
  protected:
    void SetUp() override {
        dlg_.AttachDialog(&window_);
        AfxSetResourceHandle(&UpdateTalmoResources());
    }

    fs::path Root() const { return prefix_.path() / "drive_c/Program Files/VORNTALMO"; }
    fs::path Base(ComponentKind kind) const {
        return Root() / (kind ? "TALMO Manager" : "TALMO System");
    }
    // The host file of a manifest target.
    fs::path Target(ComponentKind kind, std::string relative) const {
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return (Base(kind) / relative).lexically_normal();
    }
    static fs::path Bak(const fs::path& path) { return path.string() + ".bak"; }

    std::string Log() const { return dlg_.LogText().str(); }

    TempDir prefix_;
    ScopedEnv env_{"WINEPREFIX", prefix_.path().string()};
    FakeDialog window_{IDC_CLOSE, IDC_START, IDC_LOG};
    CUpdateConsoleDlg dlg_;
};

// ---- the shipped manifests ----------------------------------------------------

TEST_F(FilePass, FirstRunBacksUpAndSecondRunReplacesWhole) {
    struct Case {
        ComponentKind kind;
        UINT entry;
        const char* name;
    } cases[] = {{System, 108, "SYSTEM"}, {Manager, 107, "MANAGER"}};
    ResourceModule& store = UpdateTalmoResources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Row> rows = ManifestRows(store, c.entry);
        ASSERT_EQ(rows.size(), 11u);
        // Installed: every target but the uninstaller; no Reports folder yet.
        fs::remove_all(Root());
        fs::create_directories(Base(c.kind) / "images");
        auto installed = [](const Row& row) {
            return row.target != "..\\UnInstall.exe" && !row.target.starts_with("..\\Reports\\");
        };
        for (const Row& row : rows)
            if (installed(row)) WriteFile(Target(c.kind, row.target), "installed " + row.target);

        CUpdateConsoleDlg first;
        ASSERT_TRUE(first.RefreshComponentFiles(c.kind));

        std::string expectedLog = Heading(c.name);
        for (const Row& row : rows) {
            const std::string blob = BlobBytes(store, row.payload);
            ASSERT_FALSE(blob.empty()) << row.payload;
            expectedLog += "F  (" + row.target + ")(" + row.payload + ")\r\nU (" + row.target +
                           ") (" + row.payload + ")(" + std::to_string(blob.size()) + ")\r\n";
            const fs::path target = Target(c.kind, row.target);
            EXPECT_EQ(ReadFile(target), blob) << row.target;
            EXPECT_EQ(fs::exists(Bak(target)), installed(row)) << row.target;
            if (installed(row)) {
                EXPECT_EQ(ReadFile(Bak(target)), "installed " + row.target);
            }
        }
        EXPECT_EQ(first.LogText().str(), expectedLog);
        EXPECT_TRUE(fs::is_directory(Root() / "Reports"));

        // Second run: every target is replaced again and every .bak keeps the copy
        // from before the first run.
        for (const Row& row : rows) WriteFile(Target(c.kind, row.target), "changed since");
        CUpdateConsoleDlg second;
        ASSERT_TRUE(second.RefreshComponentFiles(c.kind));
        EXPECT_EQ(second.LogText().str(), expectedLog);
        for (const Row& row : rows) {
            const fs::path target = Target(c.kind, row.target);
            EXPECT_EQ(ReadFile(target), BlobBytes(store, row.payload)) << row.target;
            EXPECT_FALSE(fs::exists(Bak(Bak(target)))) << row.target;
            // A row first installed by the first run gets its backup now.
            EXPECT_EQ(ReadFile(Bak(target)),
                      installed(row) ? "installed " + row.target : "changed since");
        }
    }
}

TEST_F(FilePass, MissingImagesFolderStopsThePassAtRowTwo) {
    const std::vector<Row> rows = ManifestRows(UpdateTalmoResources(), 108);
    fs::create_directories(Root() / "Reports");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (i != 1) WriteFile(Target(System, rows[i].target), "installed");

    EXPECT_FALSE(dlg_.RefreshComponentFiles(System));

    const fs::path first = Target(System, rows[0].target);
    EXPECT_EQ(ReadFile(first), BlobBytes(UpdateTalmoResources(), rows[0].payload));
    EXPECT_EQ(ReadFile(Bak(first)), "installed");
    EXPECT_FALSE(fs::exists(Base(System) / "images"));
    const std::string log = Log();
    const std::string rowTwo =
        "F  (images\\SplashScreen.jpg)(SSPLASH)\r\nU (images\\SplashScreen.jpg) (SSPLASH)(" +
        std::to_string(BlobBytes(UpdateTalmoResources(), "SSPLASH").size()) + ")\r\n";
    EXPECT_NE(log.find(rowTwo + FailureBlock(kCannotOpen)), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(FailureBlock(kCannotOpen)));
    for (std::size_t i = 2; i < rows.size(); ++i) {
        const fs::path target = Target(System, rows[i].target);
        EXPECT_EQ(ReadFile(target), "installed") << rows[i].target;
        EXPECT_FALSE(fs::exists(Bak(target))) << rows[i].target;
        EXPECT_EQ(log.find("(" + rows[i].target + ")"), std::string::npos);
    }
    EXPECT_TRUE(window_.At(IDC_CLOSE).IsEnabled());
}

// ---- stores and manifests made for the test ---------------------------------

class FilePassWithStore : public FilePass {
  protected:
    // Runs the System pass on `dlg` over `manifest` (entry 108) with the given blobs.
    bool Run(CUpdateConsoleDlg& dlg, std::string manifest, std::vector<ResourceBlob> blobs,
             std::set<std::string> unloadable = {}, std::set<std::string> unlockable = {}) {
        manifest_ = std::move(manifest);
        module_ = std::make_unique<TestModule>(
            std::vector<CatalogueText>{{108, std::string_view(manifest_)}}, std::move(blobs));
        module_->unloadable = std::move(unloadable);
        module_->unlockable = std::move(unlockable);
        AfxSetResourceHandle(module_.get());
        return dlg.RefreshComponentFiles(System);
    }
    bool Run(std::string manifest, std::vector<ResourceBlob> blobs) {
        return Run(dlg_, std::move(manifest), std::move(blobs));
    }

    std::string manifest_;
    std::unique_ptr<TestModule> module_;
    const std::string newBytes_ = "new bytes";
};

TEST_F(FilePassWithStore, BrokenBlobLeavesTheInstalledFileInPlace) {
    struct Case {
        const char* name;
        const char* blobName;
        std::string bytes;
        bool unloadable, unlockable;
        const std::string& text;
    } cases[] = {
        {"not found", "OTHER", "x", false, false, kNotFound},
        {"unloadable", "JAR", "x", true, false, kBroken},
        {"empty", "JAR", "", false, false, kBroken},
        {"unlockable", "JAR", "x", false, true, kBroken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUpdateConsoleDlg dlg;
        const fs::path jar = Base(System) / "talmo.jar";
        fs::remove_all(Root());
        WriteFile(jar, "installed");
        EXPECT_FALSE(Run(dlg, "talmo.jar\0JAR"s, {Blob(c.blobName, c.bytes)},
                         c.unloadable ? std::set<std::string>{"JAR"} : std::set<std::string>{},
                         c.unlockable ? std::set<std::string>{"JAR"} : std::set<std::string>{}));
        EXPECT_EQ(ReadFile(jar), "installed");
        EXPECT_FALSE(fs::exists(Bak(jar)));
        EXPECT_EQ(dlg.LogText().str(), Heading("SYSTEM") + "F  (talmo.jar)(JAR)\r\nU (talmo.jar) " +
                                           FailureBlock(c.text));
    }
}

TEST_F(FilePassWithStore, EmptyAndOddManifests) {
    WriteFile(Base(System) / "talmo.jar", "installed jar");
    WriteFile(Base(System) / "license.txt", "installed licence");

    // No rows: the heading, the Reports folder, nothing else.
    EXPECT_TRUE(Run(""s, {Blob("JAR", newBytes_)}));
    EXPECT_EQ(Log(), Heading("SYSTEM"));
    EXPECT_TRUE(fs::is_directory(Root() / "Reports"));
    EXPECT_EQ(ReadFile(Base(System) / "talmo.jar"), "installed jar");

    // An odd count: the last target is paired with no payload name, which no blob bears.
    EXPECT_FALSE(Run("talmo.jar\0JAR\0license.txt"s, {Blob("JAR", newBytes_)}));
    EXPECT_EQ(ReadFile(Base(System) / "talmo.jar"), newBytes_);
    EXPECT_EQ(ReadFile(Base(System) / "license.txt"), "installed licence");
    EXPECT_FALSE(fs::exists(Base(System) / "license.txt.bak"));
    EXPECT_TRUE(Log().ends_with("F  (license.txt)()\r\nU (license.txt) " + FailureBlock(kNotFound)))
        << Log();
}

TEST_F(FilePassWithStore, HostileTargetsLoseNothing) {
    const fs::path jar = Base(System) / "talmo.jar";
    const fs::path outside = prefix_.path() / "elsewhere" / "outside.txt";
    const std::string written =
        "F  (talmo.jar)(JAR)\r\nU (talmo.jar) (JAR)(" + std::to_string(newBytes_.size()) + ")\r\n";
    for (const testsupport::HostileTarget& c : testsupport::HostileTargets()) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Root());
        const auto before = testsupport::Plant(c, jar, Bak(jar), outside);
        CUpdateConsoleDlg dlg;
        EXPECT_EQ(Run(dlg, "talmo.jar\0JAR"s, {Blob("JAR", newBytes_)}), c.replaced);
        EXPECT_EQ(dlg.LogText().str(),
                  Heading("SYSTEM") + written + (c.replaced ? "" : FailureBlock(kCannotOpen)));
        testsupport::ExpectAfter(c, before, jar, Bak(jar), outside, newBytes_);
    }
}

TEST_F(FilePassWithStore, FolderThatTakesNoNewFile) {
    testsupport::PrivateTmpfs mount;
    if (const std::string why = mount.Mount(Base(System), "size=64k"); !why.empty())
        GTEST_SKIP() << why;
    const fs::path jar = Base(System) / "talmo.jar";
    WriteFile(jar, "installed");
    WriteFile(Bak(jar), "earlier");
    WriteFile(Base(System) / "license.txt", "installed licence");
    if (const std::string why = mount.MakeReadOnly(); !why.empty()) GTEST_SKIP() << why;

    EXPECT_FALSE(Run("license.txt\0LICENSE\0talmo.jar\0JAR"s,
                     {Blob("JAR", newBytes_), Blob("LICENSE", newBytes_)}));
    EXPECT_TRUE(Log().ends_with("U (license.txt) (LICENSE)(9)\r\n" + FailureBlock(kCannotOpen)))
        << Log();
    EXPECT_EQ(ReadFile(Base(System) / "license.txt"), "installed licence");
    EXPECT_EQ(ReadFile(jar), "installed");
    EXPECT_EQ(ReadFile(Bak(jar)), "earlier");
}

TEST_F(FilePassWithStore, NamesThatDoNotFitTheirBufferMoveNothing) {
    // The base folder and its backslash take 40 of the 127 characters.
    const std::size_t room = kPathBufferSize - 1 - 40;
    struct Case {
        const char* name;
        std::size_t length;   // of the relative target path
        std::string cutName;  // the file a cut name would have hit
    } cases[] = {
        {"target path", room + 3, ""},
        {"backup name", room - 2, ".b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Root());
        const std::string target(c.length, 'n');
        const fs::path full = Base(System) / target;
        const fs::path cut = Base(System) / target.substr(0, std::min(c.length, room));
        WriteFile(c.cutName.empty() ? cut : full, "installed");
        CUpdateConsoleDlg dlg;
        EXPECT_FALSE(Run(dlg, target + '\0' + "JAR", {Blob("JAR", newBytes_)}));
        EXPECT_TRUE(dlg.LogText().str().ends_with("(JAR)(" + std::to_string(newBytes_.size()) +
                                                  ")\r\n" + FailureBlock(kCannotOpen)));
        EXPECT_EQ(ReadFile(c.cutName.empty() ? cut : full), "installed");
        EXPECT_FALSE(fs::exists(full.string() + c.cutName));
        EXPECT_EQ(std::distance(fs::directory_iterator(Base(System)), fs::directory_iterator()), 1);
    }
}

TEST_F(FilePassWithStore, ManifestAtAndBeyondItsBuffer) {
    // Rows "a.txt" -> B, eight characters each with the separating NULs; the first
    // target is padded so that the text has exactly the length asked for.
    auto manifestOf = [](std::size_t length) {
        const std::size_t rows = (length + 1) / 8;
        std::string text = std::string(1 + length - (8 * rows - 1), 'a') + ".txt" + '\0' + "B";
        for (std::size_t i = 1; i < rows; ++i) text += "\0a.txt\0B"s;
        return std::pair{text, rows};
    };
    const auto [fits, rows] = manifestOf(kManifestBufferSize - 2);
    ASSERT_EQ(fits.size(), kManifestBufferSize - 2);
    fs::create_directories(Base(System));
    EXPECT_TRUE(Run(fits, {Blob("B", newBytes_)}));
    std::size_t logged = 0;
    for (std::size_t at = Log().find("F  ("); at != std::string::npos;
         at = Log().find("F  (", at + 1))
        ++logged;
    EXPECT_EQ(logged, rows);
    EXPECT_EQ(ReadFile(Base(System) / "a.txt"), newBytes_);

    fs::remove_all(Root());
    WriteFile(Base(System) / "a.txt", "installed");
    const std::string tooLong = manifestOf(kManifestBufferSize - 1).first;
    ASSERT_EQ(tooLong.size(), kManifestBufferSize - 1);
    CUpdateConsoleDlg dlg;
    EXPECT_FALSE(Run(dlg, tooLong, {Blob("B", newBytes_)}));
    EXPECT_EQ(dlg.LogText().str(), Heading("SYSTEM") + FailureBlock(kBroken));
    EXPECT_EQ(ReadFile(Base(System) / "a.txt"), "installed");
    EXPECT_FALSE(fs::exists(Base(System) / "a.txt.bak"));
}

TEST_F(FilePassWithStore, FullDiskKeepsTheVersionInPlace) {
    // 64 KiB hold the installed files but not a 1 MiB blob: the write fails part way.
    testsupport::PrivateTmpfs mount;
    if (const std::string why = mount.Mount(Root(), "size=64k"); !why.empty()) GTEST_SKIP() << why;
    const fs::path jar = Base(System) / "talmo.jar";
    const std::string big(1 << 20, 'j');
    struct Case {
        const char* name;
        bool backup;
    } cases[] = {{"backup exists", true}, {"no backup yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(Root())) fs::remove_all(entry.path());
        WriteFile(jar, "installed");
        if (c.backup) WriteFile(Bak(jar), "earlier");
        CUpdateConsoleDlg dlg;
        EXPECT_FALSE(Run(dlg, "talmo.jar\0JAR\0license.txt\0LICENSE"s,
                         {Blob("JAR", big), Blob("LICENSE", newBytes_)}));
        EXPECT_EQ(dlg.LogText().str(), Heading("SYSTEM") + "F  (talmo.jar)(JAR)\r\nU (talmo.jar) (JAR)(" +
                                           std::to_string(big.size()) + ")\r\n" +
                                           FailureBlock(kCannotWrite));
        EXPECT_EQ(ReadFile(jar), "installed");
        EXPECT_EQ(testsupport::StateOf(Bak(jar)).content, c.backup ? "earlier" : "");
        EXPECT_FALSE(fs::exists(Base(System) / "license.txt"));
        // The part that was written is gone with its space.
        EXPECT_EQ(std::distance(fs::directory_iterator(Base(System)), fs::directory_iterator()),
                  c.backup ? 2 : 1);
    }
}

}  // namespace
