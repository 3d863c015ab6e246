// Windows only: points this test program's own import entry for a system function at
// a replacement, for the lifetime of the patch.
//
// On Windows the programs' code calls a system function (MessageBoxA, WriteFile,
// LockResource...) through the import table of the executable it is linked into
// (the __imp_ entry), so a definition of the same name linked into a test program
// never reaches it, as it does on Linux. A test that needs a scripted answer or a
// fault on purpose (a box that answers No, a write that stops short, a resource that
// cannot be locked) rewrites the entry instead. Only code linked into the test
// program is affected: the system's own libraries keep calling the real function.
//
// A death test on Windows runs in a new copy of the test program, which runs the
// test again from its start: a patch made before EXPECT_EXIT (or at program start)
// is made again there.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstring>
#include <vector>

namespace testsupport {

class ImportPatch {
  public:
    // dll is the library's name as imported ("user32.dll", "kernel32.dll"), in any case.
    ImportPatch(const char* dll, const char* function, const void* replacement) {
        for (void** slot : Slots(dll, function)) {
            slots_.push_back({slot, *slot});
            Write(slot, replacement);
        }
    }
    ~ImportPatch() {
        for (const Patched& patched : slots_) Write(patched.slot, patched.original);
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // False when the program imports no such function: nothing was changed.
    bool applied() const { return !slots_.empty(); }
    // The function the entry pointed at before, to call from the replacement.
    template <class F>
    F original() const {
        return slots_.empty() ? nullptr : reinterpret_cast<F>(slots_.front().original);
    }

  private:
    struct Patched {
        void** slot;
        void* original;
    };

    static std::vector<void**> Slots(const char* dll, const char* function) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        std::vector<void**> slots;
        if (imports.VirtualAddress == 0) return slots;
        for (auto* desc =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             desc->Name != 0; ++desc) {
            if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
            // The names are read from the lookup table; the addresses live in the other.
            const DWORD names =
                desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
            auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + names);
            auto* address = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
            for (; name->u1.AddressOfData != 0; ++name, ++address) {
                if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                    slots.push_back(reinterpret_cast<void**>(&address->u1.Function));
            }
        }
        return slots;
    }

    static void Write(void** slot, const void* value) {
        DWORD old = 0;
        VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
        *slot = const_cast<void*>(value);
        VirtualProtect(slot, sizeof *slot, old, &old);
    }

    std::vector<Patched> slots_;
};

}  // namespace testsupport

#endif  // _WIN32
