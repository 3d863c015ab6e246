// The settings reader's fixture: a Talmo folder made for the test (see
// tests/support/fixture_installation.h) and a read of a component's settings file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "database/settings_reader.h"
#include "log/progress_log.h"
#include "tests/support/fixture_installation.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

struct Settings {
    bool failed;
    std::string dsn, user, password, log;
};

class SettingsReader : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(installation_.Create(), ""); }

    fs::path ComponentFolder(ComponentKind kind) const { return installation_.component(kind); }
    fs::path SettingsFile(ComponentKind kind) const {
        return ComponentFolder(kind) / (kind ? "admin.conf" : "qor.conf");
    }

    // Reads the component's settings file as it stands.
    static Settings ReadAsItStands(ComponentKind kind) {
        char dsn[128], user[128], password[128];
        std::memset(dsn, 'X', sizeof dsn);  // outputs must be emptied, whatever they held
        std::memset(user, 'X', sizeof user);
        std::memset(password, 'X', sizeof password);
        ProgressLog log;
        const bool failed = !ReadConnectionSettings(log, kind, dsn, user, password);
        return {failed, dsn, user, password, log.Text()};
    }

    // Writes the component's settings file (none when content is nullopt) and reads it.
    Settings Read(ComponentKind kind, const std::optional<std::string>& content) {
        RemoveTree(ComponentFolder(kind));
        if (content) WriteFile(SettingsFile(kind), *content);
        return ReadAsItStands(kind);
    }

    FixtureInstallation installation_;
};

}  // namespace testsupport
