// Start-up time of the update console against a bare Qt dialog of the same size:
// from the moment a program is started until the X server maps its window. The
// bench watches the root window for mapped top-level windows (SubstructureNotify)
// and takes the first one whose _NET_WM_PID is the started program's; it then ends
// the program. The two programs start in turns, after one unmeasured start each, so
// that both see the same warm caches and the same machine load; the result is the
// ratio of the medians. Needs an X server without a window manager, for example:
//
//   xvfb-run -a build-release/bench/startup_bench
//       build-release/bin/UpdateTalmo build-release/bench/bare_dialog [runs]
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Display {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t pidAtom = 0;
};

struct Shown {
    double ms = 0;
    int width = 0;
    int height = 0;
};

std::optional<Display> OpenDisplay() {
    Display d;
    d.conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(d.conn)) return std::nullopt;
    d.root = xcb_setup_roots_iterator(xcb_get_setup(d.conn)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(d.conn, d.root, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(d.conn, xcb_intern_atom(d.conn, 0, sizeof name - 1, name), nullptr);
    if (atom == nullptr) return std::nullopt;
    d.pidAtom = atom->atom;
    free(atom);
    xcb_flush(d.conn);
    return d;
}

pid_t WindowPid(const Display& d, xcb_window_t window) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        d.conn, xcb_get_property(d.conn, 0, window, d.pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    pid_t pid = 0;
    if (reply != nullptr && xcb_get_property_value_length(reply) == 4)
        pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
    free(reply);
    return pid;
}

void Drain(const Display& d) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(d.conn)) free(event);
}

// Starts the program and waits until its window is mapped; ends the program after.
std::optional<Shown> TimeToShown(const Display& d, const std::vector<std::string>& args) {
    Drain(d);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "startup_bench: cannot start %s\n", argv[0]);
        return std::nullopt;
    }
    std::optional<Shown> shown;
    const Clock::time_point deadline = start + std::chrono::seconds(20);
    pollfd fd{xcb_get_file_descriptor(d.conn), POLLIN, 0};
    while (!shown && Clock::now() < deadline) {
        poll(&fd, 1, 50);
        while (xcb_generic_event_t* event = xcb_poll_for_event(d.conn)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && !shown) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                const Clock::time_point mapped = Clock::now();
                if (WindowPid(d, map->window) == pid) {
                    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
                        d.conn, xcb_get_geometry(d.conn, map->window), nullptr);
                    shown = Shown{std::chrono::duration<double, std::milli>(mapped - start).count(),
                                  geometry ? geometry->width : 0, geometry ? geometry->height : 0};
                    free(geometry);
                }
            }
            free(event);
        }
        int status = 0;
        if (!shown && waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "startup_bench: %s ended before showing a window\n", argv[0]);
            return std::nullopt;
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!shown) std::fprintf(stderr, "startup_bench: %s showed no window\n", argv[0]);
    return shown;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
    if (argc < 3 || runs <= 0) {
        std::fprintf(stderr,
                     "usage: startup_bench <UpdateTalmo> <bare_dialog> [runs, at least 1]\n");
        return 2;
    }
    std::optional<Display> display = OpenDisplay();
    if (!display) {
        std::fprintf(stderr, "startup_bench: no X server (run it under xvfb-run -a)\n");
        return 1;
    }

    // A Talmo installation with both components, as on a workstation.
    char folder[] = "/tmp/startup_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const fs::path talmo = fs::path(folder) / "drive_c/Program Files/VORNTALMO";
    fs::create_directories(talmo / "TALMO System");
    fs::create_directories(talmo / "TALMO Manager");
    std::ofstream(talmo / "TALMO Manager/admin.conf") << "qor.data.connstring=jdbc:odbc:TALMO\r\n";
    setenv("WINEPREFIX", folder, 1);
    setenv("XDG_RUNTIME_DIR", folder, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    int status = 1;
    std::optional<Shown> console = TimeToShown(*display, {argv[1]});
    if (console) {
        const std::vector<std::string> bare = {argv[2], std::to_string(console->width),
                                               std::to_string(console->height)};
        std::vector<double> consoleMs, bareMs;
        bool ok = TimeToShown(*display, bare).has_value();
        for (int i = 0; ok && i < runs; ++i) {
            const std::optional<Shown> a = TimeToShown(*display, {argv[1]});
            const std::optional<Shown> b = TimeToShown(*display, bare);
            ok = a && b;
            if (ok) {
                consoleMs.push_back(a->ms);
                bareMs.push_back(b->ms);
            }
        }
        if (ok) {
            const auto [cMin, cMax] = std::minmax_element(consoleMs.begin(), consoleMs.end());
            const auto [bMin, bMax] = std::minmax_element(bareMs.begin(), bareMs.end());
            std::printf("window %dx%d, %d starts each\n", console->width, console->height, runs);
            std::printf("%-14s %10s %10s %10s\n", "", "median ms", "min ms", "max ms");
            std::printf("%-14s %10.1f %10.1f %10.1f\n", "update console", Median(consoleMs), *cMin,
                        *cMax);
            std::printf("%-14s %10.1f %10.1f %10.1f\n", "bare dialog", Median(bareMs), *bMin,
                        *bMax);
            std::printf("ratio (median console / median bare): %.2f\n",
                        Median(consoleMs) / Median(bareMs));
            status = 0;
        }
    }
    fs::remove_all(folder);
    xcb_disconnect(display->conn);
    return status;
}
