#include "uninstall/launcher.h"

#include <cstdlib>
#include <ctime>

#include "platform/files.h"
#include "platform/format.h"
#include "platform/process.h"
#include "resources/store.h"
#include "window/message_box.h"

namespace {

constexpr UINT IDS_CONFIRM_UNINSTALL = 104;
constexpr int kNameDraws = 9000;
constexpr int kNumberRange = 15000;

char g_szConfirmText[500];
HINSTANCE g_hInstance = nullptr;

// _snprintf cuts silently; a result < 0 or == capacity means the name did not fit.
bool ComposeName(LPSTR buffer, int capacity, LPCSTR folder, int number, LPCSTR extension) {
    int length = _snprintf(buffer, static_cast<std::size_t>(capacity), "%s\\TEMP%x.%s", folder,
                           static_cast<unsigned>(number), extension);
    return length >= 0 && length < capacity;
}

LPCSTR PayloadFailureText(PayloadStatus status) {
    switch (status) {
        case PayloadStatus::NotFound:
            return "Resource not found";
        case PayloadStatus::LoadFailed:
            return "Can't load resource";
        case PayloadStatus::Empty:
            return "Resource is corrupt";
        case PayloadStatus::LockFailed:
            return "Can't get resource lock";
        case PayloadStatus::Found:
            break;
    }
    return nullptr;
}

}  // namespace

void ExitWithError(LPCSTR text) {
    MessageBoxA(nullptr, text, "Error", MB_ICONERROR | MB_OK);
    std::exit(1);
}

int PickTempFileName(LPCSTR extension, LPSTR buffer, int capacity) {
    char szTempPath[300];
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    if (capacity <= 0) return -1;
    buffer[0] = '\0';

    // A folder that cannot be had, or that leaves no room for the longest name, is
    // never used: the empty name is then refused by the creation that follows.
    DWORD length = GetTempPathA(sizeof szTempPath, szTempPath);
    if (length == 0 || length >= sizeof szTempPath ||
        !ComposeName(buffer, capacity, szTempPath, kNumberRange - 1, extension)) {
        buffer[0] = '\0';
        return -1;
    }

    for (int draw = 0; draw < kNameDraws; ++draw) {
        int number = std::rand() % kNumberRange;
        ComposeName(buffer, capacity, szTempPath, number, extension);
        if (!PathFileExistsA(buffer)) return 0;
    }
    return -1;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
    // A missing text leaves the question empty; the box and its answers still work.
    (void)LoadCatalogueString(hInstance, IDS_CONFIRM_UNINSTALL, g_szConfirmText,
                              sizeof g_szConfirmText);
    g_hInstance = hInstance;

    // Only Yes goes on: a box closed with Esc answers IDCANCEL, and an answer that is
    // not Yes must never start an uninstall.
    if (MessageBoxA(nullptr, g_szConfirmText, "Uninstalling Talmo", MB_ICONQUESTION | MB_YESNO) !=
        IDYES) {
        return 2;
    }

    // The result needs no check: the exclusive creation refuses a name that exists
    // and the empty name left when none could be composed.
    char szTempName[128];
    PickTempFileName("EXE", szTempName, sizeof szTempName);

    HANDLE hFile =
        CreateFileA(szTempName, GENERIC_READ | GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) ExitWithError("Can't create the uninstaller program");

    // From here on a failure leaves nothing behind in the temporary folder: the file
    // is closed (Windows deletes no open file) and removed before the box.
    auto failWith = [&](LPCSTR text) {
        CloseHandle(hFile);
        DeleteFileA(szTempName);
        ExitWithError(text);
    };

    Payload payload;
    PayloadStatus status = FindPayload(g_hInstance, "UNINSTALL", &payload);
    if (status != PayloadStatus::Found) failWith(PayloadFailureText(status));

    // Judged by the reported count alone, preset to all ones.
    DWORD dwWritten = 0xFFFFFFFFu;
    WriteFile(hFile, payload.data, payload.size, &dwWritten, nullptr);
    if (dwWritten != payload.size)
        failWith("Number of bytes written is not equal to the file size");
    CloseHandle(hFile);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(szTempName, szTempName, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, "C:\\", &startup, &process)) {
        // Nothing runs it: the written program is not left behind in the temporary folder.
        DeleteFileA(szTempName);
        ExitWithError("Unable to execute uninstaller program");
    }
    // The process and thread handles are released when the launcher ends.
    return 0;
}
