// Records of notes, runs, user columns and formulas: bytes, sound blocks, and what comes back on loading.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "record_io.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/volume.h"
#include "measurement_fixture.h"

namespace {

using fwtest::Text;

// A formatted RAM disk for the length of a test: notes keep their sounds there.
class FwRecords : public fwtest::MeasurementTest {
protected:
    // A failed ASSERT_TRUE leaves SetUp at once, so a disk that could not be made is never
    // formatted, and gtest then skips the test body but still runs TearDown.
    void SetUp() override {
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
    }
    // This override replaces the fixture's own TearDown, so the base must be called by hand;
    // without that call, formulas left by one test would live on into the next.
    void TearDown() override {
        MeasurementTest::TearDown();
        fw::FreeDisks();
    }

    // A saver that returns anything but 0 is recorded as a failure inside SavedRecord, yet the
    // bytes still come back and the test goes on.
    template <class F>
    static std::vector<uint8_t> Saved(F save) {
        return fwtest::SavedRecord(save);
    }
    using Reader = fwtest::RecordReader;

    // ASSERT_TRUE needs a void function and returns only from this helper, so a caller carries on
    // even when the folder was not made.
    static void MakeSoundsFolder() {
        fw::FileStream folder;
        ASSERT_TRUE(folder.Create(u"\\\\__ram\\sounds", fw::kEntryTypeFolder, 0, false));
    }

    // Writes in pieces of at most 0x8000 bytes because the length passed to Write is cut to 16
    // bits. A size of 150000 takes four full pieces and one of 18928; a size of 0 leaves an empty
    // file.
    static void WriteFile(const char16_t* path, uint32_t size) {
        fw::FileStream f;
        ASSERT_TRUE(f.Create(path, 0, 0, true));
        std::vector<uint8_t> chunk(0x8000);
        for (uint32_t done = 0; done < size;) {
            const uint32_t n = std::min<uint32_t>(uint32_t(chunk.size()), size - done);
            // The pattern follows the offset in the whole file, not in the piece: offset 37 gives
            // 259, kept as 3.
            for (uint32_t i = 0; i < n; ++i) chunk[i] = uint8_t((done + i) * 7);
            ASSERT_TRUE(f.Write(chunk.data(), uint16_t(n)));
            done += n;
        }
    }
};

// Lowest byte first whatever the host's byte order: 0x3FC00000 becomes 00 00 C0 3F.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Lays out one field by hand: four bytes of length, two of type, two of tag, then the data. The
// length counts the data alone, so a field made with U32 says 4 but takes 12 bytes.
void Field(std::vector<uint8_t>& b, uint16_t type, int16_t tag, const std::vector<uint8_t>& data) {
    Put32(b, uint32_t(data.size()));
    b.push_back(uint8_t(type));
    b.push_back(uint8_t(type >> 8));
    b.push_back(uint8_t(uint16_t(tag)));
    b.push_back(uint8_t(uint16_t(tag) >> 8));
    b.insert(b.end(), data.begin(), data.end());
}
std::vector<uint8_t> U32(uint32_t v) {
    std::vector<uint8_t> b;
    Put32(b, v);
    return b;
}

// The expected bytes are built without the saver, so a change in field order, type or width shows
// up here. Floats stand as their bit patterns, and texts carry a two-byte zero at the end, which
// is all an empty text has.
TEST_F(FwRecords, NoteRecordBytes) {
    fw::DataNote note(3, 1.5f, -2);
    note.SetText(fw::WString(u"Hi"));
    const auto bytes = Saved([&](fw::RecordSink& s) { return note.Save(s); });
    std::vector<uint8_t> body;
    Field(body, 4, 0, U32(0));            // number
    Field(body, 2, 1, U32(2));            // style
    Field(body, 20, 2, U32(0x3FC00000));  // x
    Field(body, 20, 3, U32(0xC0000000));  // y
    Field(body, 6, 4, U32(3));            // key
    Field(body, 0, 5, U32(0));            // flag
    Field(body, 10, 6, {'H', 0, 'i', 0, 0, 0});
    Field(body, 10, 7, {0, 0});  // no sound: no tags 8 to 10
    std::vector<uint8_t> want;
    // The leading length covers the whole record, its own four bytes and the kind byte included:
    // six fields of 12 bytes, one of 14 and one of 10 make 96, so 101 is written.
    Put32(want, uint32_t(body.size() + 5));
    want.push_back(0);  // record kind
    want.insert(want.end(), body.begin(), body.end());
    EXPECT_EQ(bytes, want);
}

TEST_F(FwRecords, SoundGoesInBlocksOfAtMost65535AndComesBack) {
    MakeSoundsFolder();
    WriteFile(u"\\\\__ram\\sounds\\Ano_10", 150000);
    fw::DataNote note(1, 2, 3);
    note.SetSoundFile(fw::WString(u"\\Ano_10"));
    EXPECT_EQ(Text(note.soundFile()), u"sounds\\Ano_10");
    const auto bytes = Saved([&](fw::RecordSink& s) { return note.Save(s); });
    Reader r(bytes);
    std::vector<uint32_t> blocks;
    // The last argument of FindField picks the occurrence of tag 10, counted from 1, and the first
    // one not found ends the loop.
    for (uint32_t k = 1;; ++k) {
        uint32_t length = 0;
        if (r.record.FindField(0xFFFFFFFF, kTfBlock, 10, k, &length) != 0) break;
        blocks.push_back(length);
    }
    // Two full blocks hold 131070 bytes, which leaves 18930 of the 150000 for the last.
    EXPECT_EQ(blocks, (std::vector<uint32_t>{65535, 65535, 18930}));
    r.record.SetError(0);

    // Loading recreates the file from the blocks.
    ASSERT_TRUE(fw::DeletePath(u"\\\\__ram\\sounds\\Ano_10"));
    // With the file deleted first, its presence after Load can only come from the record.
    Reader again(bytes);
    fw::DataNote loaded;
    EXPECT_EQ(loaded.Load(again.sink), 0);
    fw::FileStream f;
    ASSERT_TRUE(f.Open(u"\\\\__ram\\sounds\\Ano_10"));
    EXPECT_EQ(f.GetSize(), 150000u);
}

// A note record with a sound: its claimed size and chunk, then the blocks as given.
std::vector<uint8_t> SoundNoteRecord(const char16_t* name, uint32_t size, uint16_t chunk,
                                     const std::vector<std::vector<uint8_t>>& blocks) {
    // Writes the fields straight into the store instead of saving a note, so the claimed size and
    // chunk can disagree with the blocks.
    return fwtest::SavedRecord([&](fw::RecordSink& sink) {
        fw::FirmwareTaggedFile* s = sink.GetStore();
        s->WriteHandle(4, 0);
        s->WriteText(7, name);
        s->WriteHandle(8, size);
        s->WriteUShort(9, chunk);
        for (const auto& b : blocks) s->WriteBlock(10, uint32_t(b.size()), b.data());
        return 0;
    });
}

TEST_F(FwRecords, SoundSizeBeyondItsBlocksDropsTheSound) {
    // Claims a megabyte, carries 10 bytes: nothing is sized from the claim, the note fails.
    Reader r(SoundNoteRecord(u"sounds\\Ano_20", 1000000, 65535, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}));
    fw::DataNote note;
    EXPECT_NE(note.Load(r.sink), 0);
    EXPECT_TRUE(note.soundFile().IsEmpty());
    EXPECT_FALSE(fw::PathExists(u"\\\\__ram\\sounds\\Ano_20"));
}

