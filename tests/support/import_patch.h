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

#include <vector>

namespace testsupport {

class ImportPatch {
  public:
    // dll is the library's name as imported ("user32.dll", "kernel32.dll"), in any case.
    ImportPatch(const char* dll, const char* function, const void* replacement);
    ~ImportPatch();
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

    std::vector<Patched> slots_;
};

}  // namespace testsupport

#endif  // _WIN32
