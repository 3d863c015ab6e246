// Stands in for the uninstaller in the launcher's tests: records how it was started
// (argument count, argv[0], current folder, whether it leads its own session) in
// the file that TALMO_PROBE_OUT names.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* out = std::getenv("TALMO_PROBE_OUT");
    if (!out) return 3;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 4;
    std::FILE* file = std::fopen(out, "w");
    if (!file) return 5;
    std::fprintf(file, "%d\n%s\n%s\n%d\n", argc, argv[0], cwd, getsid(0) == getpid() ? 1 : 0);
    return std::fclose(file) == 0 ? 0 : 6;
}
