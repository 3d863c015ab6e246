#include "database/settings_reader.h"

#include <cstdio>
#include <cstring>

#include "log/progress_log.h"
#include "platform/file_streams.h"

namespace {

// Settings are read in pieces of at most this many characters; the rest of a
// longer line is read as pieces of its own.
constexpr int kPieceSize = 128;

template <std::size_t N>
void CopyValue(char (&dest)[N], const char* value) {
    std::snprintf(dest, N, "%s", value);
}

}  // namespace

bool ReadConnectionSettings(ProgressLog& log, ComponentKind kind, char (&dsn)[128],
                            char (&user)[128], char (&password)[128]) {
    char connectionTail[128] = "";
    dsn[0] = user[0] = password[0] = '\0';

    char path[kPathBufferSize];
    // A fixed base folder and a fixed file name: the path always fits.
    (void)ComposeComponentPath(kind, path, "", SettingsFileName(kind));
    FILE* file = OpenCrtFile(path, "r");
    if (!file) return false;

    char piece[kPieceSize];
    while (std::fgets(piece, sizeof piece, file)) {
        piece[std::strcspn(piece, "\n")] = '\0';
        piece[std::strcspn(piece, "\r")] = '\0';
        char* equals = std::strchr(piece, '=');
        if (!equals) continue;
        *equals = '\0';
        const char* key = piece;
        const char* value = equals + 1;
        const char* lastColon = std::strrchr(value, ':');

        if (std::strcmp(key, "qor.data.username") == 0) {
            CopyValue(user, value);
        } else if (std::strcmp(key, "qor.data.password") == 0) {
            CopyValue(password, value);
        } else if (!kind) {
            if (std::strcmp(key, "qor.data.dsn") == 0) CopyValue(dsn, value);
            if (std::strcmp(key, "qor.data.connstring") == 0 && lastColon)
                CopyValue(connectionTail, lastColon + 1);
        } else if (std::strcmp(key, "qor.data.connstring") == 0 && lastColon) {
            CopyValue(dsn, lastColon + 1);
        }
    }
    std::fclose(file);  // read-only: nothing to lose if the close fails

    // Settings of Talmo System before version 2.0 name the data source "LocalServer".
    if (std::strcmp(dsn, "LocalServer") == 0 &&
        std::strcmp(connectionTail, "QOR_Client_Data") == 0) {
        log.LogPrintf("Attempting to use Upgrade for Version 2.0");
        CopyValue(dsn, connectionTail);
    }
    return true;
}
