// Catalogue entries of UpdateTalmo that are written here rather than kept as files.
// Lists keep their NUL separators: each text is a string_view with its full length.
#include <span>

#include "platform/resources.h"

using namespace std::string_view_literals;

namespace {

constexpr CatalogueText kTexts[] = {
    // The procedure list: text-file name, then the number of its procedure text.
    {104,
     "sp_SaveAnsweredQuestion.sql\0 102\0sp_SaveComponent.sql\0 103\0"
     "sp_SearchSavedAssessments.sql\0 109\0sp_getSummarySystemSensitivity.sql\0 110"sv},
    // Schema statements, run in number order up to the first number without text.
    {300, " alter table component_criticality drop constraint asID9"sv},
    {301, " alter table conn_components drop constraint asID14"sv},
    {302, " alter table components ALTER COLUMN assessment_obj TEXT"sv},
};

}  // namespace

std::span<const CatalogueText> UpdateTalmoCatalogue() { return kTexts; }
