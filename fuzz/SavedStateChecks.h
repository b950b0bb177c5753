// What the saved-state fuzz targets of the display plug-ins share: each nested record of a tag handed to
// a reader in turn, and the check that flags read from a file are 0 or 1.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "base/TaggedFile.h"

// Calls read(child) for the first `most` nested records of `tag`, stopping at the first missing one.
template <class Read>
void ForEachNestedRecord(TaggedFile& record, uint16_t tag, int most, Read&& read) {
    for (int n = 1; n <= most; ++n) {
        TaggedFile* child = nullptr;
        if (record.ReadRecord(tag, &child, n) != 0) break;
        std::unique_ptr<TaggedFile> owned(child);
        read(*owned);
    }
}

inline void AbortUnlessFlags(std::initializer_list<uint8_t> flags) {
    for (uint8_t f : flags)
        if (f > 1) std::abort();
}
