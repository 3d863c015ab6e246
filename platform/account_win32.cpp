// Windows implementation of platform/account.h: a program works with the rights it was
// started with, and there is no other account to take on.
#include "platform/account.h"

BOOL FindInstallationAccount(const std::vector<std::string>&, DWORD*) { return FALSE; }

BOOL BecomeAccount(DWORD, std::string* why) {
    if (why) *why = "not supported";
    return FALSE;
}
