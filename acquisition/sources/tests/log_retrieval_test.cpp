// Logged data retrieval from a devicesim Voltvane holding datasheet and data log files written here
// with a small log-block writer: data sets merged into an overlapping run, started as runs of their
// own or skipped as duplicates; bad blocks and their choices; cut blocks; deleting the files only
// after a clean pass; a cancel that keeps what was fed.
#include <array>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>

#include "VeltrixTexts.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/PlindoTimer.h"
#include "base/TimeStamp.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "devicesim/plindo_device.h"
#include "log_file_writer.h"
#include "plindo_manager_fixture.h"
#include "plindo_test_host.h"

using namespace plindomanagertest;
using logfiles::kT0;
using logfiles::LogWriter;

namespace {

// Answers the kind-3 error messages with a script (1 when empty) and everything else with 1.
class LogUi : public TextUi {
public:
    std::deque<int> errorAnswers;
    int ShowMessage(const WString& text, int kind, MessageOptions* options, const void*) override {
        texts.push_back({text.ToU16(), kind});
        shown.push_back({0, kind, text});
        int a = 1;
        if (kind == 3 && !errorAnswers.empty()) {
            a = errorAnswers.front();
            errorAnswers.pop_front();
        }
        if (options) options->answer = a;
        return a;
    }
    bool Has(const std::u16string& text) const { return Count(text) > 0; }
};

class LogRetrieval : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        SetUiServices(&logUi_);
        StartSimulator();
        Control("plug 0 product=5");
    }
    void TearDown() override {
        // What the retrieval said, when a test failed.
        if (HasFailure())
            for (const auto& t : logUi_.texts)
                std::cerr << "  [" << t.kind << "] " << WString(t.text.c_str()).ToUtf8() << "\n";
        ManagerFixture::TearDown();
    }
    void AddLog(bool dataSheet, const std::vector<uint8_t>& bytes) {
        const fs::path file = dir_ / ("log" + std::to_string(logCount_++) + ".bin");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        Control(std::string("logfile 0 ") + (dataSheet ? "datasheet" : "data") + " image=" + file.string());
    }
    void AddSheets() {
        for (const char* s : {"Temperature.sds", "Force.sds"}) {
            std::ifstream in(Staged(s), std::ios::binary);
            AddLog(true, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        }
    }
    // The manager with the Voltvane found.
    PlindoInterface* Connect() {
        MakeManager(true);
        Service();
        EXPECT_EQ(manager_->InterfaceCount(), 1);
        return manager_->InterfaceCount() ? manager_->InterfaceAt(0) : nullptr;
    }
    static WString Stamp(double seconds) {
        WString s;
        EXPECT_TRUE(FormatTimeStamp(seconds, s));
        return s;
    }
    // Samples of every publisher of a manager in a run.
    std::vector<SampleRecord> RunSamples(int managerKey, int run) {
        std::vector<SampleRecord> out;
        for (Publisher* p = dm_.NextPublisher(nullptr, managerKey); p; p = dm_.NextPublisher(p, managerKey)) {
            DataStore* ds = p->FindDataSet(uint32_t(run));
            for (uint32_t i = 0; ds && i < ds->GetCount(); ++i) {
                SampleRecord s{};
                ds->GetSample(i, &s);
                out.push_back(s);
            }
            if (ds) break;  // the first publisher with data stands for the sensor
        }
        return out;
    }
    // Samples of all of a manager's publishers in a run.
    size_t RunSampleTotal(int managerKey, int run) {
        size_t n = 0;
        for (Publisher* p = dm_.NextPublisher(nullptr, managerKey); p; p = dm_.NextPublisher(p, managerKey))
            if (DataStore* ds = p->FindDataSet(uint32_t(run))) n += ds->GetCount();
        return n;
    }
    static int SensorKey(PlindoInterface* d, int sensorId) {
        PlindoSensor* s = d->FindSensor(sensorId);
        EXPECT_NE(s, nullptr);
        return s ? s->GetId() : -1;
    }
    std::pair<uint16_t, uint16_t> Counts(PlindoInterface* d) {
        uint16_t sheets = 0, data = 0;
        EXPECT_TRUE(d->Driver().GetLogFileCounts(&sheets, &data));
        return {sheets, data};
    }
    static std::vector<uint8_t> SmallFile(uint32_t start, const std::vector<int16_t>& values) {
        return logfiles::TemperatureLog(start, values);
    }

    LogUi logUi_;
    int logCount_ = 0;
};

