#include "resources/store.h"

PayloadStatus FindPayload(HINSTANCE module, LPCSTR name, Payload* out) {
    HRSRC resource = FindResourceA(module, name, "CUSTOM");
    if (!resource) return PayloadStatus::NotFound;
    HGLOBAL loaded = LoadResource(module, resource);
    if (!loaded) return PayloadStatus::LoadFailed;
    DWORD size = SizeofResource(module, resource);
    if (size == 0) return PayloadStatus::Empty;
    LPCVOID bytes = LockResource(loaded);
    if (!bytes) return PayloadStatus::LockFailed;
    out->data = static_cast<const BYTE*>(bytes);
    out->size = size;
    return PayloadStatus::Found;
}

int LoadCatalogueString(HINSTANCE module, UINT id, LPSTR buffer, int capacity) {
    return LoadStringA(module, id, buffer, capacity);
}

namespace {

std::string Entry(HINSTANCE module, UINT id) {
    char text[256] = {};
    const int length = LoadCatalogueString(module, id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

std::string PayloadIdentity(HINSTANCE module) { return Entry(module, kPayloadIdentityEntry); }

std::string KitNote(HINSTANCE module) { return Entry(module, kKitNoteEntry); }

std::string VersionWithNote(const std::string& version, HINSTANCE module) {
    const std::string note = KitNote(module);
    return note.empty() ? version : version + " (" + note + ")";
}