// Blocks of 5 and 10 bytes under a chunk of 10 claiming 20 bytes: the short first block is not read
// again to fill its chunk (which gave its bytes twice and a "loaded" sound of 20), the note fails. The
// same blocks with the short one last, claiming their 15 bytes, come back whole.
TEST_F(FwRecords, AShortBlockBeforeTheLastIsDamage) {
    MakeSoundsFolder();
    const std::vector<uint8_t> five{1, 2, 3, 4, 5}, ten{11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    {
        // A claim of 20 under a chunk of 10 calls for two blocks of 10, but the first holds 5.
        Reader r(SoundNoteRecord(u"sounds\\Ano_21", 20, 10, {five, ten}));
        fw::DataNote note;
        EXPECT_NE(note.Load(r.sink), 0);
        EXPECT_TRUE(note.soundFile().IsEmpty());
        EXPECT_FALSE(fw::PathExists(u"\\\\__ram\\sounds\\Ano_21"));
    }
    // Here 15 bytes split into a full 10 and a last 5, so the short block is in the one place
    // where it is allowed.
    Reader r(SoundNoteRecord(u"sounds\\Ano_21", 15, 10, {ten, five}));
    fw::DataNote note;
    ASSERT_EQ(note.Load(r.sink), 0);
    fw::FileStream f;
    ASSERT_TRUE(f.Open(u"\\\\__ram\\sounds\\Ano_21"));
    uint8_t back[15] = {};
    uint16_t got = 0;
    ASSERT_TRUE(f.Read(back, 15, &got));
    EXPECT_EQ(std::vector<uint8_t>(back, back + got),
              (std::vector<uint8_t>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 1, 2, 3, 4, 5}));
}

