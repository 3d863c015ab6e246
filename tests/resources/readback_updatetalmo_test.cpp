// UpdateTalmo's resources as the built Windows program carries them, read back with
// the Win32 calls from the program loaded as data and compared with their sources: the catalogue
// texts as the program's description gives them, the procedure texts and payload files byte for
// byte, the console template, the version block, the icon and the run level its manifest asks
// for. Windows only (runs under Wine).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/resources/readback.h"

// The program as built.
HMODULE UpdateTalmoModule() { return readback::Program(UPDATETALMO_PROGRAM); }

namespace {

using namespace std::literals;
using readback::LoadString;
using readback::ReadFile;

const std::string kManagerManifest =
    "TALMOManager.bat\0TALMOMANAGER\0"
    "images\\SplashScreen.jpg\0MSPLASH\0"
    "talmo_admin.jar\0TALMOADMIN\0"
    "..\\calendar.jar\0CALENDAR\0"
    "..\\jdom.jar\0JDOM\0"
    "..\\Compliance_Report_Template.xls\0COMPLY\0"
    "..\\Reports\\Effort_Report_Template.xlt\0EFFORT\0"
    "..\\Reports\\Detail_Report_Template.xlt\0DETAIL\0"
    "..\\Reports\\SystemSummary_Report_Template.xlt\0SYS_SUM\0"
    "..\\Reports\\OpenItems_Report_Template.xlt\0OPENQ\0"
    "..\\Reports\\SystemID(M)_Report_Template.xlt\0SYS_ID"s;

const std::string kSystemManifest =
    "TALMOSystem.bat\0TALMOSYSTEM\0"
    "images\\SplashScreen.jpg\0SSPLASH\0"
    "talmo.jar\0TALMO\0"
    "..\\sfc.jar\0SFC\0"
    "..\\symbeans.jar\0SYMBEANS\0"
    "..\\xercesImpl.jar\0XERCESIMPL\0"
    "..\\xmlParserAPIs.jar\0XMLAPI\0"
    "..\\Reports\\SystemID(S)_Report_Template.xlt\0SYS_IDS\0"
    "..\\license.txt\0LICENSE\0"
    "..\\UnInstall.exe\0UNINSTALL\0"
    "..\\DbManager.exe\0DBMANAGER"s;

TEST(UpdateTalmoReadback, CatalogueEntries) {
    HMODULE module = UpdateTalmoModule();
    const std::map<UINT, std::string> texts = {
        {104,
         "sp_SaveAnsweredQuestion.sql\0 102\0sp_SaveComponent.sql\0 103\0"
         "sp_SearchSavedAssessments.sql\0 109\0sp_getSummarySystemSensitivity.sql\0 110"s},
        {107, kManagerManifest},
        {108, kSystemManifest},
        {300, " alter table component_criticality drop constraint asID9"},
        {301, " alter table conn_components drop constraint asID14"},
        {302, " alter table components ALTER COLUMN assessment_obj TEXT"},
        {303, ""},  // ends the schema statements
        {102, ReadFile(SQL_DIR "/sp_SaveAnsweredQuestion.sql")},
        {103, ReadFile(SQL_DIR "/sp_SaveComponent.sql")},
        {109, ReadFile(SQL_DIR "/sp_SearchSavedAssessments.sql")},
        {110, ReadFile(SQL_DIR "/sp_getSummarySystemSensitivity.sql")},
    };
    for (const auto& [id, text] : texts) {
        if (id >= 102 && id <= 110 && id != 104 && id != 107 && id != 108) {
            ASSERT_GT(text.size(), 500u) << id;  // the procedure text file was read
            EXPECT_EQ(text.find('\r'), std::string::npos) << id;
        }
        EXPECT_EQ(LoadString(module, id), text) << id;
    }
    // What the build says the program carries: its payload's identity, and the note of
    // a build of stand-ins (this one: the payload and the uninstaller are the project's).
    const std::string identity = LoadString(module, 900);
    EXPECT_TRUE(identity.rfind("sha256:", 0) == 0 && identity.size() == 7 + 64) << identity;
    const std::string standIns = STAND_INS;  // what the build says it carries instead
    const std::map<std::string, std::string> notes = {
        {"", ""},
        {"files", "a test build: stand-in files made for tests, not Talmo's"},
        {"uninstaller", "a stand-in uninstaller: the UnInstall.exe it installs removes nothing"},
        {"files,uninstaller",
         "a test build: stand-in files made for tests, not Talmo's, and a stand-in "
         "uninstaller"}};
    ASSERT_TRUE(notes.count(standIns)) << standIns;
    EXPECT_EQ(LoadString(module, 901), notes.at(standIns));
    // No other entry.
    EXPECT_EQ(readback::StringIds(module),
              (std::set<UINT>{102, 103, 104, 107, 108, 109, 110, 300, 301, 302, 900, 901}));
}

TEST(UpdateTalmoReadback, EveryManifestNameIsABlobOfItsFile) {
    HMODULE module = UpdateTalmoModule();
    std::set<std::string> names;
    for (const std::string* manifest : {&kManagerManifest, &kSystemManifest}) {
        for (const auto& [target, name] : readback::Pairs(*manifest)) {
            SCOPED_TRACE(target);
            // A payload file is named after the payload, with the target's extension;
            // UNINSTALL is the uninstall program of the same build.
            const std::string extension = target.substr(target.rfind('.'));
            const std::string file =
                name == "UNINSTALL" ? UNINSTALL_PROGRAM : PAYLOAD_DIR "/" + name + extension;
            const std::string expected = ReadFile(file);
            ASSERT_FALSE(expected.empty()) << file;
            std::string bytes;
            ASSERT_TRUE(readback::Resource(module, name.c_str(), "CUSTOM", &bytes)) << name;
            EXPECT_TRUE(bytes == expected)
                << name << ": " << bytes.size() << " bytes, the file " << expected.size();
            names.insert(name);
        }
    }
    EXPECT_EQ(names.size(), 22u);
    EXPECT_EQ(readback::ResourceNames(module, "CUSTOM"), names);  // and no other blob
}

// A dialog template as the dialog manager reads it (DLGTEMPLATEEX).
class TemplateReader {
  public:
    explicit TemplateReader(const std::string& bytes) : bytes_(bytes) {}
    WORD Word() { return Take<WORD>(); }
    DWORD Dword() { return Take<DWORD>(); }
    short Short() { return static_cast<short>(Take<WORD>()); }
    BYTE Byte() { return Take<BYTE>(); }
    // A name or number field: "#<number>" for 0xFFFF and a number, the text otherwise.
    std::string NameOrNumber() {
        if (Peek() == 0xFFFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return Text();
    }
    std::string Text() {
        std::string text;
        for (WORD c; (c = Word()) != 0 && !failed_;) text += c < 0x80 ? static_cast<char>(c) : '?';
        return text;
    }
    void AlignToDword() { offset_ = (offset_ + 3) & ~std::size_t{3}; }
    bool failed() const { return failed_; }

  private:
    WORD Peek() {
        std::size_t at = offset_;
        WORD w = Word();
        offset_ = at;
        return w;
    }
    template <typename T>
    T Take() {
        T value{};
        if (offset_ + sizeof value > bytes_.size()) {
            failed_ = true;
            return value;
        }
        std::memcpy(&value, bytes_.data() + offset_, sizeof value);
        offset_ += sizeof value;
        return value;
    }
    const std::string& bytes_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

TEST(UpdateTalmoReadback, ConsoleTemplate) {
    std::string bytes;
    ASSERT_TRUE(readback::Resource(UpdateTalmoModule(), MAKEINTRESOURCEA(102), RT_DIALOG, &bytes));
    TemplateReader t(bytes);
    EXPECT_EQ(t.Word(), 1);       // version
    EXPECT_EQ(t.Word(), 0xFFFF);  // extended template
    EXPECT_EQ(t.Dword(), 0u);     // help id
    EXPECT_EQ(t.Dword(), static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(t.Dword(),
              static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT | DS_FIXEDSYS));
    ASSERT_EQ(t.Word(), 3);  // controls
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 361);
    EXPECT_EQ(t.Short(), 138);
    EXPECT_EQ(t.NameOrNumber(), "");  // no menu
    EXPECT_EQ(t.NameOrNumber(), "");  // the dialog manager's own class
    EXPECT_EQ(t.Text(), "UpdateTalmo");
    EXPECT_EQ(t.Word(), 8);
    EXPECT_EQ(t.Word(), FW_NORMAL);
    EXPECT_EQ(t.Byte(), 0);  // not italic
    EXPECT_EQ(t.Byte(), DEFAULT_CHARSET);
    EXPECT_EQ(t.Text(), "MS Shell Dlg");

    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    const DWORD log = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE |
                      ES_READONLY | ES_AUTOHSCROLL;
    struct Control {
        DWORD id;
        const char* windowClass;  // the predefined class's number
        const char* text;
        short x, y, cx, cy;
        DWORD style;
    } controls[] = {
        {1000, "#128", "Close", 131, 115, 103, 16, button},
        {1002, "#129", "", 7, 7, 347, 104, log},
        {1001, "#128", "&Start", 19, 115, 103, 16, button},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        t.AlignToDword();
        EXPECT_EQ(t.Dword(), 0u);  // help id
        EXPECT_EQ(t.Dword(), 0u);  // extended style
        EXPECT_EQ(t.Dword(), c.style);
        EXPECT_EQ(t.Short(), c.x);
        EXPECT_EQ(t.Short(), c.y);
        EXPECT_EQ(t.Short(), c.cx);
        EXPECT_EQ(t.Short(), c.cy);
        EXPECT_EQ(t.Dword(), c.id);
        EXPECT_EQ(t.NameOrNumber(), c.windowClass);
        EXPECT_EQ(t.NameOrNumber(), c.text);
        EXPECT_EQ(t.Word(), 0);  // no creation data
    }
    EXPECT_FALSE(t.failed());
}

TEST(UpdateTalmoReadback, VersionBlock) {
    const char* path = UPDATETALMO_PROGRAM;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0.0.1
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);  // US English
    EXPECT_EQ(translation[1], 1252);

