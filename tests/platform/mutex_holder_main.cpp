// Windows only: the second process of the named-mutex tests. Opens the mutex named by
// its last argument (with the update guard's CreateAdminMutexA after --guard, else with
// CreateMutexA), writes "<1 if it got a handle> <GetLastError()>" on its standard output
// and keeps the handle until it is ended.
#include "platform/sync.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool guard = argc == 3 && std::strcmp(argv[1], "--guard") == 0;
    if (argc != 2 && !guard) return 2;
    HANDLE mutex = guard ? CreateAdminMutexA(argv[2]) : CreateMutexA(nullptr, FALSE, argv[1]);
    const DWORD error = GetLastError();
    std::printf("%d %lu\n", mutex != nullptr ? 1 : 0, static_cast<unsigned long>(error));
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
