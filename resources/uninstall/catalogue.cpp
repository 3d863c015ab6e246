// Catalogue entries of the uninstall launcher that are written here rather than kept as files.
// Lists keep their NUL separators: each text is a string_view with its full length.
#include <array>
#include <span>

#include "platform/resources.h"

using namespace std::string_view_literals;

namespace {

constexpr std::array kTexts{
    // The confirmation asked before anything is written.
    CatalogueText{104,
                  "Are you sure that you want to uninstall VORN TALMO tool and delete all the "
                  "stored assessments?"sv},
};

}  // namespace

std::span<const CatalogueText> UninstallCatalogue() { return kTexts; }
