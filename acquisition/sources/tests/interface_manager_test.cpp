// The interface manager, the datasheet store, the measurement manager and the Plindo sensor without a
// device: look-ups by key, unique names, the store's files, rates, decoding, namesakes and icons.
#include <fstream>
#include <random>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/QXSensor.h"
#include "plindo_fixture.h"
#include "testsupport/PlantedLink.h"
#include "VeltrixTexts.h"

namespace fs = std::filesystem;
using namespace plindotest;

namespace {

std::unique_ptr<SensorDataSheet> Staged(const char* name) {
    std::ifstream f(std::string(VX_DATASHEET_DIR) + "/" + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto sheet = std::make_unique<SensorDataSheet>();
    if (!sheet->Parse(bytes.data(), bytes.size())) return nullptr;
    return sheet;
}

class InterfaceManagerTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // The sheets only: each test brings the icon modules it needs.
        for (const auto& e : fs::directory_iterator(VX_DATASHEET_DIR))
            if (e.path().extension() == ".sds") fs::copy_file(e.path(), dir_ / "datasheets" / e.path().filename());
        host_->Folder().Scan(store_);
    }
    // A sensor from the store, registered with the data model and in a data set.
    PlindoSensor* Registered(int sensorId, int key) {
        PlindoSensor* s = host_->AddSensor(sensorId, host_, key);
        if (!s) return nullptr;
        s->AssignDisplays();
        int32_t run = 0;
        EXPECT_EQ(s->BeginDataSets(&run, u"", 0.0), 0);
        return s;
    }
};

TEST_F(InterfaceManagerTest, FindsManagersAndMeasurementsByKey) {
    std::unique_ptr<SensorDataSheet> sheet = Staged("Temperature.sds");
    ASSERT_NE(sheet, nullptr);
    sheet->MeasurementAt(2)->id = 3;  // the raw measurement as number 3
    ASSERT_TRUE(host_->WriteDataSheet(nullptr, sheet.get()));
    host_->Folder().Scan(store_);
    PlindoSensor* s = host_->AddSensor(136, host_, 5);
    ASSERT_NE(s, nullptr);
    MeasurementDefinition* d = nullptr;
    EXPECT_EQ(host_->FindMeasurement(5, &d), s);
    EXPECT_EQ(d, s->FirstDefinition());
    EXPECT_EQ(host_->FindMeasurement(0x00050003, &d), s);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, 3);
    EXPECT_EQ(host_->FindMeasurement(0x00050009, &d), nullptr);
    EXPECT_EQ(host_->FindMeasurement(6, &d), nullptr);
    EXPECT_EQ(host_->FindManagerOfMeasurement(0x00050000), s);
}

TEST_F(InterfaceManagerTest, StoredSensorsAreSortedByKeyAndTheOstroHoldsOneInternalSensor) {
    PlindoSensor* b = host_->AddSensor(124, host_, 1007);
    PlindoSensor* a = host_->AddSensor(136, host_, 1003);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(host_->NextSensor(nullptr), a);
    EXPECT_EQ(host_->NextSensor(a), b);
    EXPECT_EQ(host_->NextSensor(b), nullptr);
    PlindoSensor* first = host_->AddSensor(2001, host_, 1010);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(host_->AddSensor(2003, host_, 1011), first);
    EXPECT_EQ(host_->StoredSensorCount(), 3);
    EXPECT_EQ(host_->AddSensor(4242, host_, 1012), nullptr);  // no sheet in the store
    EXPECT_EQ(host_->TakeStoredSensor(136), a);
    delete a;
}

TEST_F(InterfaceManagerTest, NamesAreMadeUniqueWithANumberAlsoPastNineteen) {
    std::vector<PlindoSensor*> forces;
    for (int i = 0; i < 25; ++i) {
        PlindoSensor* s = Registered(124, 1000 + i);
        ASSERT_NE(s, nullptr);
        host_->MakeUniqueName(s);
        forces.push_back(s);
    }
    EXPECT_EQ(forces[0]->GetName().ToU16(), u"Force Sensor");
    EXPECT_EQ(forces[1]->GetName().ToU16(), u"Force Sensor2");
    EXPECT_EQ(forces[2]->GetName().ToU16(), u"Force Sensor3");
    EXPECT_EQ(std::u16string(forces[2]->FindMeasurement(1)->description.name), u"Force3");
    // The data model was told: the publisher carries the new name.
    ChannelSensorInfo info{};
    host_->GetMeasurement(forces[2]->FindMeasurement(1)->index)->GetDescription(&info);
    EXPECT_EQ(std::u16string(info.name), u"Force3");
    EXPECT_EQ(forces[24]->GetName().ToU16(), u"Force Sensor25");
}

