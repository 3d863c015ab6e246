// The file pass tests' fixture: a Talmo folder made for the test (see
// tests/support/fixture_installation.h), a progress log whose view records what it is
// told, the program's own store, and stores made for a test (tests/support/test_store.h).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "files/file_refresh.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "resources/catalogue_list.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "resources/updatetalmo/resource.h"
#include "tests/support/failure_block.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace payload_test {

namespace fs = std::filesystem;
using namespace std::literals;
using testsupport::BlobFault;
using testsupport::FailureBlock;
using testsupport::StoreBlob;
using testsupport::StoreText;
using testsupport::TestStore;

inline const std::string kNotFound =
    "FATAL ERROR: Can't find the required file in the archive...  ";
inline const std::string kBroken = "FATAL ERROR: Internal inconsitency within the archive....  ";
inline const std::string kCannotOpen = "FATAL ERRORL: Can't open the file for writing ";
inline const std::string kCannotWrite = "FATAL ERROR: Can't write the file ";

inline std::string Heading(const char* name) {
    return "\r\n---------------------------------------------------\r\n*** Updating Talmo "s +
           name + " files ***\r\n---------------------------------------------------\r\n";
}

struct Row {
    std::string target;
    std::string payload;
};

// The rows of a manifest entry of the module, read as the pass reads them.
inline std::vector<Row> ManifestRows(HINSTANCE module, UINT id) {
    std::vector<char> buffer(kManifestBufferSize, '\0');
    EXPECT_GT(LoadCatalogueString(module, id, buffer.data(), static_cast<int>(buffer.size())), 0)
        << "no manifest " << id;
    CatalogueListReader reader(buffer.data(), buffer.size());
    std::vector<Row> rows;
    const char* target;
    const char* payload;
    while (reader.Next(&target, &payload)) rows.push_back({target, payload});
    return rows;
}

inline std::string BlobBytes(HINSTANCE module, const std::string& name) {
    Payload payload;
    if (FindPayload(module, name.c_str(), &payload) != PayloadStatus::Found) return {};
    return std::string(reinterpret_cast<const char*>(payload.data), payload.size);
}

class FilePass : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(installation_.Create(), "");
        AfxSetResourceHandle(UpdateTalmoModule());
    }
    void TearDown() override { AfxSetResourceHandle(UpdateTalmoModule()); }

    // "...\VORNTALMO" on the host.
    fs::path Root() const { return installation_.root(); }
    fs::path Base(ComponentKind kind) const { return installation_.component(kind); }
    // The host file of a manifest target.
    fs::path Target(ComponentKind kind, std::string relative) const {
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return (Base(kind) / relative).lexically_normal();
    }
    static fs::path Bak(const fs::path& path) { return path.string() + ".bak"; }

    std::string Log() const { return log_.Text(); }

    // Empties the installation for the next case, keeping the fixture's mark.
    void ClearInstallation() const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(Root()))
            if (entry.path().filename() != ".talmo-test-fixture") entries.push_back(entry.path());
        std::error_code ignored;
        for (const fs::path& entry : entries) {
            if (fs::is_directory(fs::symlink_status(entry, ignored))) {
                testsupport::RemoveTree(entry);
                continue;
            }
            // A read-only file goes too (Windows keeps it otherwise); a link is not followed.
            fs::permissions(entry, fs::perms::owner_write,
                            fs::perm_options::add | fs::perm_options::nofollow, ignored);
            fs::remove(entry, ignored);
        }
    }

    testsupport::FixtureInstallation installation_;
    testsupport::RecordingView view_;
    ProgressLog log_{&view_};
    const StopRequest stop_{};
};

// The pass over a manifest and blobs of the test's own.
class FilePassWithStore : public FilePass {
  protected:
    // Makes the store of the System pass: `manifest` as entry 108 and the blobs.
    void UseStore(std::string manifest, std::vector<StoreBlob> blobs,
                  BlobFault fault = BlobFault::None) {
        AfxSetResourceHandle(UpdateTalmoModule());
        store_.reset();  // one store, and one fault, at a time
        store_ = std::make_unique<TestStore>(std::vector<StoreText>{{108, std::move(manifest)}},
                                             std::move(blobs), fault);
        AfxSetResourceHandle(store_->handle());
    }
    // Runs the System pass, logging to `log`, over such a store.
    bool Run(ProgressLog& log, std::string manifest, std::vector<StoreBlob> blobs,
             BlobFault fault = BlobFault::None) {
        UseStore(std::move(manifest), std::move(blobs), fault);
        return RefreshComponentFiles({log, stop_}, System);
    }
    bool Run(std::string manifest, std::vector<StoreBlob> blobs) {
        return Run(log_, std::move(manifest), std::move(blobs));
    }

    void TearDown() override {
        FilePass::TearDown();
        store_.reset();
    }

    std::unique_ptr<TestStore> store_;
    const std::string newBytes_ = "new bytes";
};

}  // namespace payload_test
