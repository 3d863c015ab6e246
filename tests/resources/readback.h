// Reading a Windows program's resources back with the Win32 calls, for the tests
// that compare them with their sources. Windows only.
#pragma once

#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace readback {

// The built program whose resources are read: loaded as data, never run. Stays
// loaded for the test program's life.
inline HMODULE Program(const char* path) {
    static HMODULE module =
        LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return module;
}

// A file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, count);
        std::fclose(file);
    }
    return bytes;
}

// An entry as LoadStringA gives it: the bytes it counts, which must be followed by
// its NUL. A buffer one byte larger than the longest entry takes any entry whole.
inline std::string LoadString(HMODULE module, UINT id, int capacity = 65536) {
    std::string buffer(static_cast<std::size_t>(capacity), '#');
    int count = LoadStringA(module, id, buffer.data(), capacity);
    if (count < 0 || count >= capacity || buffer[static_cast<std::size_t>(count)] != '\0')
        return "<LoadStringA gave " + std::to_string(count) + " with no NUL after it>";
    buffer.resize(static_cast<std::size_t>(count));
    return buffer;
}

// Collects resource names as EnumResourceNamesA hands them over: "#<number>" for a
// number. (A callback, not a lambda: on x86 it must be __stdcall.)
inline BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names) {
    reinterpret_cast<std::set<std::string>*>(names)->insert(
        IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name))
                             : std::string(name));
    return TRUE;
}

// The names of the module's resources of one type.
inline std::set<std::string> ResourceNames(HMODULE module, LPCSTR type) {
    std::set<std::string> names;
    EnumResourceNamesA(module, type, CollectName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

// The numbers whose string-table entry is not empty, read from the blocks of 16
// counted strings that the table is stored in.
inline std::set<UINT> StringIds(HMODULE module) {
    std::set<UINT> ids;
    for (const std::string& name : ResourceNames(module, RT_STRING)) {
        const UINT block = static_cast<UINT>(std::stoul(name.substr(1)));
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(block), RT_STRING);
        const WORD* p = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
        for (UINT i = 0; p && i < 16; ++i) {
            if (*p) ids.insert((block - 1) * 16 + i);
            p += 1 + *p;
        }
    }
    return ids;
}

// A resource's bytes through FindResourceA, LoadResource, SizeofResource and
// LockResource; false when any of them fails.
inline bool Resource(HMODULE module, LPCSTR name, LPCSTR type, std::string* bytes) {
    HRSRC found = FindResourceA(module, name, type);
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return false;
    DWORD size = SizeofResource(module, found);
    const void* data = LockResource(loaded);
    if (!data) return false;
    bytes->assign(static_cast<const char*>(data), size);
    return true;
}

// The run level that a program's manifest (number 1 of type 24, the one read when the
// program starts) asks for, as the system's own manifest reader gives it; with the
// error, and an unspecified level, when the reader finds no manifest or refuses it.
inline ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION ManifestRunLevel(const char* path, DWORD* error) {
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
    ACTCTXA context = {};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path;
    context.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE handle = CreateActCtxA(&context);
    *error = 0;
    if (handle == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return level;
    }
    SIZE_T size = 0;
    if (!QueryActCtxW(0, handle, nullptr, RunlevelInformationInActivationContext, &level,
                      sizeof level, &size))
        *error = GetLastError();
    ReleaseActCtx(handle);
    return level;
}

// A list entry's items, as its readers take them: NUL-separated, up to the first
// empty item.
inline std::vector<std::pair<std::string, std::string>> Pairs(const std::string& list) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i + 1 < items.size() && !items[i].empty(); i += 2)
        pairs.emplace_back(items[i], items[i + 1]);
    return pairs;
}

}  // namespace readback
