// Windows only: the update guard's private namespace, on a kernel32 of this test's own.
// Wine has no private namespaces, so its guard is the Global mutex (sync_win32_test.cpp);
// here the namespace calls that the guard looks up in kernel32 are answered by a table
// of namespaces in this process, kept as Windows documents them: a namespace is its name
// and its boundary, only a caller within the boundary makes one, only a caller that its
// security descriptor admits opens one. A mutex in a namespace is a real mutex of a
// Global name of the table's own, so that a second take finds it.
#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "tests/support/import_patch.h"

namespace {

// Who calls: an elevated administrator or SYSTEM, or a standard user.
enum class Caller { kAdministrator, kStandardUser };

struct Boundary {
    std::string name;
    std::vector<std::string> sids;
    std::string label;
};

struct Namespace {
    std::string name;
    std::vector<std::string> sids;
    std::string label;
    std::string descriptor;  // its access list, in SDDL
};

struct Kernel {
    Caller caller = Caller::kAdministrator;
    std::vector<Namespace> spaces;
    std::vector<std::string> calls;    // "create <name>", "open <name>"
    std::map<std::string, int> taken;  // namespace name to its index, once made or opened
    int boundariesAlive = 0;
    bool collisionFirst = false;          // a create finds the name taken before the boundary
    bool stubs = false;                   // the namespace calls answer as stubs do
    bool noLabelCall = false;             // kernel32 lacks AddIntegrityLabelToBoundaryDescriptor
    bool goneOnOpen = false;              // the next open finds the namespace gone
    bool mutexPathNotFound = false;       // the next CreateMutexA finds no such path
    std::vector<std::string> mutexNames;  // the names the guard gave CreateMutexA
    std::vector<std::string> mutexDescriptors;
};
Kernel g_kernel;

std::string SidText(PSID sid) {
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string result = text;
    LocalFree(text);
    return result;
}

std::string AccessListOf(const SECURITY_ATTRIBUTES* attributes) {
    if (!attributes || !attributes->lpSecurityDescriptor) return "(default)";
    LPSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
            attributes->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
            nullptr))
        return "?";
    std::string result = text;
    LocalFree(text);
    return result;
}

bool Within(const Boundary& boundary) {
    // An administrator's elevated token has the group at high integrity; a standard
    // user's has neither the group nor high integrity.
    if (g_kernel.caller == Caller::kStandardUser) return boundary.sids.empty();
    for (const std::string& sid : boundary.sids)
        if (sid != "S-1-5-32-544") return false;
    return true;
}

bool Admits(const Namespace& space) {
    const std::string who = g_kernel.caller == Caller::kAdministrator ? ";;;BA)" : ";;;WD)";
    return space.descriptor.find(who) != std::string::npos;
}

Namespace* Find(const Boundary& boundary, const char* name) {
    for (Namespace& space : g_kernel.spaces)
        if (space.name == name && space.sids == boundary.sids && space.label == boundary.label)
            return &space;
    return nullptr;
}

HANDLE SpaceHandle(const Namespace& space) {
    return reinterpret_cast<HANDLE>(
        static_cast<std::intptr_t>(0x7000 + (&space - g_kernel.spaces.data())));
}

HANDLE WINAPI FakeCreateBoundary(LPCSTR name, ULONG) {
    if (g_kernel.stubs) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    ++g_kernel.boundariesAlive;
    return new Boundary{name, {}, ""};
}

BOOL WINAPI FakeAddSid(HANDLE* boundary, PSID sid) {
    static_cast<Boundary*>(*boundary)->sids.push_back(SidText(sid));
    return TRUE;
}

BOOL WINAPI FakeAddLabel(HANDLE* boundary, PSID label) {
    static_cast<Boundary*>(*boundary)->label = SidText(label);
    return TRUE;
}

VOID WINAPI FakeDeleteBoundary(HANDLE boundary) {
    --g_kernel.boundariesAlive;
    delete static_cast<Boundary*>(boundary);
}

HANDLE WINAPI FakeCreateNamespace(LPSECURITY_ATTRIBUTES attributes, LPVOID boundaryHandle,
                                  LPCSTR name) {
    const Boundary& boundary = *static_cast<Boundary*>(boundaryHandle);
    g_kernel.calls.push_back(std::string("create ") + name);
    const bool exists = Find(boundary, name) != nullptr;
    if (!Within(boundary) && !(exists && g_kernel.collisionFirst)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (exists) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
    }
    g_kernel.spaces.push_back({name, boundary.sids, boundary.label, AccessListOf(attributes)});
    g_kernel.taken[name] = static_cast<int>(g_kernel.spaces.size() - 1);
    return SpaceHandle(g_kernel.spaces.back());
}

HANDLE WINAPI FakeOpenNamespace(LPVOID boundaryHandle, LPCSTR name) {
    const Boundary& boundary = *static_cast<Boundary*>(boundaryHandle);
    g_kernel.calls.push_back(std::string("open ") + name);
    Namespace* space = Find(boundary, name);
    if (space && g_kernel.goneOnOpen) {
        g_kernel.goneOnOpen = false;
        space->name = "(gone)";
        space = nullptr;
    }
    if (!space) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!Admits(*space)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    g_kernel.taken[name] = static_cast<int>(space - g_kernel.spaces.data());
    return SpaceHandle(*space);
}

