// The file pass measured two ways:
//   1. time: both components' passes over a fixture install against the floor of the
//      same durable work done by hand (for each file: the same bytes written to a new
//      file, fsync, rename over the target), as a ratio, and against the old way
//      (open the target, truncate, write, close: no flush, not safe), for the embedded
//      payload set and for a set of the installed application's sizes;
//   2. memory: the private (anonymous) memory that a pass writing one blob of growing
//      size adds at its peak, the blob mapped read-only from a file as the program's
//      own blobs are (their clean pages are not the pass's cost).
// Run: build-release/bench/file_pass_bench [rounds]   (default 200)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/file_refresh.h"
#include "log/progress_log.h"
#include "log/stop_request.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "resources/catalogue_list.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "resources/updatetalmo/resource.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Row {
    ComponentKind kind;
    std::string target;
    std::string payload;
};

std::vector<Row> ManifestRows(HINSTANCE module) {
    std::vector<Row> rows;
    for (ComponentKind kind : {System, Manager}) {
        std::vector<char> buffer(kManifestBufferSize, '\0');
        // The built program's own manifests: present, and judged by the rows read.
        (void)LoadCatalogueString(module, kind ? IDS_MANIFEST_MANAGER : IDS_MANIFEST_SYSTEM,
                                  buffer.data(), static_cast<int>(buffer.size()));
        CatalogueListReader reader(buffer.data(), buffer.size());
        const char* target;
        const char* payload;
        while (reader.Next(&target, &payload)) rows.push_back({kind, target, payload});
    }
    return rows;
}

void MakeInstall(const fs::path& prefix) {
    const fs::path root = prefix / "drive_c/Program Files/VORNTALMO";
    fs::create_directories(root / "TALMO System/images");
    fs::create_directories(root / "TALMO Manager/images");
    fs::create_directories(root / "Reports");
}

double Micros(Clock::duration elapsed) {
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times both passes against plain writes of the same bytes, alternating, and
// prints the medians and their ratio.
void TimePasses(const char* label, HINSTANCE module, int rounds) {
    AfxSetResourceHandle(module);
    struct Plain {
        std::string host;
        Payload payload;
    };
    std::vector<Plain> plain;
    std::size_t total = 0;
    for (const Row& row : ManifestRows(module)) {
        char path[kPathBufferSize];
        // The manifests' targets fit, as the file pass itself checks.
        (void)ComposeComponentPath(row.kind, path, "", row.target.c_str());
        Payload payload;
        if (FindPayload(module, row.payload.c_str(), &payload) != PayloadStatus::Found) {
            std::fprintf(stderr, "no blob %s\n", row.payload.c_str());
            std::exit(1);
        }
        plain.push_back({HostPathFromWindows(path), payload});
        total += payload.size;
    }

    std::vector<double> passTimes, floorTimes, folderTimes, inPlaceTimes;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        ProgressLog log;
        const StopRequest stop{};
        if (!RefreshComponentFiles({log, stop}, System) ||
            !RefreshComponentFiles({log, stop}, Manager)) {
            std::fprintf(stderr, "the pass failed:\n%s\n", log.Text().c_str());
            std::exit(1);
        }
        passTimes.push_back(Micros(Clock::now() - start));

        start = Clock::now();
        for (const Plain& p : plain) {
            const std::string fresh = p.host + ".floor";
            const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 ||
                write(fd, p.payload.data, p.payload.size) != static_cast<ssize_t>(p.payload.size) ||
                fsync(fd) != 0 || close(fd) != 0 || rename(fresh.c_str(), p.host.c_str()) != 0) {
                std::perror(p.host.c_str());
                std::exit(1);
            }
        }
        floorTimes.push_back(Micros(Clock::now() - start));

        // The floor again with each rename itself made durable, as the pass does.
        start = Clock::now();
        for (const Plain& p : plain) {
            const std::string fresh = p.host + ".floor";
            const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            const int folder = open(fs::path(p.host).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || folder < 0 ||
                write(fd, p.payload.data, p.payload.size) != static_cast<ssize_t>(p.payload.size) ||
                fsync(fd) != 0 || close(fd) != 0 || rename(fresh.c_str(), p.host.c_str()) != 0 ||
                fsync(folder) != 0 || close(folder) != 0) {
                std::perror(p.host.c_str());
                std::exit(1);
            }
        }
        folderTimes.push_back(Micros(Clock::now() - start));

        start = Clock::now();
        for (const Plain& p : plain) {
            const int fd = open(p.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0 ||
                write(fd, p.payload.data, p.payload.size) != static_cast<ssize_t>(p.payload.size) ||
                close(fd) != 0) {
                std::perror(p.host.c_str());
                std::exit(1);
            }
        }
        inPlaceTimes.push_back(Micros(Clock::now() - start));
    }
    const double pass = Median(passTimes), floor = Median(floorTimes), folder = Median(folderTimes),
                 inPlace = Median(inPlaceTimes);
    std::printf("%s: %zu files, %zu bytes\n", label, plain.size(), total);
    std::printf("  pass                           %9.1f us\n", pass);
    std::printf("  floor: new file, fsync, rename %9.1f us  pass/floor %.2f\n", floor,
                pass / floor);
    std::printf("  floor + folder fsync           %9.1f us  pass/floor %.2f\n", folder,
                pass / folder);
    std::printf("  old in-place write (unsafe)    %9.1f us  pass/old   %.2f\n", inPlace,
                pass / inPlace);
}

