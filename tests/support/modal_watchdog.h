// A watchdog for tests that wait inside a modal loop (DoModal). A test whose driving
// code failed before it closed the window would wait there for input for good; the
// watchdog, armed while it lives, records a failure when its time runs out and ends
// every modal window, so that the loop returns and the test runs to its end.
// Make it after the application object and right before the modal call.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace testsupport {

class ModalWatchdog {
  public:
    explicit ModalWatchdog(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [limit] {
            ADD_FAILURE() << "a modal window was still open after " << limit.count()
                          << " ms; the watchdog ended it";
            EndModalWindows();
        });
        timer_.start(limit);
    }

  private:
    // Innermost first; each window ended leaves the stack of modal windows. A dialog
    // ends with -1, the result of a modal run that could not be had.
    static void EndModalWindows() {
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

    QTimer timer_;
};

}  // namespace testsupport
