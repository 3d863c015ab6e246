#include "payload/install_locations.h"

#include <cstdio>
#include <cstring>

const char* ComponentName(ComponentKind kind) { return kind ? "MANAGER" : "SYSTEM"; }

const char* ComponentBaseFolder(ComponentKind kind) {
    return kind ? kManagerBaseFolder : kSystemBaseFolder;
}

int ComposeComponentPath(ComponentKind kind, char (&dest)[kPathBufferSize], const char* prefix,
                         const char* name) {
    return std::snprintf(dest, sizeof dest, "%s\\%s%s", ComponentBaseFolder(kind), prefix, name);
}

void DeriveReportsFolder(char (&dest)[kReportsBufferSize]) {
    std::snprintf(dest, sizeof dest, "%s", kSystemBaseFolder);
    if (char* lastSeparator = std::strrchr(dest, '\\')) *lastSeparator = '\0';
    std::strncat(dest, "\\Reports", sizeof dest - std::strlen(dest) - 1);
}
