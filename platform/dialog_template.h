// Dialog templates and version blocks kept as data in a program's resource store.
//
// A template is found in the module as the blob "#<number>" of type "DIALOG"; its
// bytes are a DialogTemplate, which lives in the program's read-only data for the
// whole run. Positions and sizes are in dialog units of the template's font.
#pragma once

#include "platform/resources.h"
#include "platform/win32.h"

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
