// The file pass measured two ways:
//   1. time: both components' passes over a fixture install against writing the same
//      bytes to the same files with plain open/write/close, as a ratio, for the
//      embedded payload set and for a set of the installed application's sizes;
//   2. memory: the peak resident size of a pass that writes one blob of growing
//      size, the blob mapped read-only from a file as the program's own blobs are.
// Run: build/bench/file_pass_bench [rounds]   (default 200)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "payload/file_refresh.h"
#include "platform/files.h"
#include "resources/catalogue_list.h"
#include "resources/store.h"
#include "resources/updatetalmo/module.h"
#include "updater/update_console_dlg.h"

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
        LoadCatalogueString(module, kind ? IDS_MANIFEST_MANAGER : IDS_MANIFEST_SYSTEM,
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
        ComposeComponentPath(row.kind, path, "", row.target.c_str());
        Payload payload;
        if (FindPayload(module, row.payload.c_str(), &payload) != PayloadStatus::Found) {
            std::fprintf(stderr, "no blob %s\n", row.payload.c_str());
            std::exit(1);
        }
        plain.push_back({HostPathFromWindows(path), payload});
        total += payload.size;
    }

    std::vector<double> passTimes, plainTimes;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        CUpdateConsoleDlg dlg;
        if (!dlg.RefreshComponentFiles(System) || !dlg.RefreshComponentFiles(Manager)) {
            std::fprintf(stderr, "the pass failed:\n%s\n", dlg.LogText().GetString());
            std::exit(1);
        }
        passTimes.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());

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
        plainTimes.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const double pass = Median(passTimes), write = Median(plainTimes);
    std::printf("%-22s %2zu files %9zu bytes  pass %9.1f us  plain write %9.1f us  ratio %.2f\n",
                label, plain.size(), total, pass, write, pass / write);
}

long MaxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// In a child process of its own: one row whose blob of `size` bytes is a read-only
// file mapping; prints the peak resident size before and after the pass.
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
        CUpdateConsoleDlg dlg;
        const long before = MaxRssKiB();
        if (!dlg.RefreshComponentFiles(System)) _exit(1);
        const long after = MaxRssKiB();
        const double payloadKiB = static_cast<double>(size) / 1024;
        std::printf(
            "payload %8.0f KiB  peak RSS before %7ld KiB  after %7ld KiB  "
            "growth %7ld KiB = %.2f x payload\n",
            payloadKiB, before, after, after - before, (after - before) / payloadKiB);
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

    std::printf("\nPeak memory of one pass against its payload size:\n");
    for (std::size_t mib : {4, 32, 128}) MeasurePeak(prefix, mib << 20);

    std::error_code ignored;
    fs::remove_all(prefix, ignored);
    return 0;
}
