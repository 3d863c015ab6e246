// The module whose resources a program reads. On Windows that is an executable
// module with real resources. Elsewhere it is the resource store that this project
// compiles into the program (resources/<program>/): numbered texts and named blobs;
// a module handle (HINSTANCE/HMODULE) points at one, the Win32 resource calls of
// platform/resources.h read it, and tests hand code stores of their own whose lookups
// can fail on purpose.
#pragma once

#include <string_view>
#include <vector>

#include "platform/win32.h"

#ifndef _WIN32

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

// The store of one program. Its lookups are virtual so that tests can hand code a
// module whose blobs cannot be loaded or locked.
class ResourceModule {
  public:
    ResourceModule(std::vector<CatalogueText> texts, std::vector<ResourceBlob> blobs);
    virtual ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    // Names and types compare without regard to case, as resource names do on Windows.
    virtual const ResourceBlob* Find(LPCSTR name, LPCSTR type) const;
    virtual const LoadedResource* Load(const ResourceBlob* resource) const;
    virtual DWORD SizeOf(const ResourceBlob* resource) const;
    virtual LPCVOID Lock(const LoadedResource* loaded) const;
    // The text of an entry; empty when the number has none.
    virtual std::string_view Text(UINT id) const;

  private:
    std::vector<CatalogueText> texts_;
    std::vector<ResourceBlob> blobs_;
    std::vector<LoadedResource> loaded_;  // one per blob, in the same order
};

#endif  // !_WIN32

// The module whose resources the program reads; set once at program start from
// the program's own instance handle (tests set their own). On Windows, until it is
// set, the program's own executable.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstResource);
