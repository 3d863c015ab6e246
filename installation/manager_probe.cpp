#include "installation/manager_probe.h"

#include "installation/install_locations.h"
#include "platform/files.h"

bool DetectManager() {
    char path[kPathBufferSize];
    // A fixed base folder and a fixed file name: the path always fits.
    (void)ComposeComponentPath(Manager, path, "", "admin.conf");
    // The read-only attribute test: a read-only "admin.conf" counts as no Manager.
    return _access(path, 2) != -1;
}