TEST_F(FwRecords, UserColumnWithNotesComesBackUnderItsHandle) {
    auto u = std::make_unique<fw::UserDataSource>();
    u->SetUnits(fw::WString(u"cm"));
    for (uint32_t i = 0; i < 3; ++i) u->SetValue(i, 1.5f * float(i));
    fw::RunData* run = u->GetRun(0, true);
    run->AddNote(2, new fw::DataNote(2, 3, 3));
    run->FindNote(2)->SetText(fw::WString(u"peak"));
    // Number, handle and name are copied now because the column and its note are gone after the
    // reset below.
    const uint16_t number = run->FindNote(2)->number();
    const uint32_t handle = u->handle();
    const fw::WString name = u->GetName();
    const auto bytes = Saved([&](fw::RecordSink& s) { return u->Save(s); });
    u.reset();  // a new experiment: the column is gone, an application still keeps its handle

    std::vector<fw::ObjectHeader> headers;
    {
        Reader r(bytes);
        r.sink.CollectObjectHeaders(headers);
    }
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers[0].classId, 1020u);
    EXPECT_EQ(Text(headers[0].label), u"{ 0, ... }");

    // Starting the counter from 0 makes the later check prove that loading raised it to the loaded
    // note's number.
    fw::NoteCounter() = 0;
    Reader r(bytes);
    fw::UserDataSource loaded;
    EXPECT_EQ(loaded.Load(r.sink), 0);
    EXPECT_EQ(loaded.handle(), handle);
    EXPECT_EQ(fw::LoggerDataSource::Lookup(handle), &loaded);
    EXPECT_EQ(Text(loaded.GetName()), Text(name));
    EXPECT_EQ(Text(loaded.GetUnits()), u"cm");
    ASSERT_EQ(loaded.GetCount(0), 3);
    EXPECT_FLOAT_EQ(loaded.GetEntryValue(2), 3);
    fw::RunData* back = loaded.GetRun(0, false);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->FindNote(2), nullptr);
    EXPECT_EQ(Text(back->FindNote(2)->text()), u"peak");
    EXPECT_EQ(back->FindNote(2)->number(), number);
    EXPECT_EQ(fw::NoteCounter(), number);
    // New sources never take a handle that was loaded.
    fw::UserDataSource later;
    EXPECT_GT(later.handle(), handle);
}

TEST_F(FwRecords, FormulasLoadAndBindAfterRecompiling) {
    fwtest::TableSource v(u"V", fwtest::Rows(3, [](int i) { return i + 1; }));
    std::vector<std::vector<uint8_t>> saved;
    {
        auto* b = new fw::LoggerCalculation(false, true);
        b->SetText(fw::WString(u"b = a*2"));
        auto* a = new fw::LoggerCalculation(false, true);
        a->SetAngleMode(1);
        a->SetText(fw::WString(u"a = [V]"));
        // The formula that uses a is saved and loaded before a itself, so it cannot be bound
        // during its own Load and has to wait for RecompileAll.
        for (fw::LoggerCalculation* f : {b, a}) saved.push_back(Saved([&](fw::RecordSink& s) { return f->Save(s); }));
        // Removing the originals leaves the loaded formulas as the only ones named a and b.
        fw::LoggerCalculation::DeleteAll();
    }
    std::vector<fw::LoggerCalculation*> loaded;
    for (const auto& bytes : saved) {
        Reader r(bytes);
        auto* f = new fw::LoggerCalculation(false, true);
        EXPECT_EQ(f->Load(r.sink), 0);
        EXPECT_TRUE(f->needsRecompile());
        loaded.push_back(f);
    }
    EXPECT_EQ(Text(loaded[0]->GetExpression()), u"a*2");
    EXPECT_EQ(loaded[1]->angleMode(), 1);
    fw::LoggerCalculation::RecompileAll();
    EXPECT_EQ(loaded[0]->input(), loaded[1]);
    // The third row of V holds 3, a passes it on, and b doubles it to 6.
    EXPECT_FLOAT_EQ(fwtest::ReadAll(*loaded[0])[2].second, 6);
}

// The key 3 is followed by a running digit: 0 and 1 are taken, so 2 is next. Names with the TEMP_
// prefix are checked on their own, so theirs still starts at 0.
TEST_F(FwRecords, SoundNamesSkipThoseInUse) {
    MakeSoundsFolder();
    WriteFile(u"\\\\__ram\\sounds\\Ano_30", 4);
    WriteFile(u"\\\\__ram\\sounds\\Ano_31", 4);
    EXPECT_EQ(Text(fw::MakeNoteSoundName(3, false)), u"Ano_32");
    EXPECT_EQ(Text(fw::MakeNoteSoundName(3, true)), u"TEMP_Ano_30");
}

}  // namespace
