#include "log/log_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/account.h"
#include "platform/file_streams.h"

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

LogFile::~LogFile() { (void)Close(); }  // a failure is said as it closes

bool LogFile::Open(const std::string& path, std::string* why) {
    // Read as well, for the file's last byte; every write goes to the end.
    file_ = OpenPlainFileToAppend(path, why);
    if (!file_) return false;
    path_ = path;
    failed_ = false;
    endsInLine_ = true;
    if (std::fseek(file_, -1, SEEK_END) == 0) {
        const int last = std::fgetc(file_);
        endsInLine_ = last == '\n' || last == EOF;
    }
    std::fseek(file_, 0, SEEK_END);  // a read must be followed by a seek before a write
    return true;
}

void LogFile::ClaimForUpdate() {
    // Where the file system keeps no locks, a check cannot tell; the log is written
    // all the same.
    if (file_) (void)LockStreamFile(file_);
}

bool LogFile::ClaimedByAnUpdate() {
    return file_ && LockStreamFile(file_) == FileLock::HeldElsewhere;
}

void LogFile::WriteHeader(const char* program, const char* version, const char* components) {
    program_ = program;
    std::string header = endsInLine_ ? "" : "\r\n";
    header += std::string(program) + " " + version + ", " + LocalTimestamp() + ", host " +
              MachineName() + ", account " + AccountName() + ", components: " + components + "\r\n";
    Put(header);
}

void LogFile::Write(std::string_view message) { Put(message); }

void LogFile::Sync() {
    if (!file_ || failed_) return;
    errno = 0;
    if (!SyncStreamToDisk(file_)) Fail(errno);
}

bool LogFile::Close() {
    if (!file_) return !failed_;
    LogFile::Sync();  // this class's own: the destructor closes the file too
    errno = 0;
    if (std::fclose(file_) != 0 && !failed_) Fail(errno);
    file_ = nullptr;
    return !failed_;
}

void LogFile::Put(std::string_view bytes) {
    if (!file_ || failed_ || bytes.empty()) return;
    // A log that cannot be written must not stop the update (the box and standard
    // output still have it), but nobody may take it for whole.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0) {
        Fail(errno);
        return;
    }
    endsInLine_ = bytes.back() == '\n';
}

void LogFile::Fail(int error) {
    failed_ = true;
    std::fprintf(stderr, "%s: cannot write the log file %s: %s; the log file is incomplete\n",
                 program_.c_str(), path_.c_str(),
                 error != 0 ? std::strerror(error) : "write failed");
    std::fflush(stderr);
}

namespace {

// Days from 1970-01-01 to the calendar date, for the difference of two broken-down times.
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

long long SecondsOf(const std::tm& t) {
    return DaysFromCivil(t.tm_year + 1900LL, static_cast<unsigned>(t.tm_mon + 1),
                         static_cast<unsigned>(t.tm_mday)) *
               86400 +
           t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec;
}

}  // namespace

std::string LocalTimestamp() {
    const std::time_t now = std::time(nullptr);
    // Called before any thread of the run exists, so the shared results are safe.
    const std::tm* localShared = std::localtime(&now);  // NOLINT(concurrency-mt-unsafe)
    if (!localShared) return "";
    const std::tm local = *localShared;
    const std::tm* utc = std::gmtime(&now);  // NOLINT(concurrency-mt-unsafe)
    char text[48] = "";
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    if (!utc) return text;
    // The offset from UTC, worked out rather than asked of %z, which the Windows runtime
    // answers with the zone's name.
    const long long minutes = (SecondsOf(local) - SecondsOf(*utc)) / 60;
    // A zone is at most a day from UTC.
    const int whole = static_cast<int>((minutes < 0 ? -minutes : minutes) % (24LL * 60));
    char offset[16];
    std::snprintf(offset, sizeof offset, " %c%02d%02d", minutes < 0 ? '-' : '+', whole / 60,
                  whole % 60);
    return std::string(text) + offset;
}

std::string UtcTimestamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm* utc = std::gmtime(&now);  // NOLINT(concurrency-mt-unsafe)
    char text[32] = "";
    if (utc) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
    return text;
}
