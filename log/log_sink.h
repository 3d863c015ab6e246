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
    // What was written so far goes where a power cut cannot take it, where the sink can
    // say so (a file on a disk). Called at the run's milestones: after each pass, each
    // failure block and the run's last line.
    virtual void Sync() {}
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
// that a run that is killed leaves the log up to its last message. A write or flush
// that fails is said once on standard error, and nothing more is written: the file
// then ends where the failure left it, and Close() says it is incomplete.
class LogFile : public LogSink {
  public:
    LogFile() = default;
    ~LogFile() override;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens `path` (a path of the host, as given on the command line) for appending,
    // creating it when missing. Only a plain file (or a new name) is taken: a folder,
    // FIFO, device or socket there is refused without waiting on it. False with the
    // reason in `why` when it cannot be.
    [[nodiscard]] bool Open(const std::string& path, std::string* why);
    // True from a successful Open to Close.
    [[nodiscard]] bool IsOpen() const { return file_ != nullptr; }
    // Marks the file as the log of this program's update for as long as it is open,
    // so that a check given the same file, by whatever name, leaves it alone.
    void ClaimForUpdate();
    // True when an update running now keeps its log in the opened file. Otherwise the
    // file is claimed for this program from now on, as ClaimForUpdate does.
    [[nodiscard]] bool ClaimedByAnUpdate();
    // Starts a new entry: "<program> <version>, <date> <time> <offset from UTC>, host
    // <machine>, account <account>, components: <found>" and CR LF, on a line of its
    // own even when the file's last entry was cut short.
    // `program` also names the program in the complaint of a failed write.
    void WriteHeader(const char* program, const char* version, const char* components);
    void Write(std::string_view message) override;
    // Waits until what was written is on the disk; a failure is said, as a failed write.
    void Sync() override;
    // Syncs and closes the file. True when everything logged reached it (or none was
    // opened); false after saying so when a write, flush, sync or the close failed.
    bool Close();

  private:
    void Put(std::string_view bytes);
    // Says once on standard error that the file cannot be written, and why.
    void Fail(int error);

    FILE* file_ = nullptr;
    std::string path_;
    std::string program_ = "UpdateTalmo";
    bool endsInLine_ = true;  // the file is empty or its last byte ends a line
    bool failed_ = false;     // a write failed: nothing more is written
};

// The local date and time with its offset from UTC, "YYYY-MM-DD HH:MM:SS +hhmm".
std::string LocalTimestamp();
// The date and time in UTC, "YYYY-MM-DD HH:MM:SS UTC".
std::string UtcTimestamp();
