// The classic sensor database: reading records, the index and reopening by offset.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "VeltrixTexts.h"
#include "acquisition/sources/QXSensor.h"
#include "base/TaggedFile.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class QXSensorTest : public ::testing::Test {
protected:
    void SetUp() override {}
    WString PathOf(const char* name) const { return WString((dir_ / name).string().c_str()); }

    testsupport::TempFolder scratch_{"qkr"};
    fs::path dir_ = scratch_.path();
};

// Writes a sensor record with the given kind, name and type under tag 1 of top.
void WriteSensor(TaggedFile& top, uint8_t kind, const char16_t* name, int type,
                 const std::u16string& measurementName = u"", bool withDecimals = false) {
    TaggedFile r;
    ASSERT_EQ(r.Create(kind, false), 0);
    r.WriteText(2, name);
    r.WriteLong(4, type);
    if (!measurementName.empty()) r.WriteText(9, measurementName.c_str());
    if (withDecimals) r.WriteInt(16, 1);
    if (kind == kQXAnalog) {
        r.WriteInt(4003, 10);
        TaggedFile cal;
        ASSERT_EQ(cal.Create(0, false), 0);
        cal.WriteText(5001, u"V");
        const double points[4] = {0, 1, 5, 11};
        cal.WriteDoubleArray(5002, 4, points);
        r.WriteRecord(5000, cal);
    } else if (kind == kQXDigital) {
        r.WriteInt(6001, 2);
        TaggedFile timer;
        ASSERT_EQ(timer.Create(0, false), 0);
        timer.WriteInt(7001, 3);
        timer.WriteText(7002, u"0\\0/");
        r.WriteRecord(7000, timer);
    }
    ASSERT_EQ(top.WriteRecord(1, r), 0);
}

void ExpectSameSensor(QXSensor* a, QXSensor* b) {
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->kind, b->kind);
    EXPECT_EQ(a->name.View(), b->name.View());
    EXPECT_EQ(a->sensorType, b->sensorType);
    if (auto* x = ToQXAnalogSensor(a)) {
        auto* y = ToQXAnalogSensor(b);
        ASSERT_TRUE(y);
        EXPECT_EQ(std::u16string(x->measurement.description.name), std::u16string(y->measurement.description.name));
        EXPECT_EQ(x->gain, y->gain);
        ASSERT_EQ(x->calibrations.size(), y->calibrations.size());
        for (size_t i = 0; i < x->calibrations.size(); ++i)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(x->calibrations[i]->points[k], y->calibrations[i]->points[k]);
    }
    if (auto* x = ToQXDigitalSensor(a)) {
        auto* y = ToQXDigitalSensor(b);
        ASSERT_TRUE(y);
        EXPECT_EQ(x->plugCount, y->plugCount);
        ASSERT_EQ(x->timers.size(), y->timers.size());
        for (size_t i = 0; i < x->timers.size(); ++i)
            EXPECT_EQ(x->timers[i]->definition.View(), y->timers[i]->definition.View());
    }
}

}  // namespace