    const std::pair<const char*, const char*> strings[] = {
        {"CompanyName", "VORN"},
        {"FileDescription", "VORN TALMO Update Tool"},
        {"FileVersion", "1.0.0.1"},
        {"InternalName", "UpdateTalmo.exe"},
        {"OriginalFilename", "UpdateTalmo.exe"},
        {"ProductName", "VORN TALMO 2.0"},
        {"ProductVersion", "1.0.0.1"},
    };
    for (const auto& [key, value] : strings) {
        char* text = nullptr;
        const std::string query = "\\StringFileInfo\\040904E4\\"s + key;
        ASSERT_TRUE(
            VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
            << key;
        EXPECT_STREQ(text, value) << key;
    }
}

// The XPM the icon is drawn in: per pixel its colour as 0xRRGGBB, or -1 where
// transparent.
std::vector<std::vector<long>> ReadXpm(const std::string& text) {
    std::vector<std::string> strings;
    for (std::size_t at = text.find('"'); at != std::string::npos;) {
        std::size_t end = text.find('"', at + 1);
        strings.push_back(text.substr(at + 1, end - at - 1));
        at = text.find('"', end + 1);
    }
    std::istringstream header(strings.at(0));
    int width = 0, height = 0, colours = 0, perPixel = 0;
    header >> width >> height >> colours >> perPixel;
    std::map<std::string, long> palette;
    for (int i = 1; i <= colours; ++i) {
        const std::string& line = strings.at(static_cast<std::size_t>(i));
        const std::string colour = line.substr(line.rfind(' ') + 1);
        palette[line.substr(0, static_cast<std::size_t>(perPixel))] =
            colour == "None" ? -1 : std::stol(colour.substr(1), nullptr, 16);
    }
    std::vector<std::vector<long>> rows;
    for (int y = 0; y < height; ++y) {
        const std::string& line =
            strings.at(1 + static_cast<std::size_t>(colours) + static_cast<std::size_t>(y));
        std::vector<long> row;
        for (int x = 0; x < width; ++x)
            row.push_back(palette.at(
                line.substr(static_cast<std::size_t>(x) * static_cast<std::size_t>(perPixel),
                            static_cast<std::size_t>(perPixel))));
        rows.push_back(row);
    }
    return rows;
}

TEST(UpdateTalmoReadback, IconIsTheXpmIn16Colours) {
    HMODULE module = UpdateTalmoModule();
    HICON icon = LoadIconA(module, MAKEINTRESOURCEA(128));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP mask{};
    ASSERT_GT(GetObjectA(info.hbmMask, sizeof mask, &mask), 0);
    EXPECT_EQ(mask.bmWidth, 32);
    DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);

