// How long the console takes to show each message as the log grows: a message is
// added at the end of the box, so the cost per message should not grow with the log.
// The log is filled to each size given, from another thread as the run fills it, and the
// refresh is timed over the last messages before it (a mean of `sample` messages each
// way), so that sizes compare at the same message length: logged on the window's thread
// (each message shown at once), and logged from another thread, until the box shows the
// last of them. Runs on any Qt platform (QT_QPA_PLATFORM=offscreen for a machine without
// a display); ends with 1 when the box does not show every message.
//
//   build-release/bench/console_log_bench [size...]      default sizes: 1000 10000 100000
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "resources/updatetalmo/module.h"
#include "updater/update_console_dlg.h"
#include "window/application.h"

namespace {

constexpr int kSample = 100;

using Clock = std::chrono::steady_clock;

void Message(CUpdateConsoleDlg& dlg) {
    dlg.Log().LogPrintf("C (%s) DONE\r\n", "sql\\save_answered_question.sql");
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The console's log box, as its window shows it.
QPlainTextEdit* LogBox() {
    for (QWidget* child : QApplication::activeModalWidget()->findChildren<QWidget*>()) {
        if (child->property("dialogControlId").toInt() == IDC_LOG)
            return qobject_cast<QPlainTextEdit*>(child);
    }
    return nullptr;
}

// Logs `count` messages from another thread, as the run does, until the box shows the
// last of them (a line each): the window's thread handles what is handed to it meanwhile.
// Returns the mean time per message.
double LogFromAnotherThread(CUpdateConsoleDlg& dlg, QPlainTextEdit& box, int count) {
    const int lines = box.document()->blockCount() + count;
    const auto start = Clock::now();
    std::thread run([&] {
        for (int i = 0; i < count; ++i) Message(dlg);
    });
    while (box.document()->blockCount() < lines)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    run.join();
    return MillisecondsSince(start) / count;
}

// Logs `count` messages on the window's thread, each shown at once; the mean time.
double LogOnTheWindowsThread(CUpdateConsoleDlg& dlg, int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) Message(dlg);
    return MillisecondsSince(start) / count;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (*end != '\0' || size < 2L * kSample || size > 1000000 ||
            (!sizes.empty() && size <= sizes.back())) {
            std::fprintf(stderr,
                         "usage: console_log_bench [size...] (rising message counts, each "
                         "from %d to 1000000)\n",
                         2 * kSample);
            return 2;
        }
        sizes.push_back(static_cast<int>(size));
    }
    if (sizes.empty()) sizes = {1000, 10000, 100000};

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    AfxSetResourceHandle(&UpdateTalmoResources());
    CWinApp application;
    CUpdateConsoleDlg dlg;
    QTimer::singleShot(0, [&] {
        QPlainTextEdit* box = LogBox();
        if (!box) {
            dlg.EndDialog(1);
            return;
        }
        // Timed once the window is on the screen, as a person sees it.
        while (!box->window()->windowHandle() || !box->window()->windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::printf("%10s %12s %16s %9s %16s %9s\n", "messages", "log bytes", "ms/msg (window)",
                    "vs first", "ms/msg (thread)", "vs first");
        int written = 0;
        double first = 0, firstThread = 0;
        for (const int size : sizes) {
            // Filled as a run fills it; then each way timed with the window's events done.
            (void)LogFromAnotherThread(dlg, *box, size - 2 * kSample - written);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const double onWindow = LogOnTheWindowsThread(dlg, kSample);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const double fromThread = LogFromAnotherThread(dlg, *box, kSample);
            written = size;
            if (first == 0) first = onWindow, firstThread = fromThread;
            std::printf("%10d %12d %16.4f %8.2fx %16.4f %8.2fx\n", size,
                        static_cast<int>(dlg.LogText().size()), onWindow, onWindow / first,
                        fromThread, fromThread / firstThread);
        }
        // The box shows every message, each on a line of its own.
        dlg.EndDialog(box->document()->blockCount() == written + 1 ? 0 : 1);
    });
    return dlg.DoModal() == 0 ? 0 : 1;
}
