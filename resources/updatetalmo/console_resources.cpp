// The console window's template and UpdateTalmo's version block, kept as data in the
// program's resource store (the icon is embedded from updatetalmo.xpm).
#include <span>

#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "resources/updatetalmo/resource.h"

namespace {

constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kLogStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP |
                            ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL;

// Template order is the tab order: Close first, so it has the focus at start.
constexpr DialogItemTemplate kConsoleItems[] = {
    {kButtonStyle, 0, 131, 115, 103, 16, IDC_CLOSE, kButtonClass, "Close"},
    {kLogStyle, 0, 7, 7, 347, 104, IDC_LOG, kEditClass, ""},
    {kButtonStyle, 0, 19, 115, 103, 16, IDC_START, kButtonClass, "&Start"},
};

// No system menu, no minimise or maximise box, no modal frame and no centring
// style: the caption alone, at 0, 0 (the framework centres it).
constexpr DialogTemplate kConsole = {
    WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT | DS_FIXEDSYS,
    WS_EX_APPWINDOW,
    0,
    0,
    361,
    138,
    8,
    FW_NORMAL,
    0,
    DEFAULT_CHARSET,
    "MS Shell Dlg",
    "UpdateTalmo",
    kConsoleItems,
    3,
};

constexpr VersionString kVersionStrings[] = {
    {"CompanyName", "VORN"},
    {"FileDescription", "VORN TALMO Update Tool"},
    {"FileVersion", "1.0.0.1"},
    {"InternalName", "UpdateTalmo.exe"},
    {"OriginalFilename", "UpdateTalmo.exe"},
    {"ProductName", "VORN TALMO 2.0"},
    {"ProductVersion", "1.0.0.1"},
};

constexpr VersionBlock kVersion = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, 0x0409, 1252, kVersionStrings, 7,
};

template <typename T>
ResourceBlob Blob(const char* name, const char* type, const T& object) {
    return {name, type, reinterpret_cast<const BYTE*>(&object), static_cast<DWORD>(sizeof object)};
}

}  // namespace

std::span<const ResourceBlob> UpdateTalmoUiResources() {
    static const ResourceBlob blobs[] = {
        Blob("#102", kDialogResourceType, kConsole),
        Blob(kVersionResourceName, kVersionResourceType, kVersion),
    };
    return blobs;
}
