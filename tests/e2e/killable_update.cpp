// A whole update run, as the Start button does it, with no window, over
// the installation that WINEPREFIX names and the data sources of its settings; every
// payload blob is replaced by one of the size given, so that the run spends its time
// writing files. Prints the log; ends with 0 when the run completed successfully.
// When descriptor 3 is open, one byte is written to it as the run starts, after the
// blobs are made: the moment from which a kill falls inside the run.
//   killable_update <blob size in bytes>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/progress_log.h"
#include "log/stop_request.h"
#include "run/update_run.h"
#include "tests/e2e/large_payload.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <blob size in bytes>\n", argv[0]);
        return 2;
    }
    testsupport::LargePayloadModule store(std::strtoul(argv[1], nullptr, 10));
    AfxSetResourceHandle(&store);
    ProgressLog progress;
    const StopRequest stop{};
    const Components components = Components::Find();
    if (write(3, "s", 1) == 1) close(3);
    (void)RunUpdate({progress, stop}, components);  // its log says how it went
    const std::string& log = progress.Text();
    std::fwrite(log.data(), 1, log.size(), stdout);
    return log.ends_with(
               "UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n"
               "*************************************\r\n")
               ? 0
               : 1;
}
