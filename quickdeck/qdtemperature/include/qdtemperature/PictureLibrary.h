// The pictures of QdTemperature's picture mode: entries of a picture and the keyed series (by their
// index) shown on it, and the current picture. A series is tied to the picture that was current when it
// was first shown. The library is kept in the screen-settings record, one nested record per entry that
// lists a series. No window system here: the record is read in the sanitizer and fuzz builds.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "app/PBitmap.h"

class TaggedFile;

class PictureLibrary {
public:
    static constexpr uint16_t kTagEntry = 5000;       // nested: the picture's fields, then the indexes
    static constexpr uint16_t kTagIndexCount = 5002;  // 32-bit: how many indexes follow
    static constexpr uint16_t kTagIndex = 5003;       // 32-bit, once per index

    struct Entry {
        std::unique_ptr<PBitmap> picture;
        std::vector<int32_t> indexes;
    };

    PictureLibrary() = default;
    PictureLibrary(const PictureLibrary&) = delete;
    PictureLibrary& operator=(const PictureLibrary&) = delete;

    // The picture becomes current (null: none); the one it replaces is dropped unless an entry holds it.
    void SetCurrent(std::unique_ptr<PBitmap> picture);
    PBitmap* Current() const { return current_; }
    // The picture of the entry that lists the series becomes current; a series not listed yet joins the
    // current picture's entry, or a new entry made of the current picture. Nothing without a picture.
    void SelectForSeries(int seriesIndex);
    // One nested record per entry that lists a series, numbered by its place among those written. 0.
    int Save(TaggedFile& record);
    // Appends an entry per nested record until one is missing; an entry whose picture does not read is
    // left out. 0.
    int Load(TaggedFile& record);

    const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    std::unique_ptr<PBitmap> loose_;  // the current picture while no entry holds it
    PBitmap* current_ = nullptr;
};
