// Resources of a program's own module: the string table and the named blobs.
//
// A module handle (HINSTANCE/HMODULE) points at a ResourceModule, the store that
// a program carries in its own executable (resources/<program>/). The calls below
// have the results of their Win32 namesakes; the data is compiled in.
#pragma once

#include <string_view>
#include <vector>

#include "platform/win32.h"

// One numbered text of the string table. Kept as 8-bit text in the ANSI code page
// (the shipped texts are ASCII); NUL is an ordinary character inside it.
struct CatalogueText {
    UINT id;
    std::string_view text;
};

// One named blob: name and type in capitals, read-only bytes valid for the whole run.
struct ResourceBlob {
    const char* name;
    const char* type;
    const BYTE* data;
    DWORD size;
};

class ResourceModule;

// A loaded blob: which module loaded it, so that LockResource, which is given no
// module handle, asks the right one.
struct LoadedResource {
    const ResourceModule* module;
    const ResourceBlob* blob;
};

using HRSRC = const ResourceBlob*;
using HGLOBAL = const LoadedResource*;

// The store of one program. Its lookups are virtual so that tests can hand code a
// module whose blobs cannot be loaded or locked.
class ResourceModule {
public:
    ResourceModule(std::vector<CatalogueText> texts, std::vector<ResourceBlob> blobs);
    virtual ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    // Names and types compare without regard to case, as resource names do on Windows.
    virtual HRSRC Find(LPCSTR name, LPCSTR type) const;
    virtual HGLOBAL Load(HRSRC resource) const;
    virtual DWORD SizeOf(HRSRC resource) const;
    virtual LPCVOID Lock(HGLOBAL loaded) const;
    // The text of an entry; empty when the number has none.
    virtual std::string_view Text(UINT id) const;

private:
    std::vector<CatalogueText> texts_;
    std::vector<ResourceBlob> blobs_;
    std::vector<LoadedResource> loaded_;  // one per blob, in the same order
};

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
LPCVOID LockResource(HGLOBAL hResData);

// Copies entry uID into the buffer: at most cchBufferMax - 1 bytes, NULs inside
// the text kept, then one NUL, and nothing after it. A missing or empty entry, or
// a buffer of no size, writes nothing and returns 0. Returns the bytes copied.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

// The module whose resources the program reads; set once at program start from
// the program's own instance handle (tests set their own).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