TEST_F(InterfaceManagerTest, TheStoreWritesWholeFilesAndReportsFailures) {
    fs::remove(dir_ / "datasheets" / "Force.sds");
    std::unique_ptr<SensorDataSheet> sheet = Staged("Force.sds");
    SensorDataSheet existing;  // a sheet without a file of its own
    ASSERT_TRUE(host_->WriteDataSheet(&existing, sheet.get()));
    EXPECT_TRUE(fs::exists(StoreFile(124)));
    host_->Folder().Scan(store_);
    std::unique_ptr<SensorDataSheet> back = host_->ReadDataSheet(124);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->FilePath().ToU16(), (store_.ToU16() + u"Sensor124.sds"));
    // Written again through its own path; a path that cannot be written is a failure.
    back->name = u"Force Beam";
    ASSERT_TRUE(host_->WriteDataSheet(back.get(), back.get()));
    EXPECT_EQ(host_->ReadDataSheet(124)->name.ToU16(), u"Force Beam");
    back->SetFilePath(WString((dir_ / "missing" / "Sensor124.sds").u16string().c_str()));
    EXPECT_FALSE(host_->WriteDataSheet(back.get(), back.get()));
    EXPECT_FALSE(host_->WriteDataSheet(nullptr, nullptr));
    RegistryWriteString(kPluginsKey, u"", u"DatasheetsPath", HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(host_->WriteDataSheet(nullptr, sheet.get()));
}

// A manager made before the installation named its datasheet folder (a program's session made before its
// settings were read) looks at the named folder before it says a sheet is missing: its callers would
// otherwise write a second "Sensor136.sds" beside the installation's "Temperature.sds".
TEST_F(InterfaceManagerTest, AManagerScannedBeforeItsFolderWasNamedLooksThereBeforeSayingNoSheet) {
    fs::create_directories(dir_ / "elsewhere");
    host_->Folder().Scan(WString((dir_ / "elsewhere").u16string().c_str()) + u"/");
    ASSERT_EQ(host_->Folder().Count(), 0);
    std::unique_ptr<SensorDataSheet> sheet = host_->ReadDataSheet(136);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->FilePath().ToU16(), store_.ToU16() + u"Temperature.sds");
    EXPECT_EQ(host_->Folder().Scanned().ToU16(), store_.ToU16());
    EXPECT_EQ(host_->ReadDataSheet(9999), nullptr);  // one the store lacks is still missing
    EXPECT_FALSE(fs::exists(StoreFile(136)));
}