    // The image the group names, as stored: a 4-bit bitmap, its palette, then the
    // colour rows and the transparency mask, both bottom-up.
    std::string group, image;
    ASSERT_TRUE(readback::Resource(module, MAKEINTRESOURCEA(128), RT_GROUP_ICON, &group));
    int id = LookupIconIdFromDirectory(reinterpret_cast<BYTE*>(group.data()), TRUE);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(readback::Resource(module, MAKEINTRESOURCEA(id), RT_ICON, &image));
    // 16 colours of 4 bytes; 32 rows of 32 pixels of 4 bits; 32 rows of 32 mask bits.
    constexpr std::size_t kPaletteBytes = std::size_t{16} * 4;
    constexpr std::size_t kColourBytes = std::size_t{32} * 16;
    constexpr std::size_t kMaskBytes = std::size_t{32} * 4;
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER) + kPaletteBytes + kColourBytes + kMaskBytes);
    BITMAPINFOHEADER header;
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 32);
    EXPECT_EQ(header.biHeight, 64);  // colours and mask
    ASSERT_EQ(header.biBitCount, 4);
    const auto* palette = reinterpret_cast<const BYTE*>(image.data()) + header.biSize;
    const BYTE* colours = palette + kPaletteBytes;
    const BYTE* masks = colours + kColourBytes;

    const auto xpm = ReadXpm(ReadFile(ICON_XPM));
    ASSERT_EQ(xpm.size(), 32u);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int row = 31 - y;
            const bool transparent = masks[row * 4 + x / 8] & (0x80 >> (x % 8));
            const int index = (colours[row * 16 + x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
            const BYTE* quad = palette + std::ptrdiff_t{index} * 4;  // blue, green, red
            const long colour = (long{quad[2]} << 16) | (long{quad[1]} << 8) | quad[0];
            const long expected = xpm[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            EXPECT_EQ(transparent, expected == -1) << x << "," << y;
            if (expected != -1) {
                EXPECT_EQ(colour, expected) << x << "," << y;
            }
        }
    }
}

// Read by the system's manifest reader, as when the program starts: the program asks
// for an administrator (tests/resources/program_manifest_test.py reads the rest).
TEST(UpdateTalmoReadback, ManifestAsksForAnAdministrator) {
    DWORD error = 0;
    const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level =
        readback::ManifestRunLevel(UPDATETALMO_PROGRAM, &error);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);
    EXPECT_EQ(level.UiAccess, 0u);
}

}  // namespace
