#include "platform/dialog_template.h"
#include "platform/resources.h"

#include <cstdio>
#include <cstring>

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
