// The payload set that the build embeds: every name of both manifests is a blob,
// byte for byte the file it was built from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <string>

#include "resources/catalogue_list.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "resources/updatetalmo/resource.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

TEST(PayloadSet, EveryManifestNameIsEmbeddedFromItsFile) {
    HINSTANCE store = UpdateTalmoModule();
    for (UINT entry : {IDS_MANIFEST_MANAGER, IDS_MANIFEST_SYSTEM}) {
        char manifest[8192] = {};
        ASSERT_GT(LoadCatalogueString(store, entry, manifest, sizeof manifest), 0) << entry;
        CatalogueListReader rows(manifest, sizeof manifest);
        const char* target;
        const char* name;
        int count = 0;
        while (rows.Next(&target, &name)) {
            ++count;
            SCOPED_TRACE(std::to_string(entry) + " " + target);
            // Files are named after the payload, with the extension of the target.
            const std::string extension = fs::path(target).extension().string();
            const fs::path source = std::string(name) == "UNINSTALL"
                                        ? fs::path(UNINSTALL_PROGRAM)
                                        : fs::path(TALMO_PAYLOAD_DIR) / (name + extension);
            Payload payload;
            ASSERT_EQ(FindPayload(store, name, &payload), PayloadStatus::Found);
            const std::string expected = ReadFile(source);
            ASSERT_FALSE(expected.empty()) << source;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data), payload.size),
                      expected);
        }
        EXPECT_EQ(count, 11);
    }
}

// What "..\UnInstall.exe" installs is a 32-bit Windows program on every host: it goes
// into a Windows installation of Talmo, under Wine on Linux.
TEST(PayloadSet, TheUninstallerIsAThirtyTwoBitWindowsProgram) {
    Payload payload;
    ASSERT_EQ(FindPayload(UpdateTalmoModule(), "UNINSTALL", &payload), PayloadStatus::Found);
    const std::string bytes(reinterpret_cast<const char*>(payload.data), payload.size);
    ASSERT_GT(bytes.size(), 0x40u);
    ASSERT_EQ(bytes.substr(0, 2), "MZ");
    std::uint32_t header = 0;
    std::memcpy(&header, bytes.data() + 0x3C, sizeof header);
    ASSERT_LT(header + 6u, bytes.size());
    EXPECT_EQ(bytes.substr(header, 4), std::string("PE\0\0", 4));
    std::uint16_t machine = 0;
    std::memcpy(&machine, bytes.data() + header + 4, sizeof machine);
    EXPECT_EQ(machine, 0x014C) << "not an x86 program";
}

}  // namespace
