// POSIX implementation of platform/program_start.h.
#include "platform/program_start.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

void OpenMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as the ones below it are open by now.
        const int null = open("/dev/null", O_RDWR | O_NOCTTY);
        if (null == fd) continue;
        if (null >= 0 && dup2(null, fd) == fd) {
            close(null);
            continue;
        }
        // Without it the first file opened would be written through this number.
        _exit(1);
    }
}

void SurviveLostReaders() {
    // Ignored, a lost reader makes write() fail with EPIPE, which the streams report.
    // A program started from here gets the default back (platform/process.h).
    signal(SIGPIPE, SIG_IGN);
}
