// A store with UpdateTalmo's own catalogue (manifests, statements, procedure texts) and,
// under every payload name of its manifests, a blob of a chosen size: an update run
// whose file writes take long enough to be interrupted part way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "resources/catalogue_list.h"
#include "resources/updatetalmo/module.h"
#include "resources/updatetalmo/resource.h"

namespace testsupport {

// The bytes of the large blob of that name: the name, then a filler of its own.
inline std::string LargeBlob(const std::string& name, std::size_t size) {
    std::string bytes(size, static_cast<char>('a' + name.size() % 26));
    bytes.replace(0, std::min(name.size(), size), name.substr(0, size));
    return bytes;
}

// The (target, payload name) rows of a manifest of UpdateTalmo's catalogue.
inline std::vector<std::pair<std::string, std::string>> ManifestOf(UINT entry) {
    std::vector<char> buffer(8192, '\0');
    LoadStringA(&UpdateTalmoResources(), entry, buffer.data(), static_cast<int>(buffer.size()));
    CatalogueListReader reader(buffer.data(), buffer.size());
    std::vector<std::pair<std::string, std::string>> rows;
    const char* target;
    const char* payload;
    while (reader.Next(&target, &payload)) rows.emplace_back(target, payload);
    return rows;
}

namespace detail {
struct LargeBlobBytes {
    std::vector<std::string> names, bytes;
};
}  // namespace detail

class LargePayloadModule : private detail::LargeBlobBytes, public ResourceModule {
  public:
    explicit LargePayloadModule(std::size_t size)
        : detail::LargeBlobBytes(Make(size)), ResourceModule({}, Blobs()) {}

    std::string_view Text(UINT id) const override { return UpdateTalmoResources().Text(id); }

  private:
    static detail::LargeBlobBytes Make(std::size_t size) {
        detail::LargeBlobBytes made;
        for (UINT entry : {IDS_MANIFEST_SYSTEM, IDS_MANIFEST_MANAGER}) {
            for (const auto& row : ManifestOf(entry)) {
                made.names.push_back(row.second);
                made.bytes.push_back(LargeBlob(row.second, size));
            }
        }
        return made;
    }
    std::vector<ResourceBlob> Blobs() const {
        std::vector<ResourceBlob> blobs;
        for (std::size_t i = 0; i < names.size(); ++i)
            blobs.push_back({names[i].c_str(), "CUSTOM",
                             reinterpret_cast<const BYTE*>(bytes[i].data()),
                             static_cast<DWORD>(bytes[i].size())});
        return blobs;
    }
};

}  // namespace testsupport
