// How long the console takes to show the log after each message as the log grows:
// every message refreshes the box from the whole log. The log is filled to each size
// given, and the refresh is timed over the last messages before it (a mean of
// `sample` messages), so that sizes compare at the same message length. Runs on any
// Qt platform (QT_QPA_PLATFORM=offscreen for a machine without a display).
//
//   build-release/bench/console_log_bench [size...]      default sizes: 1000 10000
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "resources/updatetalmo/module.h"
#include "updater/update_console_dlg.h"
#include "window/application.h"

namespace {

constexpr int kSample = 100;

void Message(CUpdateConsoleDlg& dlg) {
    dlg.Log().LogPrintf("C (%s) DONE\r\n", "sql\\save_answered_question.sql");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < kSample || size > 1000000 ||
            (!sizes.empty() && size <= sizes.back())) {
            std::fprintf(stderr,
                         "usage: console_log_bench [size...] (rising message counts, each "
                         "from %d to 1000000)\n",
                         kSample);
            return 2;
        }
        sizes.push_back(static_cast<int>(size));
    }
    if (sizes.empty()) sizes = {1000, 10000};

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    AfxSetResourceHandle(&UpdateTalmoResources());
    CWinApp application;
    CUpdateConsoleDlg dlg;
    QTimer::singleShot(0, [&] {
        std::printf("%10s %12s %14s %12s\n", "messages", "log bytes", "ms per message", "vs first");
        int written = 0;
        double first = 0;
        for (const int size : sizes) {
            for (; written < size - kSample; ++written) Message(dlg);
            const auto start = std::chrono::steady_clock::now();
            for (; written < size; ++written) Message(dlg);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - start;
            const double perMessage = took.count() / kSample;
            if (first == 0) first = perMessage;
            std::printf("%10d %12d %14.3f %11.2fx\n", size, static_cast<int>(dlg.LogText().size()),
                        perMessage, perMessage / first);
        }
        dlg.EndDialog(0);
    });
    return dlg.DoModal() == 0 ? 0 : 1;
}
