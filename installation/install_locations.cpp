#include "installation/install_locations.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

const char* ComponentName(ComponentKind kind) { return kind ? "MANAGER" : "SYSTEM"; }

const char* ComponentBaseFolder(ComponentKind kind) {
    return kind ? kManagerBaseFolder : kSystemBaseFolder;
}

const char* SettingsFileName(ComponentKind kind) { return kind ? "admin.conf" : "qor.conf"; }

int ComposeComponentPath(ComponentKind kind, char (&dest)[kPathBufferSize], const char* prefix,
                         const char* name) {
    return std::snprintf(dest, sizeof dest, "%s\\%s%s", ComponentBaseFolder(kind), prefix, name);
}

bool ComposeWithBackupName(ComponentKind kind, const char* prefix, const char* name,
                           char (&path)[kPathBufferSize], char (&backup)[kPathBufferSize]) {
    const int pathLength = ComposeComponentPath(kind, path, prefix, name);
    const int backupLength = std::snprintf(backup, sizeof backup, "%s.bak", path);
    return pathLength >= 0 && pathLength < static_cast<int>(sizeof path) && backupLength >= 0 &&
           backupLength < static_cast<int>(sizeof backup);
}

std::string FolderOf(const char* path) {
    const std::string text(path);
    const std::size_t last = text.find_last_of('\\');
    return last == std::string::npos ? std::string() : text.substr(0, last);
}

void DeriveReportsFolder(char (&dest)[kReportsBufferSize]) {
    std::snprintf(dest, sizeof dest, "%s", kSystemBaseFolder);
    if (char* lastSeparator = std::strrchr(dest, '\\')) *lastSeparator = '\0';
    std::strncat(dest, "\\Reports", sizeof dest - std::strlen(dest) - 1);
}

std::vector<std::string> InstallationFolders() {
    char reports[kReportsBufferSize];
    DeriveReportsFolder(reports);
    std::vector<std::string> folders;
    for (ComponentKind kind : {System, Manager}) {
        folders.push_back(std::string(ComponentBaseFolder(kind)) + "\\sql");
        folders.push_back(std::string(ComponentBaseFolder(kind)) + "\\images");
    }
    folders.push_back(reports);
    return folders;
}

std::string ComparablePath(const std::string& path) {
    std::vector<std::string> steps;
    std::string step;
    auto take = [&] {
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        step.clear();
    };
    for (char c : path) {
        if (c == '\\' || c == '/') {
            take();
        } else {
            step += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    take();
    std::string joined;
    for (const std::string& each : steps) joined += each + "\\";
    return joined;
}
