#include "installation/install_locations.h"
#include "installation/manager_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/hostile_targets.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FixtureInstallation;
using testsupport::RemoveTree;
using testsupport::WriteFile;

TEST(ComposeComponentPath, JoinsBaseFolderPrefixAndName) {
    struct Case {
        ComponentKind kind;
        const char* prefix;
        const char* name;
        const char* expected;
    } cases[] = {
        {System, "", "qor.conf", "c:\\Program Files\\VORNTALMO\\TALMO System\\qor.conf"},
        {Manager, "", "admin.conf", "c:\\Program Files\\VORNTALMO\\TALMO Manager\\admin.conf"},
        {System, "sql\\", "sp_SaveComponent.sql",
         "c:\\Program Files\\VORNTALMO\\TALMO System\\sql\\sp_SaveComponent.sql"},
        // The ".." step stays in the path: nothing is normalised here.
        {System, "", "..\\license.txt",
         "c:\\Program Files\\VORNTALMO\\TALMO System\\..\\license.txt"},
        {static_cast<ComponentKind>(7), "", "x", "c:\\Program Files\\VORNTALMO\\TALMO Manager\\x"},
    };
    for (const Case& c : cases) {
        char dest[kPathBufferSize];
        EXPECT_EQ(ComposeComponentPath(c.kind, dest, c.prefix, c.name),
                  static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(dest, c.expected);
    }
}

TEST(ComposeComponentPath, NeverWritesPastItsBuffer) {
    struct {
        char dest[kPathBufferSize];
        char guard[16];
    } buffers;
    std::memset(&buffers, '#', sizeof buffers);
    const std::string name(200, 'n');
    const int length = ComposeComponentPath(System, buffers.dest, "", name.c_str());
    EXPECT_EQ(length, 39 + 1 + 200);  // the whole length, so the caller can tell it was cut
    EXPECT_EQ(std::strlen(buffers.dest), kPathBufferSize - 1);
    EXPECT_EQ(std::string(buffers.guard, sizeof buffers.guard), std::string(16, '#'));
}

TEST(ReportsFolder, IsDerivedFromTheSystemBaseFolder) {
    char reports[kReportsBufferSize];
    DeriveReportsFolder(reports);
    EXPECT_STREQ(reports, "c:\\Program Files\\VORNTALMO\\Reports");
}

TEST(DetectManager, AnswersFromTheAdminConfAttribute) {
    FixtureInstallation installation;
    ASSERT_EQ(installation.Create(), "");
    const fs::path managerFolder = installation.component(Manager);
    const fs::path adminConf = managerFolder / "admin.conf";
    struct Case {
        const char* name;
        bool present;
        bool readOnly;  // the read-only attribute; on Linux no write bit
        bool expected;
    } cases[] = {
        {"absent", false, false, false},
        {"read-only", true, true, false},
        {"writable", true, false, true},
    };
    for (const Case& c : cases) {
        RemoveTree(managerFolder);
        if (c.present) {
            WriteFile(adminConf, "qor.data.username=sa\n");
            if (c.readOnly) testsupport::MakeReadOnly(adminConf);
        }
        EXPECT_EQ(DetectManager(), c.expected) << c.name;
    }
}

}  // namespace
