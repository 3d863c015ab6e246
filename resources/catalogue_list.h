// Walks a catalogue list loaded into a buffer: NUL-separated strings read in
// pairs, ended by an empty string where the first of a pair is expected.
#pragma once

#include <cstddef>

class CatalogueListReader {
  public:
    // `buffer` holds `capacity` bytes; the reader never looks past them.
    CatalogueListReader(const char* buffer, std::size_t capacity)
        : buffer_(buffer), capacity_(capacity) {}

    // The next pair. Returns false at the list's closing empty string, or where the
    // buffer ends before a first string is complete (a list cut by its load).
    // A first string with nothing behind it is paired with the empty string.
    bool Next(const char** first, const char** second);

  private:
    // The string at pos_ when it ends inside the buffer; nullptr otherwise.
    const char* Take();

    const char* buffer_;
    std::size_t capacity_;
    std::size_t pos_ = 0;
};
