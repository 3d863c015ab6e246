#include "resources/catalogue_list.h"

#include <cstring>

const char* CatalogueListReader::Take() {
    if (pos_ >= capacity_) return nullptr;
    const char* text = buffer_ + pos_;
    std::size_t length = strnlen(text, capacity_ - pos_);
    if (length == capacity_ - pos_) return nullptr;  // no NUL before the end
    pos_ += length + 1;
    return text;
}

bool CatalogueListReader::Next(const char** first, const char** second) {
    const char* head = Take();
    if (!head || *head == '\0') {
        pos_ = capacity_;
        return false;
    }
    const char* tail = Take();
    if (!tail) {
        tail = "";
        pos_ = capacity_;
    }
    *first = head;
    *second = tail;
    return true;
}
