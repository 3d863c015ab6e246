// The progress log: what an update run, or any of its passes, tells the person who
// watches. Each message is added to the log's text, written to every sink (a log file,
// standard output) and shown by the view (the console's log box), in the order logged.
// The passes write here and never know who reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log/log_sink.h"

// What the log needs of a window: a box that shows it, and a Close button. The calls
// come on the thread that logs, in the order of the messages.
class LogView {
  public:
    virtual ~LogView() = default;
    // Shows the message just added at the end of the log, at once: called after each
    // message, so that what the view shows grows by each message in turn.
    virtual void ShowAdded(std::string_view message) = 0;
    // A failure was reported or the run completed: the user may close the window now,
    // as far as the run allows.
    virtual void EnableClose() = 0;
};

class ProgressLog {
  public:
    // Without a view, the log keeps its text and feeds its sinks: nothing is shown.
    explicit ProgressLog(LogView* view = nullptr) : view_(view) {}
    ProgressLog(const ProgressLog&) = delete;
    ProgressLog& operator=(const ProgressLog&) = delete;

    // Appends the printf-formatted message, writes it to the sinks and has the view show
    // it. A message of more than 1023 characters is replaced by the overflow text.
    // Run-time text is only ever passed as the argument of "%s". Always returns 0.
    int LogPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the message as a failure block ("\r\n\r\n%s\r\n"), syncs the sinks and
    // offers Close. Always returns 0.
    int ReportFailure(const char* message);
    // Tells the view that the user may close now (OfferClose of a completed run).
    void OfferClose();
    // Has every sink keep what it was given where a power cut cannot take it (the log
    // file on the disk). ReportFailure does it after its block.
    void Sync();

    // Each message logged from now on also goes to the sink, as the log holds it and in
    // the order logged, after it is added to the text. The sink must outlive the logging.
    void AddSink(LogSink* sink) { sinks_.push_back(sink); }

    // Everything logged so far.
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
    std::vector<LogSink*> sinks_;
    LogView* view_;
};
