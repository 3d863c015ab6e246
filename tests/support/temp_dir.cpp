// The file utilities and the shared folder, the same on both hosts.
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>

namespace testsupport {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string content;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
    return content;
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

SharedTempDir::SharedTempDir(const char* variable) : variable_(variable) {
    if (const char* parents = std::getenv(variable)) {
        path_ = parents;
        return;
    }
    own_.emplace();
    path_ = own_->path();
    env_.emplace(variable, path_.string());
}

}  // namespace testsupport