TEST(LogPeriod, RoundsToTheInterfaceSteps) {
    const struct {
        float in;
        double out;
    } cases[] = {{0.0047f, 0.005},  {0.0015f, 0.001}, {2.7f, 2.0},  {1.0f, 1.0},      {0.3f, 0.2},
                 {0.00001f, 0.001}, {0.75f, 0.5},     {0.76f, 1.0}, {3600.9f, 3600.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(PlindoInterface::RoundLogPeriod(c.in), c.out) << c.in;
}

TEST_F(LogRetrieval, DataSetsMergeIntoARunStartTheirOwnOrAreSkippedAsDuplicates) {
    AddSheets();
    // Merges into run 1 [T0, T0 + 100] (overlap 80 of 100 s); starts its own run; duplicates run 1.
    LogWriter merge, own, duplicate;
    merge.Name("RUN #3").Stamp(kT0 + 10).Sensor(136, 0).Period(0.0047f).Samples({100, 200, 300}).Stamp(kT0 + 90);
    own.Name("Pond").Stamp(kT0 + 5000).Sensor(124, 1).Period(0.0015f).Samples({7, 8}).Stamp(kT0 + 5060);
    duplicate.Name("x").Stamp(kT0).Sensor(136, 0).Period(2.7f).Samples({1, 2, 3, 4}).Samples({5}).Stamp(kT0 + 100);
    AddLog(false, merge.bytes);
    AddLog(false, own.bytes);
    AddLog(false, duplicate.bytes);

    MakeManager(true);
    // Run 1 holds a stored temperature sensor's sample.
    PlindoSensor* earlier = manager_->SensorPlugged(136);
    ASSERT_NE(earlier, nullptr);
    int32_t run = 0;
    ASSERT_EQ(earlier->BeginDataSets(&run, u"Run 1", kT0), 0);
    ASSERT_EQ(run, 1);
    SampleRecord s{};
    s.valueCount = 2;
    ASSERT_NE(earlier->FindMeasurement(0), nullptr);
    ASSERT_EQ(manager_->AddSample(earlier->FindMeasurement(0)->index, &s), 0);
    ASSERT_EQ(dm_.SetRunStopTime(1, Stamp(kT0 + 100)), 0);
    const int earlierKey = earlier->GetId();

    Service();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    PlindoInterface* d = manager_->InterfaceAt(0);
    ASSERT_EQ(Counts(d), std::make_pair(uint16_t(2), uint16_t(3)));
    const uint8_t options[3] = {1, 1, 0};
    ASSERT_EQ(d->RetrieveLogData(options), 0);

    // The stored sensor was taken into the interface; the datasheet file of 124 made a new one.
    ASSERT_EQ(d->FindSensor(136), earlier);
    PlindoSensor* force = d->FindSensor(124);
    ASSERT_NE(force, nullptr);
    EXPECT_DOUBLE_EQ(force->GetSamplePeriod(), 0.001);

    // The merged set went to a replacement sensor, in run 1, 10 s after its start, every 5 ms.
    PlindoSensor* replacement = nullptr;
    for (int i = 0; i < manager_->StoredSensorCount(); ++i)
        if (manager_->StoredSensorAt(i)->GetSensorId() == 136) replacement = manager_->StoredSensorAt(i);
    ASSERT_NE(replacement, nullptr);
    EXPECT_DOUBLE_EQ(replacement->GetSamplePeriod(), 0.005);
    const auto merged = RunSamples(replacement->GetId(), 1);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_NEAR(merged[0].values[0], 10.0, 1e-9);
    EXPECT_NEAR(merged[2].values[0], 10.01, 1e-9);
    // The duplicate added nothing: run 1 keeps the one earlier sample, and the sensor took no period.
    EXPECT_EQ(RunSampleTotal(earlierKey, 1), 1u);
    EXPECT_EQ(RunSamples(replacement->GetId(), 1).size(), 3u);
    EXPECT_NE(earlier->GetSamplePeriod(), 2.0);

    // The own data set is run 2, named, starting at its stamp, stopped at the file's end time.
    RunRecord r2{};
    ASSERT_EQ(dm_.GetRunByIndex(1, &r2), 0);
    EXPECT_EQ(r2.runNumber, 2);
    EXPECT_EQ(std::u16string(r2.name), u"Pond");
    EXPECT_EQ(std::u16string(r2.startTime), Stamp(kT0 + 5000).ToU16());
    EXPECT_EQ(std::u16string(r2.stopTime), Stamp(kT0 + 5060).ToU16());
    EXPECT_EQ(RunSamples(force->GetId(), 2).size(), 2u);
    // Run 1 ends at the end time of the last file fitted into it; nothing asked for deleting, so the
    // files stay.
    RunRecord r1{};
    ASSERT_EQ(dm_.GetRunByIndex(0, &r1), 0);
    EXPECT_EQ(std::u16string(r1.stopTime), Stamp(kT0 + 100).ToU16());
    EXPECT_EQ(Counts(d), std::make_pair(uint16_t(2), uint16_t(3)));
}

TEST_F(LogRetrieval, ADefaultSetNameCountsAsNone) {
    AddSheets();
    LogWriter w;
    w.Name("RUN #3").Stamp(kT0).Sensor(136, 0).Period(0.1f).Samples({1}).Stamp(kT0 + 10);
    AddLog(false, w.bytes);
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 1, 0}.data()), 0);
    RunRecord r{};
    ASSERT_EQ(dm_.GetRunByIndex(0, &r), 0);
    // The data manager names an unnamed run itself.
    EXPECT_NE(std::u16string(r.name), u"RUN #3");
    EXPECT_EQ(RunSamples(SensorKey(d, 136), r.runNumber).size(), 1u);
}

