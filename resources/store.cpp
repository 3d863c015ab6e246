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
