// What a toolkit implements for the dialog framework (window/dialog.h): the window
// behind a window object, and a dialog's window with its controls. The toolkit's files
// of this folder implement it on Qt Widgets or on the system's own windows; tests may
// implement it with stand-ins.
#pragma once

#include <functional>
#include <string>

#include "platform/win32.h"

// What a window object needs of a real window. The calls with a body have the
// answer of a window that cannot do that (a stand-in, or a control).
class WindowPeer {
  public:
    virtual ~WindowPeer() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual std::string Text() const = 0;
    // Adds the text at the end of the window's text. A window that shows a long text
    // (an edit box) adds the part alone; any other is given its whole new text.
    virtual void AppendText(const std::string& text) { SetText(Text() + text); }
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;

    virtual void SetIcon(HICON /*icon*/, bool /*big*/) {}
    virtual bool IsIconic() const { return false; }
    virtual RECT ClientRect() const { return RECT{0, 0, 0, 0}; }
    // Fills the background behind a minimised window's icon.
    virtual void EraseIconBackground(HDC /*dc*/) {}
    // Shows the pointer that says work goes on, over the whole window, or the usual one.
    virtual void SetBusyPointer(bool /*busy*/) {}

    // A real window lives on a thread of its own, which goes on handling its events
    // while other threads work; a stand-in has none.
    virtual bool HasThread() const { return false; }
    // Whether the calling thread is the window's.
    virtual bool OnWindowThread() const { return true; }
    // Runs the task on the window's thread, after everything queued before it and the
    // event in progress; a stand-in runs it at once.
    virtual void Post(std::function<void()> task) { task(); }
};

// A dialog's window: its own text and enabled state, and its controls by number.
class DialogPeer : public WindowPeer {
  public:
    // The control of that number; nullptr when the dialog has none.
    virtual WindowPeer* Control(int id) = 0;
    // Ends the window's modal run with that result.
    virtual void EndModal(int /*result*/) {}
    // Converts a rectangle from dialog units to pixels; unchanged without a font.
    virtual void MapDialogRect(RECT& /*rect*/) const {}
};