// The program's private memory now: anonymous resident pages, in KiB.
long AnonymousKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "RssAnon: %ld kB", &kib) == 1) break;
    }
    if (status) std::fclose(status);
    return kib;
}

// In a child process of its own: one row whose blob of `size` bytes is a read-only
// file mapping; a second thread samples the anonymous memory while the pass runs and
// the peak above the level before it is printed.
void MeasurePeak(const fs::path& prefix, std::size_t size) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const fs::path blobFile = prefix / "blob.bin";
        {
            std::vector<char> chunk(1 << 20);
            for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
            FILE* out = std::fopen(blobFile.c_str(), "wb");
            for (std::size_t left = size; left > 0;) {
                const std::size_t n = std::min(left, chunk.size());
                std::fwrite(chunk.data(), 1, n, out);
                left -= n;
            }
            std::fclose(out);
        }
        const int fd = open(blobFile.c_str(), O_RDONLY);
        void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (bytes == MAP_FAILED) _exit(1);
        ResourceModule module(
            {{108, std::string_view("big.bin\0BIG", 11)}},
            {{"BIG", "CUSTOM", static_cast<const BYTE*>(bytes), static_cast<DWORD>(size)}});
        AfxSetResourceHandle(&module);
        ProgressLog log;
        const StopRequest stop{};

        std::atomic<bool> done{false};
        std::atomic<long> peak{0};
        const long before = AnonymousKiB();
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak.load(), AnonymousKiB());
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const bool refreshed = RefreshComponentFiles({log, stop}, System);
        done = true;
        sampler.join();
        if (!refreshed) _exit(1);
        const double payloadKiB = static_cast<double>(size) / 1024;
        std::printf(
            "payload %8.0f KiB  anonymous before %6ld KiB  peak %6ld KiB  "
            "growth %6ld KiB = %.4f x payload\n",
            payloadKiB, before, peak.load(), peak - before,
            static_cast<double>(peak - before) / payloadKiB);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "measurement failed\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::string pattern = (fs::temp_directory_path() / "talmo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path prefix = pattern;
    setenv("WINEPREFIX", prefix.c_str(), 1);
    MakeInstall(prefix);

    std::printf("Time (median of %d rounds; both passes, 22 files):\n", rounds);
    ResourceModule& embedded = UpdateTalmoResources();
    TimePasses("embedded payload set", &embedded, rounds);

    // The same manifests with blobs of the installed application's sizes.
    const std::vector<std::pair<const char*, std::size_t>> sizes = {
        {"TALMOMANAGER", 204},  {"MSPLASH", 43797},   {"TALMOADMIN", 97761}, {"CALENDAR", 365739},
        {"JDOM", 136741},       {"COMPLY", 73728},    {"EFFORT", 215552},    {"DETAIL", 153088},
        {"SYS_SUM", 113664},    {"OPENQ", 170496},    {"SYS_ID", 143360},    {"TALMOSYSTEM", 138},
        {"SSPLASH", 43492},     {"TALMO", 225992},    {"SFC", 462481},       {"SYMBEANS", 560546},
        {"XERCESIMPL", 735177}, {"XMLAPI", 73808},    {"SYS_IDS", 143360},   {"LICENSE", 590},
        {"UNINSTALL", 286720},  {"DBMANAGER", 241664}};
    std::vector<std::string> storage;
    storage.reserve(sizes.size());
    std::vector<ResourceBlob> blobs;
    for (const auto& [name, size] : sizes) {
        storage.emplace_back(size, '\0');
        for (std::size_t i = 0; i < size; ++i) storage.back()[i] = static_cast<char>(i * 7 + size);
        blobs.push_back({name, "CUSTOM", reinterpret_cast<const BYTE*>(storage.back().data()),
                         static_cast<DWORD>(size)});
    }
    char manager[kManifestBufferSize] = {}, system[kManifestBufferSize] = {};
    const int managerLength =
        LoadCatalogueString(&embedded, IDS_MANIFEST_MANAGER, manager, sizeof manager);
    const int systemLength =
        LoadCatalogueString(&embedded, IDS_MANIFEST_SYSTEM, system, sizeof system);
    ResourceModule fullSized({{IDS_MANIFEST_MANAGER, std::string_view(manager, managerLength)},
                              {IDS_MANIFEST_SYSTEM, std::string_view(system, systemLength)}},
                             blobs);
    TimePasses("installed sizes", &fullSized, rounds);

    std::printf("\nPrivate memory added by one pass at its peak, against its payload size:\n");
    for (std::size_t mib : {4, 32, 128}) MeasurePeak(prefix, mib << 20);

    std::error_code ignored;
    fs::remove_all(prefix, ignored);
    return 0;
}