// Records 1, 2, 3 with record 2 of kind 3: two entries; a long measurement name is cut; defaults hold;
// every entry reopens to the object read in sequence.
TEST_F(QXSensorTest, IndexSkipsOtherKindsAndReopensByOffset) {
    const std::u16string longName(200, u'n');
    {
        TaggedFile top;
        ASSERT_EQ(top.Open(PathOf("db.qkr"), true), 0);
        WriteSensor(top, kQXAnalog, u"Zeta", 128, longName);
        WriteSensor(top, 3, u"Other", 500);
        WriteSensor(top, kQXDigital, u"alpha", 1112, u"", true);
        WriteSensor(top, kQXAnalog, u"Beta", 20000);
    }
    QXSensorIndex index;
    ASSERT_EQ(BuildQXSensorIndex(PathOf("db.qkr"), index), 0);
    ASSERT_EQ(index.size(), 3u);
    // In file order (the data manager sorts its own index).
    EXPECT_EQ(std::u16string(index[0]->name), u"Zeta");
    EXPECT_EQ(std::u16string(index[1]->name), u"alpha");
    EXPECT_EQ(std::u16string(index[2]->name), u"Beta");
    EXPECT_EQ(index[1]->kind, kQXDigital);
    EXPECT_EQ(index[0]->sensorType, 128);
    EXPECT_EQ(index[0]->offered, 1);
    EXPECT_EQ(index[0]->databasePath.ToU16(), PathOf("db.qkr").View());

    // Read in sequence for comparison (the file opens without sharing: closed before reopening).
    std::vector<std::unique_ptr<QXSensor>> sequential;
    {
        TaggedFile top;
        ASSERT_EQ(top.Open(PathOf("db.qkr"), false), 0);
        for (int occurrence = 1; occurrence <= 4; ++occurrence) {
            TaggedFile* raw = nullptr;
            ASSERT_EQ(top.ReadRecord(1, &raw, occurrence), 0);
            std::unique_ptr<TaggedFile> r(raw);
            auto s = CreateQXSensor(r.get());
            if (occurrence == 2) {
                EXPECT_EQ(s, nullptr);
                continue;
            }
            ASSERT_TRUE(s);
            sequential.push_back(std::move(s));
        }
    }
    ASSERT_EQ(sequential.size(), 3u);
    auto* zeta = ToQXAnalogSensor(sequential[0].get());
    ASSERT_TRUE(zeta);
    EXPECT_EQ(std::u16string(zeta->measurement.description.name), longName.substr(0, 127));
    EXPECT_EQ(zeta->measurement.decimalPlaces, 3);
    EXPECT_TRUE(zeta->samplingRates.empty());
    EXPECT_EQ(ToQXDigitalSensor(zeta), nullptr);
    EXPECT_EQ(ToQXAnalogSensor(nullptr), nullptr);

    for (size_t i = 0; i < 3; ++i) ExpectSameSensor(LoadQXSensor(*index[i]).get(), sequential[i].get());
}

