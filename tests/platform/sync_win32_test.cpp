// Windows only: the update guard of CreateAdminMutexA, which only administrators and
// SYSTEM can take. Windows keeps it in a private namespace bounded to the Administrators
// group. Wine has no private namespaces: there it is the Global mutex of its name with
// an access list for Administrators and SYSTEM, which a program without the group could
// still create first, but all the programs of a Wine prefix are one Unix account's.
// The tests that tell the two apart ask kernel32 which of them it is.
#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <set>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "tests/platform/named_mutex.h"
#include "tests/support/standard_user.h"

namespace {

using testsupport::ExpectAnswer;
using testsupport::kMutexName;
using testsupport::MutexAnswer;
using testsupport::MutexHolder;
using testsupport::NamedMutex;
using testsupport::SystemHasPrivateNamespaces;
using testsupport::Taking;

TEST_F(NamedMutex, TheGuardIsHeldOnceAndGoesWithItsHolders) {
    {
        MutexHolder first(kMutexName, Taking::kAdminGuard);
        ExpectAnswer(first.answer(), true, ERROR_SUCCESS);
        MutexHolder second(kMutexName, Taking::kAdminGuard);
        ExpectAnswer(second.answer(), true, ERROR_ALREADY_EXISTS);

        HANDLE probe = OpenAdminMutexA(SYNCHRONIZE, kMutexName);
        EXPECT_NE(probe, nullptr) << GetLastError();
        if (probe) CloseHandle(probe);
    }

    // Both holders killed: nobody holds it, and the next one to take it makes it anew.
    EXPECT_EQ(OpenAdminMutexA(SYNCHRONIZE, kMutexName), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE mine = CreateAdminMutexA(kMutexName);
    ASSERT_NE(mine, nullptr) << GetLastError();
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    ExpectAnswer(MutexHolder(kMutexName, Taking::kAdminGuard).answer(), true, ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(mine));
}

// The access list of a kernel object: each entry's type, trustee and rights.
struct Entry {
    BYTE type;
    std::string trustee;
    ACCESS_MASK rights;
};

std::vector<Entry> AccessList(HANDLE object) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<Entry> entries;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        ADD_FAILURE() << "no access list";
        return entries;
    }
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        LPSTR sid = nullptr;
        std::string trustee = "?";
        if (ConvertSidToStringSidA(&ace->SidStart, &sid)) {
            trustee = sid;
            LocalFree(sid);
        }
        entries.push_back({ace->Header.AceType, trustee, ace->Mask});
    }
    LocalFree(descriptor);
    return entries;
}

// Where the guard lives decides who can get in first: a Global mutex of the same name,
// which any account may create, is the guard only where the system has no private
// namespaces. Either way the guard admits Administrators and SYSTEM, nobody else.
TEST_F(NamedMutex, TheGuardLivesWhereOnlyAdministratorsAndSystemGetIn) {
    HANDLE guard = CreateAdminMutexA(kMutexName);
    ASSERT_NE(guard, nullptr) << GetLastError();
    HANDLE plain = CreateMutexA(nullptr, FALSE, kMutexName);
    const DWORD plainAnswer = GetLastError();
    ASSERT_NE(plain, nullptr) << plainAnswer;
    if (SystemHasPrivateNamespaces()) {
        EXPECT_EQ(MutexLocation(kMutexName),
                  "Talmo\\Test (private namespace of the Administrators group)");
        EXPECT_EQ(plainAnswer, ERROR_SUCCESS) << "the Global mutex is another one";
    } else {
        EXPECT_EQ(MutexLocation(kMutexName), kMutexName);
        EXPECT_EQ(plainAnswer, ERROR_ALREADY_EXISTS) << "the Global mutex is the guard";
    }

    std::set<std::string> trustees;
    for (const Entry& entry : AccessList(guard)) {
        EXPECT_EQ(entry.type, ACCESS_ALLOWED_ACE_TYPE) << entry.trustee;
        // Windows keeps the rights as the mutex's own; Wine as they were given.
        EXPECT_TRUE(entry.rights == GENERIC_ALL ||
                    (entry.rights & MUTEX_ALL_ACCESS) == MUTEX_ALL_ACCESS)
            << entry.trustee << ": " << std::hex << entry.rights;
        trustees.insert(entry.trustee);
    }
    EXPECT_EQ(trustees, (std::set<std::string>{"S-1-5-18", "S-1-5-32-544"}));
    CloseHandle(plain);
    CloseHandle(guard);
}

// A standard user's program cannot take the guard that an administrator's update holds:
// it is refused (not told that another update runs). With nobody holding it, Windows
// refuses it as well, since only an administrator or SYSTEM can make the namespace;
// Wine's Global mutex lets it in.
TEST_F(NamedMutex, AStandardUsersProgramCannotTakeTheGuard) {
    HANDLE token = testsupport::StandardUserToken();
    ASSERT_NE(token, nullptr);
    {
        HANDLE guard = CreateAdminMutexA(kMutexName);
        ASSERT_NE(guard, nullptr) << GetLastError();
        ExpectAnswer(MutexHolder(kMutexName, Taking::kAdminGuard, token).answer(), false,
                     ERROR_ACCESS_DENIED);
        EXPECT_TRUE(CloseHandle(guard));
    }
    const MutexAnswer free = SystemHasPrivateNamespaces() ? MutexAnswer{false, ERROR_ACCESS_DENIED}
                                                          : MutexAnswer{true, ERROR_SUCCESS};
    ExpectAnswer(MutexHolder(kMutexName, Taking::kAdminGuard, token).answer(), free.handle,
                 free.error);
    CloseHandle(token);
}

// Only a name of the guard's form is taken: "Global\<namespace>.<name>".
TEST_F(NamedMutex, TheGuardsNameHasANamespaceAndAName) {
    for (const char* name : {"Talmo.Test", "Local\\Talmo.Test", "Global\\TalmoTest",
                             "Global\\.Test", "Global\\Talmo.", "Global\\Talmo\\x.Test"}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateAdminMutexA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << name;
        EXPECT_EQ(OpenAdminMutexA(SYNCHRONIZE, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << name;
    }
}

}  // namespace
