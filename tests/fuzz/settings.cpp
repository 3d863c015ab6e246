// Feeds arbitrary settings files to the settings reader. First byte: the component
// (even: System, odd: Manager); the rest: the file's bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "database/settings_reader.h"
#include "log/progress_log.h"
#include "tests/support/fixture_installation.h"

namespace {

std::string g_prefix;

void WriteSettings(ComponentKind kind, const uint8_t* data, size_t size) {
    const std::filesystem::path path =
        testsupport::ComponentFolder(testsupport::InstallRoot(g_prefix), kind) /
        (kind ? "admin.conf" : "qor.conf");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/talmo-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) __builtin_trap();
    g_prefix = pattern;
    for (ComponentKind kind : {System, Manager})
        std::filesystem::create_directories(
            testsupport::ComponentFolder(testsupport::InstallRoot(g_prefix), kind));
    setenv("WINEPREFIX", g_prefix.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const ComponentKind kind = (data[0] & 1) ? Manager : System;
    WriteSettings(kind, data + 1, size - 1);

    char dsn[128], user[128], password[128];
    ProgressLog log;
    if (!ReadConnectionSettings(log, kind, dsn, user, password)) __builtin_trap();
    // Every output is a string inside its buffer; only System can log, and only the upgrade.
    if (strnlen(dsn, sizeof dsn) == sizeof dsn || strnlen(user, sizeof user) == sizeof user ||
        strnlen(password, sizeof password) == sizeof password)
        __builtin_trap();
    const std::string& text = log.Text();
    if (!text.empty() && (kind || text != "Attempting to use Upgrade for Version 2.0" ||
                          std::strcmp(dsn, "QOR_Client_Data") != 0))
        __builtin_trap();
    return 0;
}
