// A stand-in for the console as a view of the progress log: records what the log
// shows and whether it offered Close, so that a pass can be held to both with no
// window toolkit.
#pragma once

#include <string>

#include "log/progress_log.h"

namespace testsupport {

class RecordingView : public LogView {
  public:
    void ShowLog(const std::string& text) override {
        shown = text;
        ++shows;
    }
    void EnableClose() override { ++closeOffers; }

    std::string shown;    // the text of the last show
    int shows = 0;        // one per message
    int closeOffers = 0;  // Close offered so many times; none at the start
};

}  // namespace testsupport
