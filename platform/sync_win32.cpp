// Windows implementation of the project additions of platform/sync.h; the named
// mutexes themselves are the system's own.
#include "platform/sync.h"

#include <sddl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The private-namespace calls, looked up when first needed rather than imported: Wine
// (8.0) exports none of them from kernel32 but a stub of CreateBoundaryDescriptorW, and
// binds an import that it lacks to a stub that ends the program at its first call.
struct NamespaceCalls {
    decltype(&::CreatePrivateNamespaceA) createNamespace = nullptr;
    decltype(&::OpenPrivateNamespaceA) openNamespace = nullptr;
    decltype(&::CreateBoundaryDescriptorA) createBoundary = nullptr;
    decltype(&::AddSIDToBoundaryDescriptor) addSid = nullptr;
    decltype(&::AddIntegrityLabelToBoundaryDescriptor) addLabel = nullptr;
    decltype(&::DeleteBoundaryDescriptor) deleteBoundary = nullptr;

    bool Complete() const {
        return createNamespace && openNamespace && createBoundary && addSid && addLabel &&
               deleteBoundary;
    }
};

template <class Call>
void Find(HMODULE kernel32, const char* name, Call& call) {
    // Through a function type without arguments, which GCC takes as a cast meant.
    call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(kernel32, name)));
}

const NamespaceCalls& Calls() {
    static const NamespaceCalls calls = [] {
        NamespaceCalls found;
        const HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
        if (!kernel32) return found;
        Find(kernel32, "CreatePrivateNamespaceA", found.createNamespace);
        Find(kernel32, "OpenPrivateNamespaceA", found.openNamespace);
        Find(kernel32, "CreateBoundaryDescriptorA", found.createBoundary);
        Find(kernel32, "AddSIDToBoundaryDescriptor", found.addSid);
        Find(kernel32, "AddIntegrityLabelToBoundaryDescriptor", found.addLabel);
        Find(kernel32, "DeleteBoundaryDescriptor", found.deleteBoundary);
        return found;
    }();
    return calls;
}

// Set once a namespace call answers ERROR_CALL_NOT_IMPLEMENTED. Only a stub sets that
// error: no status of the kernel's namespace calls maps to it.
std::atomic<bool> g_stubbed{false};

bool PrivateNamespaces() { return Calls().createNamespace && !g_stubbed; }

// The namespaces this process made or opened, by name. Each stays open until the
// process ends: a namespace goes with its last handle, and one that went while this
// process still held a guard in it would let the next update make a new one beside it.
// For the same reason none is ever closed with PRIVATE_NAMESPACE_FLAG_DESTROY.
std::mutex g_namespaceLock;
std::map<std::string, HANDLE> g_namespaces;

// "Global\<namespace>.<name>", both parts non-empty and without a backslash.
struct GuardName {
    std::string space, object;
};

std::optional<GuardName> SplitGuardName(LPCSTR lpName) {
    constexpr std::string_view kGlobal = "Global\\";
    if (!lpName) return std::nullopt;
    std::string_view name(lpName);
    if (!name.starts_with(kGlobal)) return std::nullopt;
    name.remove_prefix(kGlobal.size());
    const std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == name.size() ||
        name.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    return GuardName{std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// Administrators and SYSTEM, nobody else, and nothing inherited: for the namespace and
// for the mutex in it (or the mutex alone, where there is no namespace).
class AdminSecurity {
  public:
    AdminSecurity() {
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorA(
                "D:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &descriptor_, nullptr)) {
            attributes_ = {sizeof attributes_, descriptor_, FALSE};
        } else {
            error_ = ::GetLastError();
        }
    }
    ~AdminSecurity() {
        if (descriptor_) ::LocalFree(descriptor_);
    }
    AdminSecurity(const AdminSecurity&) = delete;
    AdminSecurity& operator=(const AdminSecurity&) = delete;

    // NULL when the descriptor could not be made (then error()): never the default one.
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }
    DWORD error() const { return error_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
    DWORD error_ = ERROR_SUCCESS;
};

// Makes the namespace, or opens it when it exists: ERROR_SUCCESS and *handle, or why not.
DWORD MakeOrOpen(const NamespaceCalls& calls, SECURITY_ATTRIBUTES* security, HANDLE boundary,
                 const char* space, HANDLE* handle) {
    DWORD error = ERROR_GEN_FAILURE;
    for (int attempt = 0; attempt < 3; ++attempt) {
        *handle = calls.createNamespace(security, boundary, space);
        if (*handle) return ERROR_SUCCESS;
        error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS) return error;
        *handle = calls.openNamespace(boundary, space);
        if (*handle) return ERROR_SUCCESS;
        error = ::GetLastError();
        // Shut to this process. Otherwise its holders ended in between: make it again.
        if (error == ERROR_ACCESS_DENIED) return error;
    }
    return error;
}

// The namespace `space`, bounded to the Administrators group at high integrity, made or
// opened once per process (g_namespaceLock held). ERROR_SUCCESS, or why not; *none
// when the system has no private namespaces.
DWORD TakeNamespace(const std::string& space, SECURITY_ATTRIBUTES* security, bool* none) {
    *none = !PrivateNamespaces();
    if (*none) return ERROR_CALL_NOT_IMPLEMENTED;
    if (g_namespaces.contains(space)) return ERROR_SUCCESS;
    const NamespaceCalls& calls = Calls();
    if (!calls.Complete()) return ERROR_PROC_NOT_FOUND;

    BYTE admins[SECURITY_MAX_SID_SIZE], high[SECURITY_MAX_SID_SIZE];
    DWORD adminsSize = sizeof admins, highSize = sizeof high;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize) ||
        !::CreateWellKnownSid(WinHighLabelSid, nullptr, high, &highSize)) {
        return ::GetLastError();
    }
    HANDLE boundary = calls.createBoundary(space.c_str(), 0);
    DWORD error = boundary ? ERROR_SUCCESS : ::GetLastError();
    // The label keeps out a process of an administrator that runs without elevation
    // (medium integrity), however its token's Administrators group is counted.
    if (error == ERROR_SUCCESS &&
        (!calls.addSid(&boundary, admins) || !calls.addLabel(&boundary, high))) {
        error = ::GetLastError();
    }
    HANDLE handle = nullptr;
    if (error == ERROR_SUCCESS) {
        error = MakeOrOpen(calls, security, boundary, space.c_str(), &handle);
    }
    if (boundary) calls.deleteBoundary(boundary);
    if (error == ERROR_CALL_NOT_IMPLEMENTED) {
        g_stubbed = true;
        *none = true;
    }
    if (error == ERROR_SUCCESS) g_namespaces.emplace(space, handle);
    return error;
}