// "<namespace>\<name>" in a namespace this process holds: the real mutex that stands
// for it. Other names are left as they are; a namespace not held is no path.
bool RealName(const std::string& name, std::string* real) {
    const std::size_t slash = name.find('\\');
    if (slash == std::string::npos || name.starts_with("Global\\") || name.starts_with("Local\\")) {
        *real = name;
        return true;
    }
    const auto taken = g_kernel.taken.find(name.substr(0, slash));
    if (taken == g_kernel.taken.end()) return false;
    *real = "Global\\TalmoFakeNamespace" + std::to_string(taken->second) + "." +
            std::to_string(GetCurrentProcessId()) + "." + name.substr(slash + 1);
    return true;
}

testsupport::ImportPatch* g_createMutexPatch = nullptr;
testsupport::ImportPatch* g_openMutexPatch = nullptr;
testsupport::ImportPatch* g_getProcAddressPatch = nullptr;

HANDLE WINAPI FakeCreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL owner, LPCSTR name) {
    g_kernel.mutexNames.push_back(name ? name : "");
    g_kernel.mutexDescriptors.push_back(AccessListOf(attributes));
    std::string real;
    if (g_kernel.mutexPathNotFound || !RealName(name ? name : "", &real)) {
        g_kernel.mutexPathNotFound = false;
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    return g_createMutexPatch->original<decltype(&CreateMutexA)>()(attributes, owner, real.c_str());
}

HANDLE WINAPI FakeOpenMutexA(DWORD access, BOOL inherit, LPCSTR name) {
    std::string real;
    if (!RealName(name ? name : "", &real)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    return g_openMutexPatch->original<decltype(&OpenMutexA)>()(access, inherit, real.c_str());
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    const auto real = g_getProcAddressPatch->original<decltype(&GetProcAddress)>();
    if (module != GetModuleHandleA("kernel32.dll") ||
        HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0)
        return real(module, name);
    const std::map<std::string, const void*> fakes = {
        {"CreatePrivateNamespaceA", reinterpret_cast<const void*>(&FakeCreateNamespace)},
        {"OpenPrivateNamespaceA", reinterpret_cast<const void*>(&FakeOpenNamespace)},
        {"CreateBoundaryDescriptorA", reinterpret_cast<const void*>(&FakeCreateBoundary)},
        {"AddSIDToBoundaryDescriptor", reinterpret_cast<const void*>(&FakeAddSid)},
        {"AddIntegrityLabelToBoundaryDescriptor",
         g_kernel.noLabelCall ? nullptr : reinterpret_cast<const void*>(&FakeAddLabel)},
        {"DeleteBoundaryDescriptor", reinterpret_cast<const void*>(&FakeDeleteBoundary)},
    };
    const auto fake = fakes.find(name);
    if (fake == fakes.end()) return real(module, name);
    SetLastError(fake->second ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(const_cast<void*>(fake->second));
}

// In place before the first test, since the guard looks the calls up once per process.
class FakeKernel : public ::testing::Environment {
  public:
    void SetUp() override {
        getProcAddress_ = std::make_unique<testsupport::ImportPatch>(
            "kernel32.dll", "GetProcAddress", reinterpret_cast<const void*>(&FakeGetProcAddress));
        createMutex_ = std::make_unique<testsupport::ImportPatch>(
            "kernel32.dll", "CreateMutexA", reinterpret_cast<const void*>(&FakeCreateMutexA));
        openMutex_ = std::make_unique<testsupport::ImportPatch>(
            "kernel32.dll", "OpenMutexA", reinterpret_cast<const void*>(&FakeOpenMutexA));
        g_getProcAddressPatch = getProcAddress_.get();
        g_createMutexPatch = createMutex_.get();
        g_openMutexPatch = openMutex_.get();
        ASSERT_TRUE(getProcAddress_->applied() && createMutex_->applied() && openMutex_->applied());
    }

  private:
    std::unique_ptr<testsupport::ImportPatch> getProcAddress_, createMutex_, openMutex_;
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new FakeKernel);

constexpr char kAdministratorsAndSystem[] = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

// The namespace as another administrator's update made it, before this process looks.
void MadeElsewhere(const char* name) {
    g_kernel.spaces.push_back({name, {"S-1-5-32-544"}, "S-1-16-12288", kAdministratorsAndSystem});
}

TEST(GuardNamespace, AnUpdateMakesItBoundedToAdministratorsAtHighIntegrity) {
    HANDLE guard = CreateAdminMutexA("Global\\Talmo.Test");
    ASSERT_NE(guard, nullptr) << GetLastError();
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    ASSERT_EQ(g_kernel.spaces.size(), 1u);
    const Namespace& made = g_kernel.spaces.back();
    EXPECT_EQ(made.name, "Talmo");
    EXPECT_EQ(made.sids, std::vector<std::string>{"S-1-5-32-544"});
    EXPECT_EQ(made.label, "S-1-16-12288");
    EXPECT_EQ(made.descriptor, kAdministratorsAndSystem);
    EXPECT_EQ(g_kernel.mutexNames.back(), "Talmo\\Test");
    EXPECT_EQ(g_kernel.mutexDescriptors.back(), kAdministratorsAndSystem);
    EXPECT_EQ(g_kernel.boundariesAlive, 0);
    EXPECT_EQ(MutexLocation("Global\\Talmo.Test"),
              "Talmo\\Test (private namespace of the Administrators group)");

    // Taken again by this process: the same namespace, kept, and the guard exists.
    HANDLE again = CreateAdminMutexA("Global\\Talmo.Test");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(g_kernel.calls, std::vector<std::string>{"create Talmo"});
    HANDLE held = OpenAdminMutexA(SYNCHRONIZE, "Global\\Talmo.Test");
    EXPECT_NE(held, nullptr);
    for (HANDLE handle : {guard, again, held}) CloseHandle(handle);
    EXPECT_EQ(OpenAdminMutexA(SYNCHRONIZE, "Global\\Talmo.Test"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(GuardNamespace, ANamespaceThatExistsIsOpenedAndOneGoneMeanwhileMadeAgain) {
    const struct {
        const char* space;
        bool gone;
        std::vector<std::string> calls;
    } cases[] = {
        {"Opened", false, {"create Opened", "open Opened"}},
        {"Gone", true, {"create Gone", "open Gone", "create Gone"}},
    };
    for (const auto& c : cases) {
        MadeElsewhere(c.space);
        g_kernel.calls.clear();
        g_kernel.goneOnOpen = c.gone;
        const std::string name = std::string("Global\\") + c.space + ".Lock";
        HANDLE guard = CreateAdminMutexA(name.c_str());
        EXPECT_NE(guard, nullptr) << c.space << ": " << GetLastError();
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << c.space;
        EXPECT_EQ(g_kernel.calls, c.calls) << c.space;
        if (guard) CloseHandle(guard);
    }
    EXPECT_EQ(g_kernel.boundariesAlive, 0);
}

// Refused whether the namespace exists or not: a standard user can neither make it
// (not within its boundary) nor open it (its access list), and learns nothing more.
// Where it exists, the create may answer either way first.
TEST(GuardNamespace, AStandardUserCannotTakeItNorAskAfterIt) {
    MadeElsewhere("Theirs");
    g_kernel.caller = Caller::kStandardUser;
    const struct {
        const char* name;
        bool collisionFirst;
        const char* lastCall;
    } cases[] = {
        {"Global\\Fresh.Lock", false, "create Fresh"},
        {"Global\\Theirs.Lock", false, "create Theirs"},
        {"Global\\Theirs.Lock", true, "open Theirs"},
    };
    for (const auto& c : cases) {
        g_kernel.collisionFirst = c.collisionFirst;
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateAdminMutexA(c.name), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.name;
        EXPECT_EQ(g_kernel.calls.back(), c.lastCall) << c.name;
        EXPECT_EQ(OpenAdminMutexA(SYNCHRONIZE, c.name), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.name;
    }
    g_kernel.collisionFirst = false;
    g_kernel.caller = Caller::kAdministrator;
    EXPECT_EQ(MutexErrorText(ERROR_ACCESS_DENIED),
              "access denied: only an elevated administrator or SYSTEM may take it (error 5)");
}

// A guard that its namespace does not resolve is not "nothing to guard", which is what
// the callers read ERROR_PATH_NOT_FOUND as.
TEST(GuardNamespace, AGuardNotFoundInItsNamespaceCannotBeTaken) {
    g_kernel.mutexPathNotFound = true;
    EXPECT_EQ(CreateAdminMutexA("Global\\Talmo.Test"), nullptr);
    EXPECT_NE(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

// What the system lacks decides the rest of the process, so each case runs in a copy
// of this program of its own: namespace calls that answer as stubs do lead to the
// Global mutex with the same access list; a system with namespaces but without the
// integrity label (before Windows 7) refuses the guard rather than take less.
TEST(GuardNamespaceDeathTest, WhatASystemLacksDecidesTheMechanism) {
    EXPECT_EXIT(
        {
            g_kernel.stubs = true;
            HANDLE guard = CreateAdminMutexA("Global\\Talmo.Stubbed");
            const bool global = guard && g_kernel.mutexNames.back() == "Global\\Talmo.Stubbed" &&
                                g_kernel.mutexDescriptors.back() == kAdministratorsAndSystem &&
                                MutexLocation("Global\\Talmo.Stubbed") == "Global\\Talmo.Stubbed";
            std::exit(global ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            g_kernel.noLabelCall = true;
            HANDLE guard = CreateAdminMutexA("Global\\Talmo.Unlabelled");
            std::exit(!guard && GetLastError() == ERROR_PROC_NOT_FOUND &&
                              g_kernel.mutexNames.empty()
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