// The first record's offset, counted from behind the file's mark, is where its own mark stands:
// file mark (2), header (5), field header (8).
TEST_F(QXSensorTest, RecordOffsetPointsAtTheNestedMark) {
    const std::vector<uint8_t> file = {
        0xFF, 0xFE, 0x14, 0, 0,  0, 0,     // mark, total length 5 + 8 + 7, kind 0
        7,    0,    0,    0, 18, 0, 1, 0,  // field: 7 bytes, type 18, tag 1
        0xFF, 0xFE, 5,    0, 0,  0, 1,     // the sensor record: mark, length 5, kind 1 (analog)
    };
    {
        std::ofstream out((dir_ / "b.qkr").string(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    QXSensorIndex index;
    ASSERT_EQ(BuildQXSensorIndex(PathOf("b.qkr"), index), 0);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0]->recordOffset, 13);
    EXPECT_EQ(index[0]->kind, kQXAnalog);
    ASSERT_TRUE(LoadQXSensor(*index[0]));
}

TEST_F(QXSensorTest, UnreadableFileOrOffset) {
    QXSensorIndex index;
    EXPECT_EQ(BuildQXSensorIndex(PathOf("missing.qkr"), index), -1);
    EXPECT_TRUE(index.empty());
    {
        TaggedFile top;
        ASSERT_EQ(top.Open(PathOf("db.qkr"), true), 0);
        WriteSensor(top, kQXAnalog, u"A", 128);
    }
    ASSERT_EQ(BuildQXSensorIndex(PathOf("db.qkr"), index), 0);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(LoadQXSensor(PathOf("missing.qkr"), index[0]->recordOffset), nullptr);
    for (int offset : {-1, 0, 1, 100000}) EXPECT_EQ(LoadQXSensor(PathOf("db.qkr"), offset), nullptr) << offset;
    ClearQXSensorIndex(index);
    EXPECT_TRUE(index.empty());

    // The icon index the plug-in loader uses: rebuilt on each Build, false for a missing file.
    QXSensorIconIndex icons;
    EXPECT_FALSE(icons.Build(PathOf("missing.qkr")));
    ASSERT_TRUE(icons.Build(PathOf("db.qkr")));
    ASSERT_TRUE(icons.Build(PathOf("db.qkr")));
    EXPECT_EQ(icons.GetCount(), 1);
    EXPECT_EQ(icons.GetIconId(5), 0);
    icons.SetImageIndex(0, 7);
    EXPECT_EQ(icons.entries[0]->imageIndex, 7);
}

// A database that cannot be read is named with why, in the words the start-up message and the sensor chooser
// use: missing, a folder, random bytes, cut short, and what another user put in a folder others can write
// (a link, a plain file). Nothing of the other user's is read; a database of the user's, or of another user in
// a folder only that user writes (an installation's), is read.
TEST_F(QXSensorTest, ADatabaseThatCannotBeReadIsNamedWithWhy) {
    testsupport::TextTable texts;
    testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
    {
        TaggedFile top;
        ASSERT_EQ(top.Open(PathOf("db.qkr"), true), 0);
        WriteSensor(top, kQXAnalog, u"Theirs", 128);
    }
    std::ifstream in(dir_ / "db.qkr", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::mt19937 random(41);
    std::string noise(3000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::ofstream(dir_ / "random.qkr", std::ios::binary) << noise;
    std::ofstream(dir_ / "cut.qkr", std::ios::binary) << good.substr(0, 7);
    fs::create_directory(dir_ / "folder.qkr");
    const bool root = ::geteuid() == 0;
    const fs::path shared = dir_ / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    if (root) {
        ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(dir_ / "db.qkr", shared / "theirs.qkr"));
        ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(dir_ / "db.qkr", shared / "link.qkr"));
        ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(dir_ / "db.qkr", dir_ / "installed.qkr"));
        // A link of the user's own to another user's database in the shared folder: refused as theirs.
        fs::create_symlink(shared / "theirs.qkr", dir_ / "mine.qkr");
    }
    const struct {
        fs::path file;
        unsigned why;  // 0: read
        bool needsRoot;
    } cases[] = {
        {dir_ / "db.qkr", 0, false},
        {dir_ / "missing.qkr", veltrix_texts::kTextOpenMissing, false},
        {dir_ / "folder.qkr", veltrix_texts::kTextOpenFolder, false},
        {dir_ / "random.qkr", veltrix_texts::kTextNotSensorDatabase, false},
        {dir_ / "cut.qkr", veltrix_texts::kTextNotSensorDatabase, false},
        {shared / "theirs.qkr", veltrix_texts::kTextOpenAnotherUsers, true},
        {shared / "link.qkr", veltrix_texts::kTextOpenPlantedLink, true},
        {dir_ / "mine.qkr", veltrix_texts::kTextOpenAnotherUsers, true},
        {dir_ / "installed.qkr", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        if (c.needsRoot && !root) continue;  // giving a file to another user needs root
        QXSensorIndex index;
        WString why;
        const WString path(c.file.u16string().c_str());
        EXPECT_EQ(BuildQXSensorIndex(path, index, &why), c.why ? -1 : 0);
        EXPECT_EQ(index.empty(), c.why != 0);
        if (c.why) EXPECT_EQ(why.ToU16(), LoadResString(c.why).ToU16());
        // The sensor chooser's loader refuses what the index refused.
        if (c.why == veltrix_texts::kTextOpenAnotherUsers) EXPECT_EQ(LoadQXSensor(path, 13), nullptr);
    }
    if (!root) GTEST_SKIP() << "giving a file to another user needs root: those rows were not tried";
}

TEST_F(QXSensorTest, SensorListOrderAndRemoval) {
    {
        TaggedFile top;
        ASSERT_EQ(top.Open(PathOf("db.qkr"), true), 0);
        WriteSensor(top, kQXAnalog, u"A", 128);
        WriteSensor(top, kQXDigital, u"D", 1112);
    }
    QXSensorIndex index;
    ASSERT_EQ(BuildQXSensorIndex(PathOf("db.qkr"), index), 0);
    QXSensorList list;
    QXSensor* a = list.LoadSensor(PathOf("db.qkr"), index[0]->recordOffset);
    QXSensor* d = list.LoadSensor(PathOf("db.qkr"), index[1]->recordOffset);
    EXPECT_EQ(list.LoadSensor(PathOf("db.qkr"), 99999), nullptr);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Next(nullptr), a);
    EXPECT_EQ(list.Next(a), d);
    EXPECT_EQ(list.Next(d), nullptr);
    EXPECT_EQ(list.Remove(a), 0);
    EXPECT_EQ(list.Remove(a), -1);
    EXPECT_EQ(list.Next(nullptr), d);
}