// The name that the guard lpName has for CreateMutexA and OpenMutexA in this process
// (*name), or why it has none.
DWORD GuardMutexName(LPCSTR lpName, SECURITY_ATTRIBUTES* security, std::string* name) {
    const std::optional<GuardName> parts = SplitGuardName(lpName);
    if (!parts) return ERROR_INVALID_PARAMETER;
    const std::lock_guard<std::mutex> lock(g_namespaceLock);
    bool none = false;
    const DWORD error = TakeNamespace(parts->space, security, &none);
    if (none) {
        *name = lpName;
        return ERROR_SUCCESS;
    }
    if (error != ERROR_SUCCESS) return error;
    *name = parts->space + "\\" + parts->object;
    return ERROR_SUCCESS;
}

// The callers read ERROR_PATH_NOT_FOUND as "nothing to guard" (the Linux layer's missing
// prefix folder): on Windows there always is, so a guard that is not found in its
// namespace cannot be taken.
HANDLE Answer(HANDLE mutex) {
    if (!mutex && ::GetLastError() == ERROR_PATH_NOT_FOUND) ::SetLastError(ERROR_BAD_PATHNAME);
    return mutex;
}

HANDLE Fail(DWORD error) {
    ::SetLastError(error);
    return Answer(nullptr);
}

}  // namespace

HANDLE CreateAdminMutexA(LPCSTR lpName) {
    AdminSecurity security;
    if (!security.attributes()) return Fail(security.error());
    std::string name;
    const DWORD error = GuardMutexName(lpName, security.attributes(), &name);
    if (error != ERROR_SUCCESS) return Fail(error);
    return Answer(::CreateMutexA(security.attributes(), FALSE, name.c_str()));
}

HANDLE OpenAdminMutexA(DWORD dwDesiredAccess, LPCSTR lpName) {
    AdminSecurity security;
    if (!security.attributes()) return Fail(security.error());
    std::string name;
    const DWORD error = GuardMutexName(lpName, security.attributes(), &name);
    if (error != ERROR_SUCCESS) return Fail(error);
    return Answer(::OpenMutexA(dwDesiredAccess, FALSE, name.c_str()));
}

std::string MutexLocation(LPCSTR lpName) {
    if (!lpName) return "";
    const std::optional<GuardName> parts = SplitGuardName(lpName);
    if (!parts || !PrivateNamespaces()) return lpName;
    return parts->space + "\\" + parts->object + " (private namespace of the Administrators group)";
}

std::string MutexErrorText(DWORD error) {
    // The system's words for this one would be "The handle is invalid."
    if (error == ERROR_INVALID_HANDLE) return "an object of another kind has its name";
    if (PrivateNamespaces()) {
        if (error == ERROR_ACCESS_DENIED) {
            return "access denied: only an elevated administrator or SYSTEM may take it (error 5)";
        }
        if (error == ERROR_PROC_NOT_FOUND) {
            return "this version of Windows lacks the calls of a private namespace (error 127)";
        }
    }
    char text[256] = "";
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                         0, text, sizeof text, nullptr);
    std::string words(text, length);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                              words.back() == ' '))
        words.pop_back();
    if (words.empty()) return "error " + std::to_string(error);
    return words + " (error " + std::to_string(error) + ")";
}
