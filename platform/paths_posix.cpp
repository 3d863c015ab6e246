// POSIX implementation of platform/paths.h: Windows paths mapped as Wine lays a drive
// out.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace {

std::string WinePrefix() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) return prefix;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/";
    }
    return std::string(home) + "/.wine";
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits the path into its steps and resolves '.' and '..' lexically. A rooted
// path never climbs above its root; a relative one keeps leading '..' steps.
std::vector<std::string_view> ResolveSteps(std::string_view rest, bool rooted) {
    std::vector<std::string_view> steps;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i])) ++i;
        std::size_t start = i;
        while (i < rest.size() && !IsSeparator(rest[i])) ++i;
        std::string_view step = rest.substr(start, i - start);
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            if (!steps.empty() && steps.back() != "..") {
                steps.pop_back();
            } else if (!rooted) {
                steps.push_back(step);
            }
            continue;
        }
        steps.push_back(step);
    }
    return steps;
}

}  // namespace

std::string WinePrefixFolder() { return WinePrefix(); }

std::string HostPathFromWindows(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);

    std::string root;
    bool rooted = true;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
        root = WinePrefix() +
               (drive == 'c' ? std::string("/drive_c") : std::string("/dosdevices/") + drive + ":");
        path.remove_prefix(2);
    } else if (!path.empty() && IsSeparator(path.front())) {
        // Rooted on the current drive, which for these programs is always C:.
        root = WinePrefix() + "/drive_c";
    } else {
        rooted = false;
    }

    std::string host = root;
    for (std::string_view step : ResolveSteps(path, rooted)) {
        if (!host.empty()) host += '/';
        host += step;
    }
    if (host.empty()) host = rooted ? "/" : ".";
    return host;
}
