// Shared by the experiment file and text exchange tests: a byte builder for tagged records, a fixture
// with a data manager whose objects are the data model's own, and a folder of its own per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/WString.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/publishers/Publisher.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/TempFolder.h"

namespace xftest {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
}
// Shifting puts the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
inline Bytes U32(uint32_t v) {
    Bytes b;
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}
// Layout is u32 data size, u16 type, u16 tag, then the data. The size leaves out the eight header
// bytes, so Int(5, 1) gives 04 00 00 00, 02 00, 05 00, 01 00 00 00: twelve bytes in all.
inline Bytes Field(uint16_t type, uint16_t tag, const Bytes& data) {
    Bytes b = U32(static_cast<uint32_t>(data.size()));
    b.push_back(static_cast<uint8_t>(type));
    b.push_back(static_cast<uint8_t>(type >> 8));
    b.push_back(static_cast<uint8_t>(tag));
    b.push_back(static_cast<uint8_t>(tag >> 8));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
// A truth value takes a full four data bytes, 1 or 0, like the integer fields.
inline Bytes Bool(uint16_t tag, bool v) { return Field(0, tag, U32(v ? 1 : 0)); }
inline Bytes Int(uint16_t tag, int32_t v) { return Field(2, tag, U32(static_cast<uint32_t>(v))); }
inline Bytes Long(uint16_t tag, int32_t v) { return Field(3, tag, U32(static_cast<uint32_t>(v))); }
inline Bytes Handle(uint16_t tag, uint32_t v) { return Field(6, tag, U32(v)); }
inline Bytes Double(uint16_t tag, double v) {
    Bytes d;
    // Put copies the eight bytes as they lie in memory, so unlike in U32 their order is the
    // host's.
    Put(d, &v, 8);
    return Field(7, tag, d);
}
// Each UTF-16 unit goes in low byte first, and the two-byte terminator counts toward the field's
// size: "ab" gives 6 bytes of data, an empty text 2.
inline Bytes Text(uint16_t tag, std::u16string_view s) {
    Bytes d;
    for (char16_t c : s) {
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(static_cast<uint8_t>(c >> 8));
    }
    d.push_back(0);
    d.push_back(0);
    return Field(10, tag, d);
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
// A record with its mark: FF FE, u32 total length, kind, fields.
inline Bytes Record(uint8_t kind, const Bytes& fields) {
    Bytes b = {0xFF, 0xFE};
    // The length covers itself (4), the kind (1) and the fields, but not the mark: a record
    // without fields says 5 and takes 7 bytes.
    Bytes len = U32(static_cast<uint32_t>(5 + fields.size()));
    b.insert(b.end(), len.begin(), len.end());
    b.push_back(kind);
    b.insert(b.end(), fields.begin(), fields.end());
    return b;
}
// The record goes in whole, mark included, so the field's size is the record's own length plus 2.
inline Bytes Nested(uint16_t tag, const Bytes& record) { return Field(18, tag, record); }
// The file's start: the mark and "QK30" in UTF-16LE.
inline Bytes FileStart() { return {0xFF, 0xFE, 'Q', 0, 'K', 0, '3', 0, '0', 0}; }

// A file that cannot be opened reads as empty, the same result as a file of no bytes.
inline Bytes ReadFileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteFileBytes(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Member order matters here, since members are built from top to bottom and destroyed in reverse:
// objects outlives the dm that is given its address, doc is built on a finished dm, and dir takes
// its path from scratch.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiServices(&ui);
        dm.SetObjects(&objects);
    }
    void TearDown() override {
        // The UI pointer set in SetUp leads to a member of this fixture, so it is cleared before
        // the members are destroyed.
        SetUiServices(nullptr);
        std::error_code ec;
        // VX_XF_CORPUS=<folder> keeps the files a test wrote, as seeds for the experiment file fuzzer.
        if (const char* corpus = std::getenv("VX_XF_CORPUS")) {
            // The test's name goes in front so that equal file names from different tests stay
            // apart: a.vx written by test Foo is kept as Foo_a.vx. Running Foo again overwrites
            // it.
            const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            for (const auto& e : std::filesystem::directory_iterator(dir, ec))
                if (e.is_regular_file() && e.path().extension() == ".vx")
                    std::filesystem::copy_file(
                        e.path(), std::filesystem::path(corpus) / (test + "_" + e.path().filename().string()),
                        std::filesystem::copy_options::overwrite_existing, ec);
        }
    }
    // PathOf and HostOf name the same file in the test's folder, one as a WString, the other for
    // the standard library's streams.
    WString PathOf(const char* name) const { return WString((dir / name).u16string().c_str()); }
    std::filesystem::path HostOf(const char* name) const { return dir / name; }

    // A registered raw data publisher (source key 3) with one data set of the given samples.
    Publisher* Data(const std::vector<std::pair<double, double>>& samples, DataStore** out = nullptr) {
        DataStore* ds = nullptr;
        Publisher* p = dm.NewDataPublisher(nullptr, nullptr, &ds, 2, false, true, false, false);
        EXPECT_TRUE(p && ds);
        for (auto [x, y] : samples) {
            SampleRecord s{};
            s.valueCount = 2;
            s.values[0] = x;
            s.values[1] = y;
            EXPECT_EQ(ds->AppendSample(&s), 0);
        }
        if (out) *out = ds;
        return p;
    }

    // Whether the messages shown include a text naming that path.
    bool ShownTextNaming(const WString& path) const {
        // texts grows through the whole test, so a message shown in an earlier step also counts as
        // a match.
        for (const std::u16string& t : texts)
            if (t.find(path.View()) != std::u16string::npos) return true;
        return false;
    }

    // Notes each text, then leaves the answer to ScriptedUi, so recording does not change what the
    // caller gets back.
    struct RecordingUi : testsupport::ScriptedUi {
        std::vector<std::u16string>* texts = nullptr;
        int ShowMessage(const WString& text, int kind, MessageOptions* options, const void* h) override {
            if (texts) texts->push_back(text.ToU16());
            return ScriptedUi::ShowMessage(text, kind, options, h);
        }
    };

    std::vector<std::u16string> texts;
    RecordingUi ui = [this] {
        // The pointer leads to the fixture's vector, not into u, so it stays right when u is
        // returned into the member.
        RecordingUi u;
        u.texts = &texts;
        return u;
    }();
    DataModelObjects objects;
    DataManager dm;
    ExperimentDocument doc{dm};
    testsupport::TempFolder scratch{"vx-xf"};
    std::filesystem::path dir = scratch.path();
};

}  // namespace xftest
