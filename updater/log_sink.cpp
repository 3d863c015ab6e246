#include "updater/log_sink.h"

#include <cerrno>
#include <cstring>
#include <ctime>

void StreamLogSink::Write(std::string_view message) {
    std::string out;
    out.reserve(message.size() + 1);
    for (char c : message) {
        if (heldCr_) {
            heldCr_ = false;
            if (c == '\n') {
                out += '\n';
                continue;
            }
            out += '\r';
        }
        if (c == '\r') {
            heldCr_ = true;
        } else {
            out += c;
        }
    }
    if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stream_);
    std::fflush(stream_);  // a reader that lost its end must not stop the run
}

void StreamLogSink::Finish() {
    if (!heldCr_) return;
    heldCr_ = false;
    std::fputc('\r', stream_);
    std::fflush(stream_);
}

LogFile::~LogFile() {
    if (file_) std::fclose(file_);  // everything was flushed as it was written
}

bool LogFile::Open(const std::string& path, std::string* why) {
    // Read as well, for the file's last byte; every write goes to the end.
    file_ = std::fopen(path.c_str(), "a+b");
    if (!file_) {
        *why = std::strerror(errno);
        return false;
    }
    endsInLine_ = true;
    if (std::fseek(file_, -1, SEEK_END) == 0) {
        const int last = std::fgetc(file_);
        endsInLine_ = last == '\n' || last == EOF;
    }
    std::fseek(file_, 0, SEEK_END);  // a read must be followed by a seek before a write
    return true;
}

void LogFile::WriteHeader(const char* program, const char* version, const char* components) {
    std::string header = endsInLine_ ? "" : "\r\n";
    header += std::string(program) + " " + version + ", " + LocalTimestamp() +
              ", components: " + components + "\r\n";
    Put(header);
}

void LogFile::Write(std::string_view message) { Put(message); }

void LogFile::Put(std::string_view bytes) {
    if (!file_ || bytes.empty()) return;
    // A log that cannot be written must not stop the update; the box and standard
    // output still have it.
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
    endsInLine_ = bytes.back() == '\n';
}

std::string LocalTimestamp() {
    const std::time_t now = std::time(nullptr);
    // Called before any thread of the run exists, so the shared result is safe.
    const std::tm* local = std::localtime(&now);  // NOLINT(concurrency-mt-unsafe)
    char text[32] = "";
    if (local) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    return text;
}
