// Windows only: a standard user's program, as far as one account can play it, and what
// the system offers the update guard (platform/sync.h's CreateAdminMutexA).
#pragma once

#include <windows.h>

namespace testsupport {

// A primary token for a standard user's program, made from this process's own: the
// Administrators group for denying only, no privileges, medium integrity. NULL, with a
// test failure, when it cannot be made; the caller closes it. Wine keeps the token's
// integrity level (setting it is a stub there) and its privileges.
HANDLE StandardUserToken();

// Whether kernel32 exports the private namespaces' calls (CreatePrivateNamespaceA):
// Windows does since Vista; Wine 8 does not.
bool SystemHasPrivateNamespaces();

}  // namespace testsupport
