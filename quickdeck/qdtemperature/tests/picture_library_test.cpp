// The picture mode's library: which picture a series is shown on, and the screen-settings record it is
// kept in (byte for byte, and read back from records that are short, damaged or hold more than they say).
#include "qdtemperature/PictureLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/TaggedFile.h"
#include "platform/path.h"
#include "testsupport/TaggedBytes.h"
#include "testsupport/TempFolder.h"

namespace {

namespace tb = testsupport::tagged;

// A 1 × 1 24-bit picture of one colour.
std::unique_ptr<PBitmap> Dot(uint8_t blue, uint8_t green, uint8_t red) {
    PBitmapInfoHeader h;
    h.biWidth = 1;
    h.biHeight = 1;
    h.biBitCount = 24;
    h.biSizeImage = 4;
    const uint8_t row[4] = {blue, green, red, 0};
    auto p = std::make_unique<PBitmap>();
    EXPECT_TRUE(p->SetRows(h, {}, row));
    return p;
}

// The fields a 1 × 1 24-bit picture is saved as.
tb::Bytes DotFields(uint8_t blue, uint8_t green, uint8_t red) {
    auto u = [](uint16_t type, uint16_t tag, uint32_t v) { return tb::Field(type, tag, tb::U32(v)); };
    return u(6, 0, 40) + u(3, 1, 1) + u(3, 2, 1) + u(4, 3, 1) + u(4, 4, 24) + u(6, 5, 0) + u(6, 6, 4) + u(3, 7, 0) +
           u(3, 8, 0) + u(6, 9, 0) + u(6, 10, 0) + u(6, 12, 4) +
           tb::Field(19, 13, std::string{char(blue), char(green), char(red), 0}) + u(2, 14, 0);
}

tb::Bytes Indexes(const std::vector<int32_t>& indexes, int32_t stated) {
    tb::Bytes b = tb::Field(3, 5002, tb::U32(uint32_t(stated)));
    for (int32_t i : indexes) b += tb::Field(3, 5003, tb::U32(uint32_t(i)));
    return b;
}

tb::Bytes Entry(uint8_t kind, const tb::Bytes& fields) { return tb::Field(18, 5000, tb::Record(kind, fields)); }

// The library read from a record (given without its mark).
void LoadFrom(const tb::Bytes& record, PictureLibrary* library) {
    TaggedFile file;
    ASSERT_EQ(file.OpenMemory(record.data(), uint32_t(record.size())), 0);
    EXPECT_EQ(library->Load(file), 0);
}

uint8_t RedOf(const PBitmap* p) {
    std::vector<uint8_t> rows;
    return p && p->GetRows(rows) ? rows[2] : 0;
}

TEST(PictureLibrary, EachSeriesStaysOnThePictureCurrentWhenItWasFirstShown) {
    PictureLibrary lib;
    lib.SelectForSeries(0);  // no picture: nothing to tie the series to
    EXPECT_TRUE(lib.Entries().empty());

    lib.SetCurrent(Dot(0, 0, 1));
    const PBitmap* first = lib.Current();
    lib.SelectForSeries(0);
    lib.SelectForSeries(1);  // joins the current picture's entry
    ASSERT_EQ(lib.Entries().size(), 1u);
    EXPECT_EQ(lib.Entries()[0].picture.get(), first);
    EXPECT_EQ(lib.Entries()[0].indexes, (std::vector<int32_t>{0, 1}));

    lib.SetCurrent(Dot(0, 0, 2));
    lib.SetCurrent(Dot(0, 0, 3));  // replaces the loose one
    EXPECT_EQ(RedOf(lib.Current()), 3);
    lib.SelectForSeries(2);
    ASSERT_EQ(lib.Entries().size(), 2u);
    EXPECT_EQ(lib.Entries()[1].indexes, (std::vector<int32_t>{2}));

    // Shown again, each series brings its own picture back.
    const std::pair<int, uint8_t> shown[] = {{1, 1}, {2, 3}, {0, 1}, {2, 3}};
    for (const auto& [series, red] : shown) {
        lib.SelectForSeries(series);
        EXPECT_EQ(RedOf(lib.Current()), red) << series;
    }
    EXPECT_EQ(lib.Entries().size(), 2u);
}

TEST(PictureLibrary, SavesOneNumberedRecordPerEntryThatListsASeries) {
    PictureLibrary lib;
    // The middle entry lists nothing and is not written, so the last one is numbered 1.
    const tb::Bytes stored =
        tb::Record(0,
                   Entry(0, DotFields(1, 2, 3) + Indexes({0, 3}, 2)) + Entry(1, DotFields(4, 5, 6) + Indexes({}, 0)) +
                       Entry(2, DotFields(7, 8, 9) + Indexes({-1}, 1)),
                   false);
    LoadFrom(stored, &lib);
    ASSERT_EQ(lib.Entries().size(), 3u);

    testsupport::TempFolder dir("qdpic");
    const WString path(platform::FromHostPath(dir / "screen.rec"));
    {
        TaggedFile root;
        ASSERT_EQ(root.Open(path, true), 0);
        EXPECT_EQ(lib.Save(root), 0);
        ASSERT_EQ(root.Close(), 0);
    }
    const tb::Bytes expected = tb::Record(
        0, Entry(0, DotFields(1, 2, 3) + Indexes({0, 3}, 2)) + Entry(1, DotFields(7, 8, 9) + Indexes({-1}, 1)));
    EXPECT_EQ(testsupport::ReadFile(dir / "screen.rec"), expected);
}

TEST(PictureLibrary, ReadsWhatRecordsHoldAndLeavesOutPicturesThatDoNotRead) {
    const tb::Bytes good = DotFields(1, 2, 3);
    tb::Bytes wide = good;  // the width field made 5000: beyond what a picture may be
    wide.replace(wide.find(tb::Field(3, 1, tb::U32(1))), 12, tb::Field(3, 1, tb::U32(5000)));
    struct Row {
        const char* what;
        tb::Bytes fields;
        std::vector<std::vector<int32_t>> entries;
    };
    const Row rows[] = {
        {"none", tb::Field(3, 1, tb::U32(7)), {}},
        {"two entries", Entry(0, good + Indexes({4}, 1)) + Entry(1, good + Indexes({5, 6}, 2)), {{4}, {5, 6}}},
        {"count beyond the indexes held", Entry(0, good + Indexes({4, 5}, 1000000)), {{4, 5}}},
        {"count below them", Entry(0, good + Indexes({4, 5}, 1)), {{4}}},
        {"negative count", Entry(0, good + Indexes({4}, -3)), {{}}},
        {"a picture that does not read", Entry(0, wide + Indexes({4}, 1)) + Entry(1, good + Indexes({5}, 1)), {{5}}},
        {"no picture at all", Entry(0, Indexes({4}, 1)) + Entry(1, good + Indexes({5}, 1)), {{5}}},
        {"an entry that is not a record", tb::Field(3, 5000, tb::U32(0)) + Entry(1, good + Indexes({5}, 1)), {}},
    };
    for (const Row& row : rows) {
        PictureLibrary lib;
        LoadFrom(tb::Record(0, row.fields, false), &lib);
        std::vector<std::vector<int32_t>> got;
        for (const auto& e : lib.Entries()) {
            EXPECT_EQ(RedOf(e.picture.get()), 3) << row.what;
            got.push_back(e.indexes);
        }
        EXPECT_EQ(got, row.entries) << row.what;
        EXPECT_EQ(lib.Current(), nullptr) << row.what;
    }
}

}  // namespace
