// Windows only: the second process of the named-mutex tests. Opens the mutex named by
// its argument, writes "<1 if it got a handle> <GetLastError()>" on its standard output
// and keeps the handle until it is ended.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[1]);
    const DWORD error = GetLastError();
    std::printf("%d %lu\n", mutex != nullptr ? 1 : 0, static_cast<unsigned long>(error));
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
