// A whole update run on the demo installation: the time from Start to the end of the
// run (the banner is its last message), with the console shown and every message
// refreshing its log box, two ways in turn: as Start does it, on a thread of its own
// with every message handed to the window's thread, and as it was done before, on the
// window's thread itself. Each run gets a fresh installation from
// tools/make-demo-install in the same folder, so the databases of the test ODBC
// driver start anew and the data-source settings stay the same. The first run of
// each way is left out: it loads the ODBC driver and touches cold files.
//
//   QT_QPA_PLATFORM=offscreen build-release/bench/update_run_bench
//       tools/make-demo-install build/tests/libtalmo_test_odbc.so [runs]
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "log/stop_request.h"
#include "resources/updatetalmo/module.h"
#include "run/update_run.h"
#include "updater/update_console_dlg.h"
#include "window/application.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One run on a fresh installation; the time in milliseconds, or a negative value
// when the run did not end with the banner. threaded: as Start runs it; otherwise
// the passes on the window's thread, as before.
double TimedRun(const std::string& tool, const std::string& driver, const fs::path& folder,
                bool threaded) {
    fs::remove_all(folder);
    const std::string command = Quoted(tool) + " --driver " + Quoted(driver) + " " +
                                Quoted(folder.string()) + " >/dev/null";
    if (std::system(command.c_str()) != 0) return -1;
    CUpdateConsoleDlg dlg;
    double ms = -1;
    QTimer::singleShot(0, [&] {
        const auto start = std::chrono::steady_clock::now();
        if (threaded) {
            dlg.OnStart();
            QEventLoop wait;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!dlg.RunInProgress()) wait.quit();
            });
            poll.start(0);
            wait.exec();
            QApplication::processEvents();  // the last messages' paint
        } else {
            // The time is what is measured; the run's outcome is in its log.
            const StopRequest stop{};
            (void)RunUpdate({dlg.Log(), stop}, dlg.ComponentsFound());
        }
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
        const std::string log = dlg.LogText();
        const std::string banner = "UPDATE PROCESS COMPLETED SUCCESSFULLY\r\n";
        if (!dlg.ComponentsFound().ManagerInstalled() || log.find(banner) == std::string::npos) {
            std::fprintf(stderr, "update_run_bench: the run did not succeed:\n%s\n", log.c_str());
            ms = -1;
        }
        dlg.EndDialog(0);
    });
    dlg.DoModal();
    return ms;
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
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

    // The two ways in turn, so that both meet the same machine; the first of each is
    // left out.
    std::vector<double> threaded, synchronous;
    for (int i = 0; i < runs; ++i) {
        for (bool onThread : {true, false}) {
            const double ms = TimedRun(argv[1], argv[2], folder, onThread);
            if (ms < 0) {
                fs::remove_all(base);
                return 1;
            }
            if (i > 0) (onThread ? threaded : synchronous).push_back(ms);
        }
    }
    fs::remove_all(base);

    const double off = Median(threaded), on = Median(synchronous);
    std::printf("whole update run, System and Manager, Start to the end (%d runs each)\n", runs);
    std::printf("  off the window's thread (Start) median %8.2f ms\n", off);
    std::printf("  on the window's thread (before) median %8.2f ms\n", on);
    std::printf("  ratio %.3f\n", off / on);
    return 0;
}