#ifdef VX_QKR_FILE
// The shipped English database: every kind of sensor the classic source relies on.
TEST_F(QXSensorTest, StagedEnglishDatabase) {
    // A copy of its own: opening a file takes it unshared, and other tests read the staged one.
    fs::copy_file(VX_QKR_FILE, dir_ / "QXSensors_enu.qkr");
    QXSensorIndex index;
    ASSERT_EQ(BuildQXSensorIndex(PathOf("QXSensors_enu.qkr"), index), 0);
    std::map<int, const QXSensorIndexEntry*> byType;
    for (auto& e : index) byType[e->sensorType] = e.get();
    for (int type : {128, 129, 1130, 1131}) ASSERT_TRUE(byType.count(type)) << type;

    // The same database read from its bytes gives the same index and the same sensors.
    std::ifstream in(VX_QKR_FILE, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QXSensorIndex fromBytes;
    ASSERT_EQ(BuildQXSensorIndex(bytes.data(), bytes.size(), PathOf("QXSensors_enu.qkr"), fromBytes), 0);
    ASSERT_EQ(fromBytes.size(), index.size());
    for (size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(std::u16string(fromBytes[i]->name), std::u16string(index[i]->name));
        EXPECT_EQ(fromBytes[i]->recordOffset, index[i]->recordOffset);
        EXPECT_EQ(fromBytes[i]->databasePath.ToU16(), index[i]->databasePath.ToU16());
        ExpectSameSensor(LoadQXSensor(bytes.data(), bytes.size(), fromBytes[i]->recordOffset).get(),
                         LoadQXSensor(*index[i]).get());
    }

    std::unique_ptr<QXSensor> temperature;
    std::unique_ptr<QXSensor> gate;
    for (auto& e : index) {
        auto s = LoadQXSensor(*e);
        ASSERT_TRUE(s) << std::string(e->name, e->name + 20);
        if (auto* a = ToQXAnalogSensor(s.get()); a && !a->calibrations.empty())
            temperature = std::move(s);
        else if (auto* d = ToQXDigitalSensor(s.get()); d && !d->timers.empty() && d->timers[0]->timerType == 3)
            gate = std::move(s);
    }
    auto* t = ToQXAnalogSensor(temperature.get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->measurement.decimalPlaces, 1);
    EXPECT_EQ(t->gain, 10);
    ASSERT_EQ(t->parameters.size(), 1u);
    EXPECT_DOUBLE_EQ(t->parameters[0]->value, 0.5);
    ASSERT_EQ(t->calculations.size(), 1u);
    EXPECT_EQ(t->calculations[0]->formula.View(), u"Temp+273.15");
    EXPECT_EQ(std::u16string(t->calibrations[0]->description.variableName), u"Temp");
    EXPECT_EQ(t->calibrations[0]->inputVariable.View(), u"VT");
    EXPECT_EQ(t->calibrations[0]->points[3], 110.0);
    EXPECT_EQ(std::u16string(t->measurement.axis.units), u"\u00B0C");
    ASSERT_EQ(t->samplingRates.size(), 1u);
    EXPECT_EQ(t->samplingRates[0]->defaultRate, 2.0);

    auto* g = ToQXDigitalSensor(gate.get());
    ASSERT_TRUE(g);
    ASSERT_EQ(g->timers.size(), 2u);
    EXPECT_EQ(g->timers[0]->definition.View(), u"0\\0/");
    EXPECT_EQ(g->timers[1]->definition.View(), u"0\\0\\");
    EXPECT_EQ(g->riseText.View(), u"Unblocked");
}
#endif
