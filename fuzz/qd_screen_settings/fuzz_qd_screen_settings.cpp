// QdTemperature's screen settings in a document are outside input: arbitrary bytes as that record (without
// its mark) read into the picture library; every picture's rows expanded and each listed series shown in
// turn; then the library written again must read back to the same entries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/TaggedFile.h"
#include "qdtemperature/PictureLibrary.h"

namespace {

struct Seen {
    std::vector<int32_t> indexes;
    int width, height;
    std::vector<uint8_t> rows;
    bool operator==(const Seen&) const = default;
};

// The entries a save writes: those that list a series.
std::vector<Seen> Written(const PictureLibrary& library) {
    std::vector<Seen> out;
    for (const auto& e : library.Entries()) {
        if (e.indexes.empty()) continue;
        Seen s{e.indexes, e.picture->GetSize().cx, e.picture->GetSize().cy, {}};
        e.picture->GetRows(s.rows);
        out.push_back(std::move(s));
    }
    return out;
}

// The library of a record held in memory; false when the bytes are no record.
bool LoadLibrary(const uint8_t* bytes, size_t size, PictureLibrary* library) {
    TaggedFile record;
    if (size > (1u << 20) || record.OpenMemory(bytes, uint32_t(size)) != 0) return false;
    library->Load(record);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PictureLibrary library;
    if (!LoadLibrary(data, size, &library)) return 0;
    std::vector<int32_t> listed;
    for (const auto& e : library.Entries()) listed.insert(listed.end(), e.indexes.begin(), e.indexes.end());
    for (int32_t index : listed) library.SelectForSeries(index);
    library.SelectForSeries(-12345);  // listed by none, with or without a current picture

    TaggedFile again;
    if (again.Create(0, false) != 0) return 0;
    library.Save(again);
    uint32_t length = 0;
    const std::unique_ptr<uint8_t[]> bytes = again.ReadAll(&length);
    if (!bytes) return 0;
    PictureLibrary back;
    if (!LoadLibrary(bytes.get(), length, &back)) __builtin_trap();
    if (Written(back) != Written(library)) __builtin_trap();
    return 0;
}
