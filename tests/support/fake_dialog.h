// A stand-in for a control's window: records what the dialog framework does to it, so
// that the framework can be tested without a window toolkit.
#pragma once

#include <string>

#include "window/window_peer.h"

namespace testsupport {

class FakeControl : public WindowPeer {
  public:
    void SetText(const std::string& text) override {
        text_ = text;
        ++textSets;
    }
    void AppendText(const std::string& text) override {
        text_ += text;
        ++appends;
    }
    std::string Text() const override { return text_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsEnabled() const override { return enabled_; }

    int textSets = 0;
    int appends = 0;

  private:
    std::string text_;
    bool enabled_ = true;
};

}  // namespace testsupport
