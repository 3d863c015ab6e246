// Stands in for the uninstaller in the launcher's tests: records how it was started in
// the file that TALMO_PROBE_OUT names, one line each: the argument count, argv[0], the
// current folder, and on Linux whether it leads its own session ("1" or "0"), on
// Windows its command line as given. The file appears whole (written under another
// name, then renamed), so a test that sees it can read it.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("TALMO_PROBE_OUT");
    if (!out) return 3;
    char cwd[4096];
#ifdef _WIN32
    if (GetCurrentDirectoryA(sizeof cwd, cwd) == 0) return 4;
    const std::string last = GetCommandLineA();
#else
    if (!getcwd(cwd, sizeof cwd)) return 4;
    const std::string last = getsid(0) == getpid() ? "1" : "0";
#endif
    const std::string part = std::string(out) + ".part";
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) return 5;
    std::fprintf(file, "%d\n%s\n%s\n%s\n", argc, argv[0], cwd, last.c_str());
    if (std::fclose(file) != 0) return 6;
    return std::rename(part.c_str(), out) == 0 ? 0 : 7;
}
