// Windows implementation of platform/console.h.
#include "platform/console.h"

#include <cstdio>

namespace {

bool LeadsSomewhere(DWORD which) {
    HANDLE stream = ::GetStdHandle(which);
    return stream && stream != INVALID_HANDLE_VALUE && ::GetFileType(stream) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void AttachParentConsole() {
    const bool output = LeadsSomewhere(STD_OUTPUT_HANDLE);
    const bool error = LeadsSomewhere(STD_ERROR_HANDLE);
    if (output && error) return;
    // Started from a console window: write there. Started otherwise, there is none,
    // and the streams stay as they were (the log file and the exit status remain).
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!output) (void)std::freopen("CONOUT$", "w", stdout);
    if (!error) (void)std::freopen("CONOUT$", "w", stderr);
}

bool MessagesGoToBoxes() { return true; }