// Hostile sheets among the user's own in a datasheet folder everyone may write: each is left out and named
// with what is wrong (cut short, bit-flipped, random, huge, another user's link), and the sound sheets
// beside them are still known. What the planted link points to is neither read nor written; a classic
// sensor database reached through such a link is refused too.
TEST_F(InterfaceManagerTest, HostileSheetsInTheFolderAreLeftOutAndNamed) {
    const fs::path folder = dir_ / "hostile";
    ASSERT_TRUE(testsupport::MakeSharedFolder(folder));
    const fs::path good = fs::path(VX_DATASHEET_DIR) / "Temperature.sds";
    fs::copy_file(good, folder / "Temperature.sds");
    std::ifstream in(good, std::ios::binary);
    const std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(folder / "cut.sds", std::ios::binary) << sheet.substr(0, sheet.size() / 2);
    std::string flipped = sheet;
    flipped[4] = static_cast<char>(flipped[4] ^ 0x80);
    std::ofstream(folder / "flipped.sds", std::ios::binary) << flipped;
    std::mt19937 random(35);
    std::string noise(2000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    std::ofstream(folder / "random.sds", std::ios::binary) << noise;
    std::ofstream(folder / "huge.sds").close();
    fs::resize_file(folder / "huge.sds", uintmax_t{3} << 30);  // sparse
    const fs::path privateFile = dir_ / "private.bin";
    std::ofstream(privateFile, std::ios::binary) << sheet;
    const bool planted =
        testsupport::CanPlantLinks() && testsupport::PlantLinkOfAnotherUser(privateFile, folder / "planted.sds");
    const WString scanned = WString(folder.u16string().c_str()) + u"/";
    host_->Folder().Scan(scanned);

    DataSheetEntry e;
    EXPECT_TRUE(host_->Folder().Find(136, &e));
    const std::vector<WString>& unread = host_->Folder().Unread();
    auto said = [&](const char* name, unsigned why) {
        const std::u16string line = (folder / name).u16string() + u": " + LoadResString(why).ToU16();
        return std::any_of(unread.begin(), unread.end(), [&](const WString& l) { return l.ToU16() == line; });
    };
    EXPECT_TRUE(said("cut.sds", veltrix_texts::kTextNotDataSheet));
    EXPECT_TRUE(said("random.sds", veltrix_texts::kTextNotDataSheet));
    EXPECT_TRUE(said("huge.sds", veltrix_texts::kTextSheetTooLarge));
    // A sheet with a bit flipped may still read as one: the scan only has to come through it.
    if (!planted) GTEST_SKIP() << "giving a link to another user needs root";
    EXPECT_TRUE(said("planted.sds", veltrix_texts::kTextOpenPlantedLink));
    EXPECT_TRUE(fs::is_symlink(folder / "planted.sds"));
    // The classic sensor database behind such a link is not read either.
    ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(privateFile, folder / "QXSensors.qkr"));
    QXSensorIndex index;
    EXPECT_EQ(BuildQXSensorIndex(WString((folder / "QXSensors.qkr").u16string().c_str()), index), -1);
    EXPECT_TRUE(index.empty());
    std::ifstream after(privateFile, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), sheet);
}

TEST_F(InterfaceManagerTest, TheFolderScanKnowsNamesAndTheLastIconModule) {
    std::ofstream(dir_ / "datasheets" / "a.so") << "x";
    std::ofstream(dir_ / "datasheets" / "b.so") << "x";
    std::ofstream(dir_ / "datasheets" / "broken.sds") << "not a sheet";
    host_->Folder().Scan(store_);
    DataSheetEntry e;
    ASSERT_TRUE(host_->Folder().Find(136, &e));
    EXPECT_EQ(e.name.ToU16(), u"Temperature Sensor");
    EXPECT_EQ(e.iconModule.ToU16(), store_.ToU16() + u"b.so");
    int count = 0;
    DataSheetEntry walk;
    while (host_->Folder().Next(&walk)) ++count;
    EXPECT_EQ(count, host_->Folder().Count());
    EXPECT_GT(count, 10);
    PlindoSensor* s = host_->AddSensor(136, host_, 1000);
    int size = 2;
    EXPECT_EQ(s->GetIcon(&size, true), nullptr);  // no painter without the window side
    EXPECT_EQ(size, 0);
}

TEST(PlindoSensorRates, SamplePeriodsAndDefaultRates) {
    struct Case {
        double period;
        uint8_t unit;
        uint16_t value;
    };
    for (const Case& c : {Case{120, 2, 2}, Case{7200, 3, 2}, Case{0.5, 0, 2}, Case{30, 1, 30}, Case{1, 0, 1}}) {
        PlindoSensor s(nullptr, -1, 1000);
        s.SetSamplePeriod(c.period);
        SamplingSetting r;
        s.GetRate(&r);
        EXPECT_EQ(r.unit, c.unit) << c.period;
        EXPECT_EQ(r.value, c.value) << c.period;
        PlindoSensor t(nullptr, -1, 1001);
        t.SetRate(r);
        EXPECT_DOUBLE_EQ(t.GetSamplePeriod(), c.period) << c.period;
    }
}

TEST_F(InterfaceManagerTest, DefaultRateWordsGivePeriodAndSetting) {
    for (auto [word, period, unit, value] : {std::tuple{10u, 0.1, 0, 10}, std::tuple{0x80000005u, 5.0, 1, 5}}) {
        std::unique_ptr<SensorDataSheet> sheet = Staged("Force.sds");
        sheet->defaultRate = word;
        PlindoSensor s(host_, -1, 1000);
        ASSERT_TRUE(s.LoadFromDataSheet(*sheet));
        SamplingSetting r;
        s.GetRate(&r);
        EXPECT_DOUBLE_EQ(s.GetSamplePeriod(), period);
        EXPECT_EQ(r.unit, unit);
        EXPECT_EQ(r.value, value);
        EXPECT_EQ(r.sensorId, 124);
    }
}

