// For tests of the .qd file: a run store from (time, value) pairs and its samples back, and records built
// by hand as the format describes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/WString.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/store/Records.h"
#include "testsupport/TaggedBytes.h"

namespace qdtest {

using Samples = std::vector<std::pair<double, double>>;

// Builds a store of two values a sample, time in slot 0 and value in slot 1. The checks are EXPECT
// since gtest's ASSERT macros need a function that returns void: a failed step marks the test
// failed, but the store is still handed back.
inline std::unique_ptr<DataStore> MakeRun(const char16_t* name, const Samples& samples) {
    auto store = std::make_unique<DataStore>(0, 2);
    EXPECT_EQ(store->Open(true, nullptr), 0);
    store->SetName(WString(name));
    for (auto [t, v] : samples) {
        SampleRecord s{};
        s.valueCount = 2;
        s.values[0] = t;
        s.values[1] = v;
        EXPECT_EQ(store->AppendSample(&s), 0);
    }
    return store;
}

inline Samples SamplesOf(DataStore& store) {
    Samples out;
    for (uint32_t i = 0; i < store.GetSampleCount(); ++i) {
        SampleRecord s{};
        EXPECT_EQ(store.GetSample(i, &s), 0);
        out.emplace_back(s.values[0], s.values[1]);
    }
    return out;
}

using Bytes = std::string;
constexpr int32_t kQuickdeckKind = 9000001;

inline Bytes Record(uint8_t kind, const Bytes& fields) { return testsupport::tagged::Record(kind, fields); }
// The whole record becomes the data of a field of type 18, so nested calls build the file's tree
// from the inside out.
inline Bytes Nested(uint16_t tag, uint8_t kind, const Bytes& fields) {
    return testsupport::tagged::Field(18, tag, Record(kind, fields));
}
inline Bytes Long(uint16_t tag, int32_t v) {
    return testsupport::tagged::Field(3, tag, testsupport::tagged::U32(static_cast<uint32_t>(v)));
}
inline Bytes Int(uint16_t tag, int32_t v) {
    return testsupport::tagged::Field(2, tag, testsupport::tagged::U32(static_cast<uint32_t>(v)));
}
// Widening through int32_t keeps the sign: -2 goes out as the four bytes of 0xFFFFFFFE, not of
// 0x0000FFFE.
inline Bytes Short(uint16_t tag, int16_t v) {
    return testsupport::tagged::Field(1, tag, testsupport::tagged::U32(static_cast<uint32_t>(int32_t{v})));
}
inline Bytes Doubles(uint16_t tag, const std::vector<double>& v) {
    Bytes d;
    for (double x : v) d += testsupport::tagged::Dbl(x);
    return testsupport::tagged::Field(17, tag, d);
}
inline Bytes Text(uint16_t tag, const std::u16string& s) {
    return testsupport::tagged::Field(10, tag, testsupport::tagged::Wide(s));
}
// Belongs at the start of the root's fields: Open refuses a file that begins with another field.
inline Bytes Head(int32_t kind = kQuickdeckKind) { return Text(1, u"Zarvo Snap Deck!") + Long(2, kind); }
// The count is written as given, not checked against t and v, so a test can state 1000000000 for
// two samples. An empty array leaves its field out.
inline Bytes RunBytes(uint8_t kind, const std::u16string& name, const std::vector<double>& t,
                      const std::vector<double>& v, int32_t count) {
    Bytes f = Text(3001, name) + Int(3002, count);
    if (!t.empty()) f += Doubles(3003, t);
    if (!v.empty()) f += Doubles(3004, v);
    return Nested(3000, kind, f);
}

}  // namespace qdtest
