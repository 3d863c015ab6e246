// Windows implementation of platform/termination.h: a console control handler.
#include "platform/win32.h"

#include <memory>
#include <mutex>
#include <set>

#include "platform/termination.h"

struct TerminationRequests::Watch {
    std::function<void(const char*)> request;
    std::set<DWORD> seen;  // guarded by g_lock
};

namespace {

std::mutex g_lock;
std::shared_ptr<TerminationRequests::Watch> g_watch;  // guarded by g_lock

const char* RequestName(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
            return "Ctrl+C";
        case CTRL_BREAK_EVENT:
            return "Ctrl+Break";
        case CTRL_CLOSE_EVENT:
            return "the console being closed";
        default:
            return nullptr;
    }
}

// Called by the system on a thread of its own for each event.
BOOL WINAPI OnControl(DWORD type) {
    const char* name = RequestName(type);
    if (!name) return FALSE;
    std::shared_ptr<TerminationRequests::Watch> watch;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        watch = g_watch;
        // A second request of a kind gets the system's own handling: the program ends.
        if (!watch || !watch->seen.insert(type).second) return FALSE;
    }
    watch->request(name);
    // The system ends the program once this returns from a close: it goes on to its
    // own end meanwhile, for as long as the system lets it.
    if (type == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

// The handler's watch is shared with the system's threads, which may still hold it as
// the object goes: watch_ stays empty here.
TerminationRequests::TerminationRequests(std::function<void(const char* name)> request) {
    auto shared = std::make_shared<Watch>();
    shared->request = std::move(request);
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        g_watch = shared;
    }
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

TerminationRequests::~TerminationRequests() {
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    const std::lock_guard<std::mutex> lock(g_lock);
    g_watch.reset();
}