TEST_F(InterfaceManagerTest, SamplesAreDecodedInWholeRecordsWithDecimation) {
    PlindoSensor* s = Registered(124, 1000);
    ASSERT_NE(s, nullptr);
    s->SetSamplePeriod(0.5);
    s->ResetForRun(true);
    const uint8_t bytes[7] = {0x10, 0x00, 0x20, 0x00, 0x30, 0x00, 0x40};  // 3.5 records
    EXPECT_EQ(s->ProcessSamples(bytes, 7, nullptr, 0), 0);
    std::vector<SampleRecord> got = Samples(s->FindMeasurement(1));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].values[0], 1.0);
    EXPECT_NEAR(got[1].values[1], 10 * 0x20 * 32768.0 / 107374182.4, 1e-6);  // points (0,0) (1,10)
    EXPECT_EQ(s->GetRunTime(), 1.5);

    s->ResetForRun(true);
    s->SetDecimation(3);
    uint8_t seven[14] = {};
    for (int i = 0; i < 7; ++i) seven[2 * i] = uint8_t(i + 1);
    int progress = 0;
    EXPECT_EQ(s->ProcessSamples(seven, 14, &progress, 0), 0);
    EXPECT_EQ(progress, 14);
    got = Samples(s->FindMeasurement(1));
    ASSERT_EQ(got.size(), 3u + 3u);  // records 1, 4 and 7
    EXPECT_NEAR(got[4].values[1], 10 * 4 * 32768.0 / 107374182.4, 1e-6);
    EXPECT_EQ(got[4].values[0], 0.5);
    EXPECT_EQ(s->GetRunTime(), 1.5);

    SetAcquisitionStopping(true);
    EXPECT_EQ(s->ProcessSamples(seven, 14, nullptr, 0), 0);
    SetAcquisitionStopping(false);
    EXPECT_EQ(Samples(s->FindMeasurement(1)).size(), 6u);
    PlindoSensor empty(host_, -1, 1001);
    EXPECT_EQ(empty.ProcessSamples(seven, 14, nullptr, 0), 704);
}

TEST_F(InterfaceManagerTest, NamesakesPreferredBitsHiddenDefinitionsAndDisplays) {
    std::unique_ptr<SensorDataSheet> sheet = Staged("Temperature.sds");
    sheet->MeasurementAt(1)->flags[4] = 1;  // the Fahrenheit "Temperature" is preferred
    // Stored with the host, which describes only the measurements of sensors it holds.
    PlindoSensor& s = *new PlindoSensor(host_, -1, 1000);
    host_->StoreSensor(&s);
    s.LoadFromDataSheet(*sheet);
    EXPECT_EQ(s.FindMeasurement(0)->description.enabled, 0);
    EXPECT_EQ(s.FindMeasurement(1)->description.enabled, 1);
    EXPECT_EQ(s.FindGroupHead(1), s.FindMeasurement(0));
    EXPECT_EQ(s.FindGroupHead(2), nullptr);  // a group of one
    EXPECT_TRUE(s.IsGroupEnabled(0));
    EXPECT_EQ(s.GetSampleSize(), 2);
    s.AssignDisplays();
    EXPECT_NE(s.FindMeasurement(1)->index, -1);
    EXPECT_EQ(s.FindMeasurement(2)->index, -1);  // hidden: never registered
    EXPECT_EQ(std::u16string(s.FindMeasurement(1)->description.variableName), u"#1");
    // Not ready: registered inactive; the enabled one went to its graph.
    EXPECT_FALSE(host_->GetMeasurement(s.FindMeasurement(1)->index)->IsActive());
    EXPECT_EQ(s.EnableMeasurement(7, true), 1);
    s.EnableMeasurement(0, true);
    int32_t on = 0;
    host_->IsMeasurementEnabled(s.FindMeasurement(0)->index, &on);
    EXPECT_EQ(on, 1);
}

