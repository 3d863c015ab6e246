// Where the progress log goes besides the console's log box: a log file and the
// standard output of an unattended run. Each receives every message as it is logged,
// exactly as the log holds it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class LogSink {
  public:
    virtual ~LogSink() = default;
    // One logged message, whole, in the order logged. Called on the thread that logs.
    virtual void Write(std::string_view message) = 0;
};

// A stream for a person or a script to read: the log's CR LF line ends become "\n",
// which the stream writes as the host's line end (a text stream on Windows makes it
// CR LF again). Each message is flushed as it is written, so a reader sees the run
// as it goes.
class StreamLogSink : public LogSink {
  public:
    explicit StreamLogSink(FILE* stream) : stream_(stream) {}
    ~StreamLogSink() override { Finish(); }
    StreamLogSink(const StreamLogSink&) = delete;
    StreamLogSink& operator=(const StreamLogSink&) = delete;

    void Write(std::string_view message) override;
    // Writes a CR held back at the end of the last message (it might have begun a
    // CR LF with the next one).
    void Finish();

  private:
    FILE* stream_;
    bool heldCr_ = false;
};

// The log file: the log's bytes as the log box holds them (CR LF line ends), each
// message on the disk's way (flushed to the system) before the next is logged, so
// that a run that is killed leaves the log up to its last message.
class LogFile : public LogSink {
  public:
    LogFile() = default;
    ~LogFile() override;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens `path` (a path of the host, as given on the command line) for appending,
    // creating it when missing. False with the reason in `why` when it cannot be.
    [[nodiscard]] bool Open(const std::string& path, std::string* why);
    // Starts a new entry: "<program> <version>, <date> <time>, components: <found>"
    // and CR LF, on a line of its own even when the file's last entry was cut short.
    void WriteHeader(const char* program, const char* version, const char* components);
    void Write(std::string_view message) override;

  private:
    void Put(std::string_view bytes);

    FILE* file_ = nullptr;
    bool endsInLine_ = true;  // the file is empty or its last byte ends a line
};

// The local date and time as "YYYY-MM-DD HH:MM:SS".
std::string LocalTimestamp();