TEST_F(LogRetrieval, ABadTagShowsWhereAndSkipGoesOnACutBlockIsReported) {
    AddSheets();
    LogWriter w;
    w.Name("a").Stamp(kT0).Sensor(136, 0).Period(0.1f).Samples({1, 2});
    const size_t badAt = w.bytes.size() + 4;
    w.Block(12, {9, 9, 9}).Samples({3});
    // A last block whose 16-bit length claims more than the file holds: cut to what is left.
    w.Put16(1);
    w.Put16(100);
    w.Put16(0x4141);
    AddLog(false, w.bytes);
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 0, 1}.data()), 0);

    EXPECT_EQ(logUi_.Count(LoadResString(veltrix_texts::kTextLogReadFailed).ToU16()), 1);
    WString detail;
    detail.Format(
        u"An error was detected in the log data: Data Set Index = 0, Byte Offset = %d, Invalid Block Tag = 12",
        int(badAt));
    EXPECT_TRUE(logUi_.Has(detail.ToU16()));
    EXPECT_TRUE(logUi_.Has(u"RetrieveLogData: Block count too large."));
    // Skipping went on past the bad block.
    EXPECT_EQ(RunSamples(SensorKey(d, 136), 1).size(), 3u);
    // The cut file was not parsed clean, so nothing was deleted.
    EXPECT_EQ(Counts(d), std::make_pair(uint16_t(2), uint16_t(1)));
    EXPECT_TRUE(
        logUi_.Has(u"RetrieveLogData: The log files were kept on the interface: not every file was read and "
                   u"parsed to its end."));
}

// Blocks too short for what they must hold are errors in the log data, never misread.
TEST_F(LogRetrieval, ShortBlocksAreErrorsInTheLogData) {
    AddSheets();
    const struct {
        uint16_t tag;
        std::vector<uint8_t> data;
    } cases[] = {{6, {1}}, {2, {1, 2, 3, 4}}, {8, {}}, {3, {136, 0}}};
    for (const auto& c : cases) {
        LogWriter w;
        w.Block(c.tag, c.data);
        AddLog(false, w.bytes);
    }
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 0, 0}.data()), 0);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        WString detail;
        detail.Format(
            u"An error was detected in the log data: Data Set Index = %d, Byte Offset = 4, Invalid Block Tag = %d", i,
            int(cases[i].tag));
        EXPECT_TRUE(logUi_.Has(detail.ToU16())) << i;
    }
}