TEST_F(InterfaceManagerTest, TheDatasheetIconIsDrawnInvertedWithSwappedRowBytes) {
    std::unique_ptr<SensorDataSheet> sheet = Staged("Force.sds");
    sheet->icon = {};
    sheet->icon[0] = 0x80;  // row 0: bit 15, the left pixel
    sheet->icon[3] = 0x01;  // row 1: bit 0, the right pixel
    PlindoSensor s(nullptr, -1, 1000);
    s.LoadFromDataSheet(*sheet);
    IconImage small(16), large(32);
    EXPECT_TRUE(s.DrawIcon(&small, false));
    EXPECT_EQ(small.At(0, 0), 0x000000u);
    EXPECT_EQ(small.At(15, 1), 0x000000u);
    EXPECT_EQ(small.At(1, 0), 0xFFFFFFu);
    s.DrawIcon(&large, true);
    EXPECT_EQ(large.At(8, 8), 0x000000u);
    EXPECT_EQ(large.At(23, 9), 0x000000u);
    EXPECT_EQ(large.At(0, 0), 0xFFFFFFu);
}

// A timer that keeps the gate events it is given.
class RecordingTimer : public MeasurementManager, public GateEventTarget {
public:
    RecordingTimer(int kind, bool learning) : MeasurementManager(nullptr, 2000), kind_(kind), learning_(learning) {}
    void TakeGateEvent(PlindoSensor*, const GateEventRecord& r, int) override { records.push_back(r); }
    int TimerKind() const override { return kind_; }
    bool IsLearning() const override { return learning_; }
    std::vector<GateEventRecord> records;

private:
    int kind_;
    bool learning_;
};

TEST_F(InterfaceManagerTest, GateEventRecordsGoToTheTimers) {
    std::unique_ptr<SensorDataSheet> sheet = Staged("Photogate.sds");
    ASSERT_NE(sheet, nullptr);
    for (int i = 0; i < sheet->measurementCount; ++i)  // 8-byte event records
        if (sheet->MeasurementAt(i)->parameters.rawSize) {
            sheet->MeasurementAt(i)->parameters.rawSize = 8;
            break;
        }
    PlindoSensor gate(host_, -1, 1000);
    gate.LoadFromDataSheet(*sheet);
    ASSERT_GE(gate.GetSampleSize(), 7);
    host_->Timers().push_back(std::make_unique<RecordingTimer>(1, false));
    host_->Timers().push_back(std::make_unique<RecordingTimer>(9, true));
    auto* plain = static_cast<RecordingTimer*>(host_->Timers()[0].get());
    auto* learning = static_cast<RecordingTimer*>(host_->Timers()[1].get());
    std::vector<uint8_t> bytes(size_t(gate.GetSampleSize()) * 2 + 1, 0);
    bytes[0] = 0x10, bytes[1] = 0x27, bytes[4] = 0xF5, bytes[5] = 3, bytes[6] = 4;
    EXPECT_EQ(host_->DeliverTimerEvents(&gate, bytes.data(), int(bytes.size()), nullptr, 0), 0);
    ASSERT_EQ(plain->records.size(), 2u);
    EXPECT_EQ(plain->records[0].ticks, 10000u);
    EXPECT_EQ(plain->records[0].gates, 5);
    EXPECT_EQ(plain->records[0].count1, 3);
    EXPECT_EQ(plain->records[0].count2, 4);
    host_->SetTimerSetupMode(true);
    EXPECT_EQ(host_->DeliverTimerEvents(&gate, bytes.data(), int(bytes.size()), nullptr, 0), 0);
    EXPECT_EQ(plain->records.size(), 2u);
    EXPECT_EQ(learning->records.size(), 4u);
    ui_.progressAnswers.push_back(-1);
    int progress = 0;
    EXPECT_EQ(host_->DeliverTimerEvents(&gate, bytes.data(), int(bytes.size()), &progress, 0), -1);
    host_->Timers().clear();
}

TEST_F(InterfaceManagerTest, NothingToRunAnswersMinusOne) {
    EXPECT_EQ(host_->InterfaceManager::StartSampling(), -1);
    EXPECT_EQ(host_->InterfaceManager::Poll(), -1);
    EXPECT_EQ(host_->InterfaceManager::StopSampling(), -1);
    EXPECT_EQ(host_->SetPhotogateGate(1, 1, true), -1);
}

}  // namespace
