// Windows implementation of platform/account.h: a program works with the rights it was
// started with, and there is no other account to take on.
#include "platform/account.h"

#include <lmcons.h>

BOOL FindInstallationAccount(const std::vector<std::string>&, DWORD*) { return FALSE; }

BOOL BecomeAccount(DWORD, std::string* why) {
    if (why) *why = "not supported";
    return FALSE;
}

std::string AccountName() {
    char name[UNLEN + 1] = {};
    DWORD size = sizeof name;
    return ::GetUserNameA(name, &size) ? name : "";
}

std::string MachineName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return ::GetComputerNameA(name, &size) ? name : "";
}
