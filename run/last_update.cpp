#include "run/last_update.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "database/procedure_refresh.h"
#include "files/file_refresh.h"
#include "installation/file_replace.h"
#include "installation/install_locations.h"
#include "log/check_report.h"
#include "log/log_sink.h"
#include "platform/account.h"
#include "platform/file_streams.h"
#include "platform/files.h"
#include "platform/resource_module.h"
#include "resources/catalogue_list.h"
#include "resources/store.h"

namespace {

constexpr char kRecordName[] = "last-update.txt";
// A record is a few short lines; anything longer is no record of this program's.
constexpr std::size_t kMostRecordBytes = 4096;

std::string ThisVersion() { return ModuleFileVersion(AfxGetResourceHandle()); }
std::string ThisPayload() { return PayloadIdentity(AfxGetResourceHandle()); }

// The file's bytes, up to `most` of them and one more: a longer file reads as longer.
bool ReadWhole(const char* path, std::size_t most, std::string* bytes) {
    FILE* file = OpenCrtFile(path, "rb");
    if (!file) return false;
    bytes->clear();
    char chunk[8192];
    std::size_t got = 0;
    while (bytes->size() <= most && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->append(chunk, got);
    const bool read = !std::ferror(file);
    std::fclose(file);
    return read;
}

// Whether the file at the path holds exactly these bytes.
bool Holds(const char* path, const void* expected, std::size_t size) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return false;
    std::string bytes;
    return ReadWhole(path, size, &bytes) && bytes.size() == size &&
           std::memcmp(bytes.data(), expected, size) == 0;
}

// The first file of the component that does not hold this kit's bytes, or "".
std::string FirstFileNotThisKits(ComponentKind kind) {
    char manifest[kManifestBufferSize] = {};
    if (!LoadManifest(kind, manifest)) return ComponentName(kind);
    CatalogueListReader rows(manifest, sizeof manifest);
    const char* target = nullptr;
    const char* payloadName = nullptr;
    while (rows.Next(&target, &payloadName)) {
        char path[kPathBufferSize];
        Payload blob;
        if (ComposeComponentPath(kind, path, "", target) >= static_cast<int>(sizeof path) ||
            FindPayload(AfxGetResourceHandle(), payloadName, &blob) != PayloadStatus::Found ||
            !Holds(path, blob.data, blob.size))
            return std::string(ComponentName(kind)) + " file " + target;
    }
    std::string different;
    (void)WalkProcedureList(kind, [&](const ProcedureEntry& entry) {
        if (!entry.refreshed) return true;
        static char text[kProcedureTextSize];
        LoadProcedureText(entry.textId, text);
        const std::string saved = SavedProcedureText(text);
        char path[kPathBufferSize];
        if (ComposeComponentPath(kind, path, "sql\\", entry.fileName) >=
                static_cast<int>(sizeof path) ||
            !Holds(path, saved.data(), saved.size())) {
            different = std::string(ComponentName(kind)) + " procedure file sql\\" + entry.fileName;
            return false;
        }
        return true;
    });
    return different;
}

}  // namespace

std::string UpdateRecordPath() { return FolderOf(kSystemBaseFolder) + "\\" + kRecordName; }

bool RecordCompleteUpdate() {
    const std::string text = "kit=" + ThisVersion() + "\r\npayload=" + ThisPayload() +
                             "\r\ncompleted=" + UtcTimestamp() + "\r\naccount=" + AccountName() +
                             "\r\n";
    return ReplaceInstalledFile(UpdateRecordPath().c_str(), nullptr, text.data(), text.size()) ==
           ReplaceResult::Replaced;
}

RecordFound ReadUpdateRecord(UpdateRecord* record) {
    const std::string path = UpdateRecordPath();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return RecordFound::None;
    // What the run would replace, never followed: a link here is nobody's record.
    if (attributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT))
        return RecordFound::NotAFile;
    std::string bytes;
    if (!ReadWhole(path.c_str(), kMostRecordBytes, &bytes) || bytes.size() > kMostRecordBytes)
        return RecordFound::Damaged;
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) return RecordFound::Damaged;  // cut short
        const std::string line = bytes.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos ||
            !values.emplace(line.substr(0, equals), line.substr(equals + 1)).second)
            return RecordFound::Damaged;
        start = end + 2;
    }
    if (values.size() != 4 || values["kit"].empty() || values["payload"].empty() ||
        values["completed"].empty() || values.find("account") == values.end())
        return RecordFound::Damaged;
    *record = {values["kit"], values["payload"], values["completed"], values["account"]};
    return RecordFound::Read;
}

bool ReportLastUpdate(CheckReport& report, bool managerInstalled) {
    const std::string path = UpdateRecordPath();
    UpdateRecord record;
    switch (ReadUpdateRecord(&record)) {
        case RecordFound::None:
            report.Fact("last update: none recorded");
            return false;
        case RecordFound::NotAFile:
            report.Fact("last update: none recorded (%s is not a plain file)", path.c_str());
            return false;
        case RecordFound::Damaged:
            report.Fact("last update: none recorded (%s is damaged)", path.c_str());
            return false;
        case RecordFound::Read:
            break;
    }
    report.Fact("last update: kit %s, payload %s, completed %s, account %s", record.kit.c_str(),
                record.payload.c_str(), record.completed.c_str(), record.account.c_str());
    if (record.kit != ThisVersion() || ThisPayload().empty() || record.payload != ThisPayload())
        return false;
    std::string different = FirstFileNotThisKits(System);
    if (different.empty() && managerInstalled) different = FirstFileNotThisKits(Manager);
    if (!different.empty()) {
        report.Fact("last update: this kit's, but %s has changed since", different.c_str());
        return false;
    }
    return true;
}
