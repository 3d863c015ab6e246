// Catalogue entries of UpdateTalmo that are written here rather than kept as files.
// Lists keep their NUL separators: each text is a string_view with its full length.
#include <span>

#include "platform/resources.h"

using namespace std::string_view_literals;

namespace {

// Payload manifests: pairs of (target path relative to the component's base folder,
// payload name). No NUL after the last string: the load and the zero-filled buffer
// supply the list's end.
constexpr std::string_view kManagerManifest =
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
    "..\\Reports\\SystemID(M)_Report_Template.xlt\0SYS_ID"sv;
static_assert(kManagerManifest.size() == 411);

constexpr std::string_view kSystemManifest =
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
    "..\\DbManager.exe\0DBMANAGER"sv;
static_assert(kSystemManifest.size() == 300);

constexpr CatalogueText kTexts[] = {
    // The procedure list: text-file name, then the number of its procedure text.
    {104,
     "sp_SaveAnsweredQuestion.sql\0 102\0sp_SaveComponent.sql\0 103\0"
     "sp_SearchSavedAssessments.sql\0 109\0sp_getSummarySystemSensitivity.sql\0 110"sv},
    // Schema statements, run in number order up to the first number without text.
    {300, " alter table component_criticality drop constraint asID9"sv},
    {301, " alter table conn_components drop constraint asID14"sv},
    {302, " alter table components ALTER COLUMN assessment_obj TEXT"sv},
    {107, kManagerManifest},
    {108, kSystemManifest},
};

}  // namespace

std::span<const CatalogueText> UpdateTalmoCatalogue() { return kTexts; }
