#include "tests/support/standard_user.h"

#include <gtest/gtest.h>

namespace testsupport {

HANDLE StandardUserToken() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) {
        ADD_FAILURE() << "no token of this process: " << GetLastError();
        return nullptr;
    }
    BYTE admins[SECURITY_MAX_SID_SIZE], medium[SECURITY_MAX_SID_SIZE];
    DWORD adminsSize = sizeof admins, mediumSize = sizeof medium;
    HANDLE restricted = nullptr;
    SID_AND_ATTRIBUTES denyOnly{admins, 0};
    const bool made =
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize) &&
        CreateWellKnownSid(WinMediumLabelSid, nullptr, medium, &mediumSize) &&
        CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 1, &denyOnly, 0, nullptr, 0, nullptr,
                              &restricted);
    CloseHandle(own);
    if (!made) {
        ADD_FAILURE() << "no restricted token: " << GetLastError();
        return nullptr;
    }
    TOKEN_MANDATORY_LABEL label{{medium, SE_GROUP_INTEGRITY}};
    if (!SetTokenInformation(restricted, TokenIntegrityLevel, &label,
                             sizeof label + GetLengthSid(medium))) {
        ADD_FAILURE() << "no medium integrity: " << GetLastError();
        CloseHandle(restricted);
        return nullptr;
    }
    return restricted;
}

bool SystemHasPrivateNamespaces() {
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreatePrivateNamespaceA") != nullptr;
}

}  // namespace testsupport