// A size above the 64 MB transfer limit is refused before anything is allocated or read (an
// in-process Voltvane: the file is too large to hand to a devicesim process quickly).
TEST_F(LogRetrieval, AnOversizedLogFileIsRefused) {
    namespace dev = platform::devices;
    dev::UsbLinkModelBackend backend;
    auto model = std::make_shared<devicesim::PlindoDevice>(devicesim::DeviceConfig::ForProduct(5));
    model->AddLogFile(false, std::vector<uint8_t>(64u * 1024u * 1024u + 1u, 0));
    backend.Plug(0, model);
    dev::SetUsbLinkBackend(&backend);
    DropSources();
    auto* host = new plindotest::TestHost();
    dm_.SetDataSources(nullptr, host, nullptr);
    auto device = std::make_unique<PlindoInterface>(host, host);
    ASSERT_TRUE(device->Initialize(0, kInvalidLinkHandle, 5));
    PlindoInterface* d = device.get();
    host->AddInterface(std::move(device));
    EXPECT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 0, 1}.data()), 0);
    EXPECT_TRUE(host->Shown(u"RetrieveLogData: Log data file too large (67108865 bytes), logFileHandle = 2001."));
    EXPECT_EQ(Counts(d), std::make_pair(uint16_t(0), uint16_t(1)));
    DropSources();
    dev::SetUsbLinkBackend(nullptr);
}

TEST_F(LogRetrieval, DeletingFollowsOnlyACleanPass) {
    AddSheets();
    for (int i = 0; i < 3; ++i) AddLog(false, SmallFile(kT0 + 1000 * i, {1, 2}));
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 0, 1}.data()), 0);
    EXPECT_EQ(Counts(d), std::make_pair(uint16_t(0), uint16_t(0)));
}

TEST_F(LogRetrieval, AFileWithAnErrorKeepsEveryFile) {
    AddSheets();
    AddLog(false, SmallFile(kT0, {1, 2}));
    LogWriter bad;
    bad.Stamp(kT0 + 2000).Block(12, {}).Stamp(kT0 + 2060);
    AddLog(false, bad.bytes);
    AddLog(false, SmallFile(kT0 + 4000, {3}));
    logUi_.errorAnswers = {2};  // skip the rest of that file
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 0, 1}.data()), 0);
    EXPECT_EQ(Counts(d), std::make_pair(uint16_t(2), uint16_t(3)));
    // The third file was still read: two runs hold temperature data.
    EXPECT_EQ(RunSamples(SensorKey(d, 136), 2).size(), 1u);
}

TEST_F(LogRetrieval, ACancelEndsWithMinusOneAndKeepsTheDataFed) {
    AddSheets();
    AddLog(false, SmallFile(kT0, {1, 2, 3, 4, 5, 6, 7, 8}));
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    // Read 1, tags 1-4, the samples block's own step, then three records, then cancel.
    logUi_.progressAnswers = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    ASSERT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 0, 1}.data()), -1);
    EXPECT_TRUE(logUi_.Has(u"RetrieveLogData: User canceled log data processing."));
    EXPECT_EQ(RunSamples(SensorKey(d, 136), 1).size(), 4u);
    EXPECT_EQ(Counts(d), std::make_pair(uint16_t(2), uint16_t(1)));
    EXPECT_EQ(logUi_.depth, 0);
}

// A cancel while a later file is read stops there: the earlier file's run stays, the files after it are
// not read.
TEST_F(LogRetrieval, ACancelWhileReadingStopsAtOnce) {
    AddSheets();
    for (int i = 0; i < 3; ++i) AddLog(false, SmallFile(kT0 + 1000 * i, {1, 2}));
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    // The first file: its read, tags 1-4, the samples block, two records, the closing stamp; then the
    // second file's read is cancelled.
    logUi_.progressAnswers = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    EXPECT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 0, 1}.data()), -1);
    const int key = SensorKey(d, 136);
    EXPECT_EQ(RunSamples(key, 1).size(), 2u);
    EXPECT_TRUE(RunSamples(key, 2).empty());
    RunRecord second{};
    EXPECT_NE(dm_.GetRunByIndex(1, &second), 0);
    EXPECT_EQ(Counts(d), std::make_pair(uint16_t(2), uint16_t(3)));
    EXPECT_EQ(logUi_.depth, 0);
}

