// A stand-in for the console as a view of the progress log: records what the log
// shows and whether it offered Close, so that a pass can be held to both with no
// window toolkit.
#pragma once

#include <string>
#include <string_view>

#include "log/progress_log.h"

namespace testsupport {

class RecordingView : public LogView {
  public:
    void ShowAdded(std::string_view message) override {
        shown += message;
        ++shows;
    }
    void EnableClose() override { ++closeOffers; }

    std::string shown;    // every message shown, in turn
    int shows = 0;        // one per message
    int closeOffers = 0;  // Close offered so many times; none at the start
};

}  // namespace testsupport
