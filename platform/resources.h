// Resources of a program's own module: the string table, the named blobs and the
// version block, with the results of the Win32 calls of the same names. Elsewhere than
// on Windows also the objects that a program's store keeps as its own tables: dialog
// templates, icons and the version block.
#pragma once

#include "platform/resource_module.h"
#include "platform/win32.h"

#include <string>

// The file version in the module's version block, as "1.0.0.1"; empty when the module
// has no version block.
std::string ModuleFileVersion(HINSTANCE module);

// On Windows <windows.h> declares the calls and the resources are the system's own
// (RT_DIALOG, RT_ICON, RT_VERSION): what follows is this host's.
#ifndef _WIN32

// A found resource, and a loaded one (see platform/resource_module.h).
using HRSRC = const ResourceBlob*;
using HGLOBAL = const LoadedResource*;

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
LPCVOID LockResource(HGLOBAL hResData);

// Copies entry uID into the buffer: at most cchBufferMax - 1 bytes, NULs inside
// the text kept, then one NUL, and nothing after it. A missing or empty entry, or
// a buffer of no size, writes nothing and returns 0. Returns the bytes copied.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

// ---- The store's objects ----------------------------------------------------------------
// A dialog template is found in the module as the blob "#<number>" of type "DIALOG"; its
// bytes are a DialogTemplate, which lives in the program's read-only data for the whole
// run. Positions and sizes are in dialog units of the template's font. The version block
// is the blob "#1" of type "VERSION", a VersionBlock.

inline constexpr char kDialogResourceType[] = "DIALOG";
inline constexpr char kIconResourceType[] = "ICON";
inline constexpr char kVersionResourceType[] = "VERSION";
inline constexpr char kVersionResourceName[] = "#1";

// Control classes of a template item.
inline constexpr char kButtonClass[] = "BUTTON";
inline constexpr char kEditClass[] = "EDIT";

struct DialogItemTemplate {
    DWORD style;
    DWORD exStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
    const char* windowClass;
    const char* title;
};

struct DialogTemplate {
    DWORD style;
    DWORD exStyle;
    short x;
    short y;
    short cx;  // client area, like every size here
    short cy;
    WORD pointSize;
    WORD weight;
    BYTE italic;
    BYTE charset;
    const char* typeface;
    const char* caption;
    const DialogItemTemplate* items;  // in template order, which is the tab order
    WORD itemCount;
};

// A program's version block: fixed part and the strings of one language.
struct VersionString {
    const char* key;
    const char* value;
};

struct VersionBlock {
    WORD fileVersion[4];
    WORD productVersion[4];
    WORD language;  // 0x0409: US English
    WORD codePage;  // 1252
    const VersionString* strings;
    WORD stringCount;
};

// The resource name of a number, as Win32 accepts it in string form: "#102".
struct IntResourceName {
    char text[8];
};
IntResourceName MakeIntResource(UINT id);

// The template of that number in the module; nullptr when it has none.
const DialogTemplate* FindDialogTemplate(HINSTANCE module, UINT id);
// The version block of the module; nullptr when it has none.
const VersionBlock* FindVersionBlock(HINSTANCE module);
// The value of one string of the version block; nullptr when it has none.
const char* FindVersionString(const VersionBlock& block, const char* key);

#endif  // !_WIN32
