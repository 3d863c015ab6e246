// How long the console takes to show the log after each message as the log grows:
// every message refreshes the box from the whole log. Runs on any Qt platform
// (QT_QPA_PLATFORM=offscreen for a machine without a display).
//
//   build-release/bench/console_log_bench [messages per step]
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/dialog.h"
#include "resources/updatetalmo/module.h"
#include "updater/update_console_dlg.h"

int main(int argc, char** argv) {
    const int step = argc > 1 ? std::atoi(argv[1]) : 500;
    if (step <= 0) {
        std::fprintf(stderr, "usage: console_log_bench [messages per step, at least 1]\n");
        return 2;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    AfxSetResourceHandle(&UpdateTalmoResources());
    CWinApp application;
    CUpdateConsoleDlg dlg;
    QTimer::singleShot(0, [&] {
        std::printf("%10s %12s %14s\n", "messages", "log bytes", "ms per message");
        for (int round = 1; round <= 4; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < step; ++i)
                dlg.LogPrintf("C (%s) DONE\r\n", "sql\\save_answered_question.sql");
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            std::printf("%10d %12d %14.3f\n", round * step, dlg.LogText().GetLength(),
                        took.count() / step);
        }
        dlg.EndDialog(0);
    });
    return dlg.DoModal() == 0 ? 0 : 1;
}
