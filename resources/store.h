// Read access to a program's own string catalogue and payload store.
#pragma once

#include <string>

#include "platform/resources.h"
#include "platform/win32.h"

enum class PayloadStatus {
    Found,
    NotFound,    // no blob of that name
    LoadFailed,  // the blob cannot be loaded
    Empty,       // the blob has no bytes
    LockFailed,  // the blob's bytes cannot be reached
};

// The bytes of a found blob: read-only, valid for the whole run, never copied.
struct Payload {
    const BYTE* data = nullptr;
    DWORD size = 0;
};

// Looks up blob `name` of type "CUSTOM" in the module. The checks run in the order
// of the statuses above and the first failure decides; `out` is set on Found only.
[[nodiscard]] PayloadStatus FindPayload(HINSTANCE module, LPCSTR name, Payload* out);

// Copies catalogue entry `id` into the buffer: at most capacity - 1 bytes (a longer
// text is cut without notice), NULs inside a list kept, then one NUL, nothing after
// it. A missing or empty entry writes nothing and returns 0, so callers empty or
// zero-fill the buffer first. Returns the bytes stored.
[[nodiscard]] int LoadCatalogueString(HINSTANCE module, UINT id, LPSTR buffer, int capacity);

// What the program carries, as its build made it (the data's [kit] entries, 900 and
// 901): its payload's identity, "sha256:" and 64 hex digits; and a note where the build
// carries stand-ins instead of Talmo's own files or uninstaller, empty otherwise. Both
// empty for a module without them.
inline constexpr UINT kPayloadIdentityEntry = 900;
inline constexpr UINT kKitNoteEntry = 901;
[[nodiscard]] std::string PayloadIdentity(HINSTANCE module);
[[nodiscard]] std::string KitNote(HINSTANCE module);

// The version as a person reads it: the version, and the note in brackets where there
// is one ("1.0.0.1 (a test build: ...)").
[[nodiscard]] std::string VersionWithNote(const std::string& version, HINSTANCE module);
