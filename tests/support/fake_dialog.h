// A stand-in for the console's window: records what the log and the run do to
// the controls, so that they can be tested without a window toolkit.
#pragma once

#include <map>
#include <string>

#include "platform/dialog.h"

namespace testsupport {

class FakeControl : public WindowPeer {
  public:
    void SetText(const std::string& text) override {
        text_ = text;
        ++textSets;
    }
    std::string Text() const override { return text_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsEnabled() const override { return enabled_; }

    int textSets = 0;

  private:
    std::string text_;
    bool enabled_ = true;
};

class FakeDialog : public FakeControl, public DialogPeer {
  public:
    explicit FakeDialog(std::initializer_list<int> ids) {
        for (int id : ids) controls_[id];
    }
    WindowPeer* Control(int id) override {
        auto found = controls_.find(id);
        return found == controls_.end() ? nullptr : &found->second;
    }
    FakeControl& At(int id) { return controls_.at(id); }

    void SetText(const std::string& text) override { FakeControl::SetText(text); }
    std::string Text() const override { return FakeControl::Text(); }
    void SetEnabled(bool enabled) override { FakeControl::SetEnabled(enabled); }
    bool IsEnabled() const override { return FakeControl::IsEnabled(); }

  private:
    std::map<int, FakeControl> controls_;
};

}  // namespace testsupport
