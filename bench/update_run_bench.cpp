// A whole update run on the demo installation: the time from Start to the completion
// banner (the Start handler runs the whole update and writes the banner last), with
// the console shown and every message refreshing its log box. Each run gets a fresh
// installation from tools/make-demo-install in the same folder, so the databases of
// the test ODBC driver start anew and the data-source settings stay the same. The
// first run is shown apart: it loads the ODBC driver and touches cold files.
//
//   QT_QPA_PLATFORM=offscreen build-release/bench/update_run_bench
//       tools/make-demo-install build/tests/libtalmo_test_odbc.so [runs]
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "resources/updatetalmo/module.h"
#include "updater/update_console_dlg.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One run on a fresh installation; the time in milliseconds, or a negative value
// when the run did not end with the banner.
double TimedRun(const std::string& tool, const std::string& driver, const fs::path& folder) {
    fs::remove_all(folder);
    const std::string command = Quoted(tool) + " --driver " + Quoted(driver) + " " +
                                Quoted(folder.string()) + " >/dev/null";
    if (std::system(command.c_str()) != 0) return -1;
    CUpdateConsoleDlg dlg;
    double ms = -1;
    QTimer::singleShot(0, [&] {
        const auto start = std::chrono::steady_clock::now();
        dlg.OnStart();
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
        const std::string log = dlg.LogText().GetString();
        const std::string banner = "UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n";
        if (!dlg.ManagerInstalled() || log.find(banner) == std::string::npos) {
            std::fprintf(stderr, "update_run_bench: the run did not succeed:\n%s\n", log.c_str());
            ms = -1;
        }
        dlg.EndDialog(0);
    });
    dlg.DoModal();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
    if (argc < 3 || runs < 2) {
        std::fprintf(stderr,
                     "usage: update_run_bench <make-demo-install> <test ODBC driver> [runs, at "
                     "least 2]\n");
        return 2;
    }
    char base[] = "/tmp/update_run_bench.XXXXXX";
    if (mkdtemp(base) == nullptr) return 1;
    const fs::path folder = fs::path(base) / "install";
    setenv("WINEPREFIX", (folder / "wine").c_str(), 1);
    setenv("ODBCSYSINI", (folder / "odbc").c_str(), 1);
    setenv("ODBCINI", (folder / "odbc/odbc.ini").c_str(), 1);

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    AfxSetResourceHandle(&UpdateTalmoResources());
    CWinApp application;

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = TimedRun(argv[1], argv[2], folder);
        if (ms < 0) {
            fs::remove_all(base);
            return 1;
        }
        times.push_back(ms);
    }
    fs::remove_all(base);

    std::vector<double> warm(times.begin() + 1, times.end());
    std::sort(warm.begin(), warm.end());
    const std::size_t n = warm.size();
    const double median = n % 2 ? warm[n / 2] : (warm[n / 2 - 1] + warm[n / 2]) / 2;
    std::printf("whole update run, System and Manager, Start to banner (%d runs)\n", runs);
    std::printf("  first run  %8.1f ms\n", times.front());
    std::printf("  later runs median %.1f ms, min %.1f ms, max %.1f ms\n", median, warm.front(),
                warm.back());
    return 0;
}
