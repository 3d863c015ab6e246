// POSIX implementation of platform/resources.h: the resource store compiled into the
// program (platform/resource_module.h) and the objects it keeps.
#include "platform/resources.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

ResourceModule::ResourceModule(std::vector<CatalogueText> texts, std::vector<ResourceBlob> blobs)
    : texts_(std::move(texts)), blobs_(std::move(blobs)) {
    loaded_.reserve(blobs_.size());
    for (const ResourceBlob& blob : blobs_) loaded_.push_back({this, &blob});
}

ResourceModule::~ResourceModule() = default;

HRSRC ResourceModule::Find(LPCSTR name, LPCSTR type) const {
    if (!name || !type) return nullptr;
    for (const ResourceBlob& blob : blobs_) {
        if (strcasecmp(blob.name, name) == 0 && strcasecmp(blob.type, type) == 0) return &blob;
    }
    return nullptr;
}

HGLOBAL ResourceModule::Load(HRSRC resource) const {
    if (blobs_.empty() || resource < blobs_.data() || resource >= blobs_.data() + blobs_.size())
        return nullptr;
    return &loaded_[static_cast<std::size_t>(resource - blobs_.data())];
}

DWORD ResourceModule::SizeOf(HRSRC resource) const { return resource ? resource->size : 0; }

LPCVOID ResourceModule::Lock(HGLOBAL loaded) const {
    return loaded && loaded->blob ? loaded->blob->data : nullptr;
}

std::string_view ResourceModule::Text(UINT id) const {
    auto found = std::find_if(texts_.begin(), texts_.end(),
                              [id](const CatalogueText& t) { return t.id == id; });
    return found == texts_.end() ? std::string_view() : found->text;
}

namespace {

HINSTANCE g_resourceHandle = nullptr;

}  // namespace

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
    return hModule ? hModule->Find(lpName, lpType) : nullptr;
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
    return hModule && hResInfo ? hModule->Load(hResInfo) : nullptr;
}

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    return hModule && hResInfo ? hModule->SizeOf(hResInfo) : 0;
}

LPCVOID LockResource(HGLOBAL hResData) {
    return hResData && hResData->module ? hResData->module->Lock(hResData) : nullptr;
}

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (!hInstance || !lpBuffer || cchBufferMax <= 0) return 0;
    std::string_view text = hInstance->Text(uID);
    if (text.empty()) return 0;
    std::size_t count = std::min(text.size(), static_cast<std::size_t>(cchBufferMax) - 1);
    std::memcpy(lpBuffer, text.data(), count);
    lpBuffer[count] = '\0';
    return static_cast<int>(count);
}

HINSTANCE AfxGetResourceHandle() { return g_resourceHandle; }

void AfxSetResourceHandle(HINSTANCE hInstResource) { g_resourceHandle = hInstResource; }

// ---- The store's objects ----------------------------------------------------------------

IntResourceName MakeIntResource(UINT id) {
    IntResourceName name{};
    std::snprintf(name.text, sizeof name.text, "#%u", id & 0xFFFFu);
    return name;
}

namespace {

// The bytes of a blob, when they are exactly one object of type T.
template <typename T>
const T* LockTyped(HINSTANCE module, const char* name, const char* type) {
    HRSRC found = FindResourceA(module, name, type);
    if (!found || SizeofResource(module, found) != sizeof(T)) return nullptr;
    return static_cast<const T*>(LockResource(LoadResource(module, found)));
}

}  // namespace

const DialogTemplate* FindDialogTemplate(HINSTANCE module, UINT id) {
    return LockTyped<DialogTemplate>(module, MakeIntResource(id).text, kDialogResourceType);
}

const VersionBlock* FindVersionBlock(HINSTANCE module) {
    return LockTyped<VersionBlock>(module, kVersionResourceName, kVersionResourceType);
}

const char* FindVersionString(const VersionBlock& block, const char* key) {
    for (WORD i = 0; i < block.stringCount; ++i) {
        if (std::strcmp(block.strings[i].key, key) == 0) return block.strings[i].value;
    }
    return nullptr;
}

std::string ModuleFileVersion(HINSTANCE module) {
    const VersionBlock* block = FindVersionBlock(module);
    if (!block) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", block->fileVersion[0], block->fileVersion[1],
                  block->fileVersion[2], block->fileVersion[3]);
    return text;
}
