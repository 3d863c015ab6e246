// Catalogue entries of UpdateTalmo that are written here rather than kept as files.
// Lists keep their NUL separators: each text is a string_view with its full length.
#include <array>
#include <span>

#include "platform/resources.h"

using namespace std::string_view_literals;

namespace {

constexpr std::array<CatalogueText, 0> kTexts{};

}  // namespace

std::span<const CatalogueText> UpdateTalmoCatalogue() { return kTexts; }
