// A watchdog for tests that wait inside a modal loop (DoModal). A test whose driving
// code failed before it closed the window would wait there for input for good; the
// watchdog, armed while it lives, records a failure when its time runs out and ends
// every modal window, so that the loop returns and the test runs to its end.
// Make it after the application object and right before the modal call.
#pragma once

#include <QTimer>
#include <chrono>

namespace testsupport {

class ModalWatchdog {
  public:
    explicit ModalWatchdog(std::chrono::milliseconds limit = std::chrono::seconds(30));

  private:
    QTimer timer_;
};

}  // namespace testsupport
