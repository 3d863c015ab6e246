// A program that holds a file open as a running program holds its own files (Talmo's
// client its jars): by default read access, sharing read and write but not delete, so
// that no other program can replace or rename the file meanwhile; or with the access
// and sharing given, each as letters: r read, w write, d delete ("rd" and "rwd": delete
// access, and every sharing). It says "held" on standard output once it holds the file,
// and lets go when its standard input ends.
//
//   file_holder <file> [<access> <sharing>]
//                           exit status 0 after letting go, 1 when it cannot open it
#include <windows.h>

#include <cstdio>

namespace {

// The access or sharing bits that the letters name; false for any other letter.
bool Bits(const char* letters, DWORD read, DWORD write, DWORD del, DWORD* bits) {
    *bits = 0;
    for (const char* c = letters; *c; ++c) {
        if (*c == 'r') {
            *bits |= read;
        } else if (*c == 'w') {
            *bits |= write;
        } else if (*c == 'd') {
            *bits |= del;
        } else if (*c != '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    DWORD access = GENERIC_READ;
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if ((argc != 2 && argc != 4) ||
        (argc == 4 &&
         (!Bits(argv[2], GENERIC_READ, GENERIC_WRITE, DELETE, &access) ||
          !Bits(argv[3], FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE, &sharing)))) {
        std::fprintf(stderr, "usage: file_holder <file> [<access> <sharing>]\n");
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], access, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "file_holder: cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char c = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got > 0) {
    }
    CloseHandle(file);
    return 0;
}