// Once the files are deleted, the next service sends the sensors made from their datasheets (not
// plugged) back to the store; a plugged one stays.
TEST_F(LogRetrieval, SensorsFromDeletedLogFilesGoBackToTheStore) {
    AddSheets();
    AddLog(false, SmallFile(kT0, {1, 2}));
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 0, 1}.data()), 0);
    ASSERT_NE(d->FindSensor(136), nullptr);
    const int stored = manager_->StoredSensorCount();
    Service();
    EXPECT_EQ(d->FindSensor(136), nullptr);
    EXPECT_EQ(d->FindSensor(124), nullptr);
    EXPECT_EQ(manager_->StoredSensorCount(), stored + 2);
    bool kept = false;
    for (int i = 0; i < manager_->StoredSensorCount(); ++i)
        kept =
            kept || (manager_->StoredSensorAt(i)->GetSensorId() == 136 && manager_->StoredSensorAt(i)->GetPort() == -1);
    EXPECT_TRUE(kept);
}

// A timing sensor's samples feed a timer on each input its fifth byte marks; the unplugged timing
// sensor leaves the interface afterwards and the timer keeps no link to it.
TEST_F(LogRetrieval, ATimingSensorFeedsTimersOnItsInputs) {
    std::ifstream in(Staged("Photogate.sds"), std::ios::binary);
    AddLog(true, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    LogWriter w;
    w.Name("Drop").Stamp(kT0).Sensor(1128, 0).Period(0.01f);
    w.Block(0x8001, {0, 0, 0, 0, 0x10, 0, 0, 0, 10, 0, 0, 0, 0x00, 0, 0, 0});
    w.Stamp(kT0 + 5);
    AddLog(false, w.bytes);
    services_.chooseTimer = [](int) { return 1; };
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 0, 0}.data()), 0);
    ASSERT_EQ(manager_->Timers().size(), 1u);
    auto* timer = dynamic_cast<PlindoTimer*>(manager_->Timers()[0].get());
    ASSERT_NE(timer, nullptr);
    EXPECT_NE(timer->GetRunNumber(), 0);
    EXPECT_EQ(timer->InputCount(), 0);
    EXPECT_EQ(d->FindSensor(1128), nullptr);
}

TEST_F(LogRetrieval, NothingToFetch) {
    PlindoInterface* d = Connect();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->RetrieveLogData(std::array<uint8_t, 3>{1, 1, 1}.data()), -1);
    EXPECT_TRUE(logUi_.Has(u"RetrieveLogData: No log data files to retrieve."));
}

// The manager's service asks with the retrieval dialog and fetches the files itself.
TEST_F(LogRetrieval, TheServiceAsksAndFetches) {
    AddSheets();
    AddLog(false, SmallFile(kT0, {1, 2}));
    static int asked;
    asked = 0;
    SetLogRetrievalAsker([](uint8_t options[3]) {
        ++asked;
        options[0] = 1, options[1] = 0, options[2] = 1;
        return true;
    });
    PlindoInterface* d = Connect();
    Service();  // the device found by the last scan is serviced now
    SetLogRetrievalAsker(nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Counts(d), std::make_pair(uint16_t(0), uint16_t(0)));
    // Its datasheet file deleted, the unplugged sensor went back to the store with its samples.
    EXPECT_EQ(d->FindSensor(136), nullptr);
    PlindoSensor* stored = nullptr;
    for (int i = 0; i < manager_->StoredSensorCount(); ++i)
        if (manager_->StoredSensorAt(i)->GetSensorId() == 136) stored = manager_->StoredSensorAt(i);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(RunSamples(stored->GetId(), 1).size(), 2u);
}

}  // namespace
