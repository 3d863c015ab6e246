// A string catalogue of a test's own, for the cases that a program's shipped one
// cannot show, handed to the code as the module whose resources it reads
// (AfxSetResourceHandle). On Linux it is a compiled-in store of the texts. On Windows
// it is a real module: a copy of an empty resource-only DLL (catalogue_base.dll,
// beside the test program) into which the texts are written as string tables with
// UpdateResourceA, loaded as a data file, so that the real LoadStringA reads them.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/resource_module.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class CatalogueModule {
  public:
    // The texts by number; a number without text has none.
    explicit CatalogueModule(std::map<UINT, std::string> texts) : texts_(std::move(texts)) {
#ifdef _WIN32
        handle_ = WriteModule();
#else
        std::vector<CatalogueText> entries;
        for (const auto& [id, text] : texts_) entries.push_back({id, text});
        store_ = std::make_unique<ResourceModule>(std::move(entries), std::vector<ResourceBlob>{});
        handle_ = store_.get();
#endif
    }
    ~CatalogueModule() {
#ifdef _WIN32
        if (handle_) FreeLibrary(handle_);
#endif
    }
    CatalogueModule(const CatalogueModule&) = delete;
    CatalogueModule& operator=(const CatalogueModule&) = delete;

    // The module; null (Windows) when it could not be made.
    HINSTANCE handle() const {
        return handle_;
    }

  private:
    std::map<UINT, std::string> texts_;

#ifdef _WIN32
    // A string table holds its texts in blocks of 16 numbers, block n holding the
    // numbers 16(n-1) to 16n-1; each text is its length in UTF-16 units, then its
    // units (from the ANSI code page, as LoadStringA converts them back).
    HMODULE WriteModule() const {
        char self[MAX_PATH];
        const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
        if (length == 0 || length == sizeof self) return nullptr;
        const fs::path base = fs::path(self).parent_path() / "catalogue_base.dll";
        const std::string copy = (folder_.path() / "catalogue.dll").string();
        if (!CopyFileA(base.string().c_str(), copy.c_str(), TRUE)) return nullptr;

        std::map<UINT, std::wstring> blocks;
        for (const auto& [id, text] : texts_) blocks[id / 16 + 1];
        for (auto& [block, units] : blocks) {
            for (UINT id = (block - 1) * 16; id < block * 16; ++id) {
                const auto entry = texts_.find(id);
                const std::string text = entry == texts_.end() ? std::string() : entry->second;
                const int count = MultiByteToWideChar(CP_ACP, 0, text.data(),
                                                      static_cast<int>(text.size()), nullptr, 0);
                units += static_cast<wchar_t>(count);
                const std::size_t at = units.size();
                units.resize(at + count);
                MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                    units.data() + at, count);
            }
        }
        HANDLE update = BeginUpdateResourceA(copy.c_str(), TRUE);
        if (!update) return nullptr;
        bool written = true;
        for (const auto& [block, units] : blocks) {
            written =
                written && UpdateResourceA(update, RT_STRING, MAKEINTRESOURCEA(block),
                                           MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                           const_cast<wchar_t*>(units.data()),
                                           static_cast<DWORD>(units.size() * sizeof(wchar_t)));
        }
        if (!EndUpdateResourceA(update, !written) || !written) return nullptr;
        return LoadLibraryExA(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }

    TempDir folder_;
#else
    std::unique_ptr<ResourceModule> store_;
#endif
    HINSTANCE handle_ = nullptr;
};

}  // namespace testsupport
