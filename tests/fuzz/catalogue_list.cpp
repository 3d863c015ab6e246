// Loads arbitrary catalogue texts into buffers of arbitrary capacity and walks them
// as lists; every string handed out must lie inside the buffer. First two bytes:
// the capacity; the rest: the entry's text.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "resources/catalogue_list.h"
#include "resources/store.h"

namespace {

void WalkInside(const char* buffer, size_t capacity) {
    CatalogueListReader list(buffer, capacity);
    const char *first, *second;
    size_t pairs = 0;
    while (list.Next(&first, &second)) {
        for (const char* s : {first, second}) {
            const bool inside = s >= buffer && s < buffer + capacity;
            if (*s && (!inside || strnlen(s, capacity - static_cast<size_t>(s - buffer)) ==
                                      capacity - static_cast<size_t>(s - buffer)))
                __builtin_trap();
        }
        if (!*first || ++pairs > capacity) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t capacity = 1 + ((static_cast<size_t>(data[0]) << 8 | data[1]) % 8192);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    // As the passes do: a zero-filled buffer of exactly that capacity, then the load.
    ResourceModule module({{104, text}}, {});
    std::vector<char> buffer(capacity, '\0');
    const int count = LoadCatalogueString(&module, 104, buffer.data(), static_cast<int>(capacity));
    if (count < 0 || static_cast<size_t>(count) >= capacity || buffer[static_cast<size_t>(count)])
        __builtin_trap();
    WalkInside(buffer.data(), capacity);

    // And the raw bytes with no terminator at all.
    std::vector<char> raw(text.begin(), text.end());
    if (!raw.empty()) WalkInside(raw.data(), raw.size());
    return 0;
}
