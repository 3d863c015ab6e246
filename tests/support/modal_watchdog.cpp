// The watchdog's end of the modal windows, innermost first.
#include "tests/support/modal_watchdog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace testsupport {

namespace {

// Each window ended leaves the stack of modal windows. A dialog ends with -1, the
// result of a modal run that could not be had.
void EndModalWindows() {
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->done(-1);
        } else {
            modal->close();
        }
    }
}

}  // namespace

ModalWatchdog::ModalWatchdog(std::chrono::milliseconds limit) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [limit] {
        ADD_FAILURE() << "a modal window was still open after " << limit.count()
                      << " ms; the watchdog ended it";
        EndModalWindows();
    });
    timer_.start(limit);
}

}  // namespace testsupport
