// The experiment file: a motion-sensor run, a formula, a typed-in column and a note saved and opened again
// with the run file byte for byte; the snapshot while data changes; failed saves and damaged files; the
// memory budget before a run; the run list's operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/run_file.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/volume.h"
#include "fw/ui/experiment.h"
#include "platform/context.h"
#include "sensor_fixture.h"
#include "ui_fixture.h"
#include "volume_fault_loop.h"

using namespace fw;

namespace {

std::u16string Str(const fw::WString& s) { return std::u16string(s.View()); }

// Reads in pieces of at most 0x8000 bytes because a read's length is 16 bits: 70000 bytes go as
// 32768, 32768 and 4464. The loop relies on ReadAt to move the position it is handed. A file that
// does not open gives an empty vector; a read that stops early leaves zeros at the end, since the
// vector already has the file's size.
std::vector<uint8_t> FileBytes(const char16_t* path) {
    FileStream s;
    std::vector<uint8_t> out;
    if (!s.Open(path)) return out;
    out.resize(s.GetSize());
    uint32_t at = 0;
    for (size_t done = 0; done < out.size();) {
        uint16_t got = 0;
        const uint16_t chunk = uint16_t(std::min<size_t>(out.size() - done, 0x8000));
        if (!s.ReadAt(out.data() + done, chunk, &at, &got) || got == 0) break;
        done += got;
    }
    return out;
}

// The length goes out in one 16-bit write, so the data must stay below 65536 bytes. Empty data
// still creates the file and counts as success.
bool WriteBytes(const char16_t* path, const std::vector<uint8_t>& bytes) {
    FileStream s;
    if (!s.Create(path, 5, 0, true)) return false;
    return bytes.empty() || s.Write(bytes.data(), uint16_t(bytes.size()));
}

// The sensor manager's part of the file: one motion-like sensor by its number, made again on load.
struct OneSensorManager {
    std::unique_ptr<Sensor> sensor;
    // Nothing here counts runs: a test or the setHighestRun hook sets it, and the application
    // reads it through highestRun.
    uint32_t highestRun = 0;

    // Builds the sensor from a sheet with one raw two-byte column and one column derived from it.
    // The sensor number 1000 comes back in the column keys of the saved file. A sensor made
    // earlier is replaced.
    void Make() {
        fwtest::SheetBuilder b(136);
        b.Raw(0, 2, 2, u"Position").Derived(1, 4, 7, {0}, {2, 1}, u"Scaled");
        sensor = std::make_unique<Sensor>(nullptr, 0, 1000);
        ASSERT_TRUE(sensor->ConfigureFromDataSheet(b.sheet, 0, 0));
        sensor->CreateDataSources();
    }
    // The hooks keep a pointer to this object, so they have to be cleared before it goes, which
    // the fixture's TearDown does. Calling it again puts the normal hooks back after a test has
    // swapped one.
    void Install() {
        ExperimentServices& h = ExperimentHooks();
        // Just a flag is written: 1 when there is a sensor, else 0. The samples travel in other
        // records of the file, so the load hook needs only to make the sensor again.
        h.save = [this](RecordSink& sink) { return sink.GetStore()->WriteLong(0, sensor ? 1 : 0); };
        h.load = [this](RecordSink& sink) {
            int32_t n = 0;
            // A failed read passes the store's error on, which makes the whole open fail; 0 stands
            // for success.
            if (sink.GetStore()->ReadLong(0, &n) != 0) return sink.GetStore()->GetError();
            if (n == 1) Make();
            return 0;
        };
        h.removeAll = [this] { sensor.reset(); };
        h.highestRun = [this] { return highestRun; };
        h.setHighestRun = [this](uint32_t run) { highestRun = run; };
    }
};

class FwExperiment : public fwtest::UiTest {
protected:
    void SetUp() override {
        InitFlashDriver();
        ASSERT_TRUE(CreateRamDisk());
        // Formatting gives each test an empty volume, which the tests of default names and of
        // folder contents count on.
        RamDisk()->Format();
        StoreSamples = 1;
        UiTest::SetUp();
        ShowBase();
        App().InstallExperiment();
        // The manager's hooks are in place before the first new experiment, so that it already
        // works with this sensor manager.
        manager.Install();
        App().NewExperiment(false);
        Settings() = DeviceSettings{};
        // Every message box is counted and answered with Enter.
        host.onIdle = [this] {
            GuiWindow* w = CurrentWindow();
            if (w == &base) answered = nullptr;
            // The idle callback runs many times while a box is open, so the box is remembered and
            // its key pressed once. Boxes are told apart by address, and a later one may lie where
            // an earlier one lay; returning to the base window forgets it, and tests that expect a
            // further box clear it themselves.
            if (w && w != &base && w != answered) {
                answered = w;
                ++popups;
                Press(answerKey);
            }
            return true;
        };
    }
    void TearDown() override {
        // Dropping the experiment needs the hooks and the disk with the run files, so it comes
        // first; the disks are freed last.
        App().NewExperiment(false);
        ExperimentHooks() = {};
        App().experiment = {};
        UiTest::TearDown();
        FreeDisks();
    }

    // A run of four samples in the sensor's first column, an entry for it, a note, a typed-in column that
    // is the keyboard's and a formula.
    void BuildExperiment() {
        manager.Make();
        Sensor& s = *manager.sensor;
        s.Start(false);
        ASSERT_TRUE(s.OpenRuns(1, 0));
        fwtest::Bytes r;
        // Four counts of two bytes each make the eight bytes decoded here, at half a second per
        // sample.
        for (uint16_t v : {10, 20, 30, 45}) r.U16(v);
        ASSERT_TRUE(s.DecodeSamples(r.v.data(), int32_t(r.v.size()), 0.5f));
        manager.highestRun = 1;
        App().runEntries.push_back(
            {1, fw::WString(u"Run #1"), fw::WString(u"03142026101500000"), fw::WString(u"03142026101510000"), true});
        // Row 2 is the third sample: at half a second per row it lies at 1.0 s, and its count is
        // 30.
        auto* note = new DataNote(2, 1.0f, 30.0f);
        note->SetText(fw::WString(u"turned"));
        // A note on a recorded run keeps the run's samples.
        s.GetMeasurementSource(0)->GetRun(1, true)->AddNote(2, note);
        ASSERT_NE(s.GetMeasurementSource(0)->FindRunData(1), nullptr);

        auto* user = new UserDataSource;
        user->SetName(fw::WString(u"Mass"));
        // Gives 0, 1.5 and 3.0; the last is the value checked after the file is opened again.
        for (uint32_t i = 0; i < 3; ++i) user->SetValue(i, float(i) * 1.5f);
        App().keyboardSource = user;
        auto* formula = new LoggerCalculation(false, true);
        formula->SetText(fw::WString(u"v = 2+3"));
        App().MarkModified(true);
    }

    OneSensorManager manager;
    GuiWindow* answered = nullptr;
    int popups = 0;
    // Read at the moment a box is answered, so a test can change it between two saves.
    uint16_t answerKey = kKeyEnter;
};

TEST_F(FwExperiment, SavedAndOpenedAgainWithRunFilesByteForByte) {
    BuildExperiment();
    SensorDataSource* column = manager.sensor->GetMeasurementSource(0);
    ASSERT_NE(column->FindRunData(1), nullptr);
    // The path and the bytes are copied now, since the run data and its file go with the new
    // experiment.
    const fw::WString runFile = column->FindRunData(1)->GetPath();
    const std::vector<uint8_t> runBytes = FileBytes(runFile.c_str());
    ASSERT_FALSE(runBytes.empty());
    // Values that differ from the ones set before opening, so that the experiment's zone and the
    // device's cannot be mistaken for each other.
    Settings().timeZone = 5;
    Settings().daylightSaving = 1;

    App().SetExperimentName(fw::WString(u"Run1.ostro"));
    ASSERT_TRUE(App().SaveExperiment(false));
    EXPECT_TRUE(PathExists(u"\\experiments\\Run1.ostro"));
    EXPECT_TRUE(PathExists(u"\\settings\\NewFileSave"));
    EXPECT_FALSE(App().experimentModified);
    EXPECT_FALSE(App().experimentUntitled);
    EXPECT_TRUE(App().powerDownRecord.experimentSaved);

    // A new experiment drops everything, the run files with their columns.
    App().NewExperiment(false);
    EXPECT_TRUE(DataSourceList().empty());
    EXPECT_TRUE(App().runEntries.empty());
    // With the run file gone, the equal bytes found after opening can only have come out of the
    // experiment file.
    EXPECT_FALSE(PathExists(runFile.c_str()));

    // The device's own time zone is not set: the experiment keeps the one it was saved with.
    Settings().timeZone = -1;
    App().SetExperimentName(fw::WString(u"Run1.ostro"));
    ASSERT_TRUE(App().OpenExperiment(false));
    EXPECT_EQ(App().experimentTimeZone, 5);
    EXPECT_EQ(App().experimentDaylightSaving, 1);
    EXPECT_EQ(Settings().timeZone, -1) << "the stored device settings are not read back";
    EXPECT_EQ(manager.highestRun, 1u);
    ASSERT_TRUE(manager.sensor);
    // The run file is back under its old path with its old contents, although the load hook made
    // just an empty sensor.
    EXPECT_EQ(FileBytes(runFile.c_str()), runBytes);
    SensorDataSource* again = manager.sensor->GetMeasurementSource(0);
    EXPECT_EQ(again->GetCount(1), 4);
    ASSERT_EQ(App().runEntries.size(), 1u);
    const RunEntry& e = App().runEntries[0];
    EXPECT_EQ(e.run, 1);
    EXPECT_EQ(Str(e.name), u"Run #1");
    EXPECT_EQ(Str(e.startText), u"03142026101500000");
    EXPECT_EQ(Str(e.stopText), u"03142026101510000");
    EXPECT_TRUE(e.made);

    const std::vector<LoggerDataSource*> users = LoggerDataSource::ListByKind(kSourceUser);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(App().keyboardSource, users[0]);
    EXPECT_EQ(Str(users[0]->GetName()), u"Mass");
    // The keyboard column is the same object as the one in the source list, so its values are read
    // through the application's pointer.
    EXPECT_FLOAT_EQ(App().keyboardSource->GetEntryValue(2), 3.0f);
    ASSERT_EQ(LoggerCalculation::Formulas().size(), 1u);
    EXPECT_EQ(Str(LoggerCalculation::Formulas()[0]->GetName()), u"v");
    EXPECT_EQ(Str(LoggerCalculation::Formulas()[0]->GetExpression()), u"2+3");
    EXPECT_FALSE(App().experimentModified);
    EXPECT_FALSE(App().experimentUntitled);
}

TEST_F(FwExperiment, TheRecordTreeHoldsItsTopTagsAndRunEntryHeader) {
    BuildExperiment();
    App().SetExperimentName(fw::WString(u"Tree"));
    ASSERT_TRUE(App().SaveExperiment(false));
    FileStream s;
    ASSERT_TRUE(s.Open(u"\\experiments\\Tree"));
    // The file is read with the record classes alone, not through the application, so a change of
    // tags shows even if saving and loading still agree with each other.
    FirmwareTaggedFile top;
    ASSERT_EQ(top.Attach(&s, FirmwareTaggedFile::kModeRead, 0), 0);
    uint32_t handle = 0;
    EXPECT_EQ(top.ReadHandle(0, &handle), 0);
    EXPECT_EQ(handle, 1u);
    int32_t appType = -1;
    EXPECT_EQ(top.ReadLong(2, &appType), 0);
    // Each nested record stands behind its marker.
    for (int16_t tag : {3, 4, 5}) {
        int16_t marker = 0;
        // Tags 3, 4 and 5 are found at marker indexes 1, 2 and 3, hence the tag minus 2.
        EXPECT_EQ(top.ReadShort(kMarkerTag, &marker, uint32_t(tag - 2)), 0);
        EXPECT_EQ(marker, tag);
    }
    std::unique_ptr<FirmwareTaggedFile> data;
    ASSERT_EQ(top.ReadRecord(4, &data), 0);
    int32_t count = 0;
    EXPECT_EQ(data->ReadLong(0, &count), 0);
    EXPECT_EQ(count, 1);
    int32_t key = 0;
    EXPECT_EQ(data->ReadLong(3, &key, 1), 0);
    // The sensor number fills the upper 16 bits and the column the lower: 1000 and column 0 give
    // 65536000.
    EXPECT_EQ(uint32_t(key), (1000u << 16) | 0) << "a sensor column goes by its key";
    std::unique_ptr<FirmwareTaggedFile> entry;
    ASSERT_EQ(data->ReadRecord(1, &entry), 0);
    ObjectHeader header;
    ASSERT_EQ(RecordSink::ReadObjectHeader(entry.get(), &header), 0);
    EXPECT_EQ(header.version, 3u);
    EXPECT_EQ(header.classId, 1060u);
    EXPECT_EQ(Str(header.name), u"Run #1");
    EXPECT_FALSE(header.hasExtra);
}

TEST_F(FwExperiment, TheSnapshotFollowsChangesAndLeavesTheExperimentFileAlone) {
    BuildExperiment();
    App().SetExperimentName(fw::WString(u"Lab"));
    ASSERT_TRUE(App().SaveExperiment(false));
    const std::vector<uint8_t> saved = FileBytes(u"\\experiments\\Lab");
    // This second entry is in memory but not in the saved file, so the number of entries tells
    // later which of the two files was read.
    App().runEntries.push_back({2, fw::WString(u"Run #2"), fw::WString(u"03142026101600000"), fw::WString(), true});
    App().MarkModified(true);
    // The deadline is set by hand to one full period from now, and the loop runs 100 ms longer, a
    // step of the headless clock, so that it is passed for certain.
    App().snapshotDeadline = Now() + kSnapshotPeriodMs;
    App().RunEventLoopFor(uint16_t(kSnapshotPeriodMs + 100));
    EXPECT_TRUE(PathExists(kSnapshotPath));
    EXPECT_FALSE(App().snapshotDue);
    EXPECT_TRUE(App().experimentModified) << "a snapshot is no save";
    EXPECT_EQ(FileBytes(u"\\experiments\\Lab"), saved);

    // Recovery reads the snapshot; a normal save removes it.
    App().NewExperiment(false);
    // True opens the snapshot instead of the named file: two runs come back where the experiment
    // file holds one.
    ASSERT_TRUE(App().OpenExperiment(true));
    EXPECT_EQ(App().runEntries.size(), 2u);
    App().SetExperimentName(fw::WString(u"Lab"));
    ASSERT_TRUE(App().SaveExperiment(false));
    EXPECT_FALSE(PathExists(kSnapshotPath));
}

// A sensor manager whose runs start at once and never deliver.
class StartingSensors : public SamplingControl {
public:
    // Zero reports a successful start, which is what lets the application go on as if a run were
    // under way.
    int StartSampling() override { return 0; }
    void StopSampling() override {}
    void ProcessSampling() override {}
    void Poll() override {}
    bool IsSlowMode() override { return false; }
    int SamplingMode() override { return 1; }
    // Run 1 is already in the built experiment, so the started run is number 2.
    uint16_t CurrentRun() override { return 2; }
    int ActiveSensorCount() override { return 1; }
    void CloseRunState() override {}
    void SnapshotAll() override {}
    void StoreAll() override {}
};

TEST_F(FwExperiment, WhileSamplingTheSnapshotFollowsWithinFiveSeconds) {
    BuildExperiment();
    const char16_t* file = u"\\experiments\\Run1.ostro";
    App().SetExperimentName(fw::WString(u"Run1.ostro"));
    ASSERT_TRUE(App().SaveExperiment(false));
    const std::vector<uint8_t> saved = FileBytes(file);
    StartingSensors sensors;
    // The hook points to a local object, so it is set back to null before the test ends.
    Hooks().sensors = &sensors;
    // Waits in steps of 100 ms until `done` or 6 s; the time it took.
    const auto waitFor = [](const std::function<bool()>& done) {
        // The condition is tested before each step, so the time returned is a multiple of the
        // loop's steps and may be up to one step late; that is why the first snapshot may take
        // 3100 ms. When the condition is never met, the wait ends at about 6000 ms, which fails
        // the upper bounds.
        const uint32_t from = Now();
        while (!done() && Now() - from < 6000) App().RunEventLoopFor(100);
        return Now() - from;
    };

    ASSERT_EQ(App().StartSampling(), 0);
    App().OnSamplingStarted();
    const uint32_t first = waitFor([] { return PathExists(kSnapshotPath); });
    EXPECT_GE(first, 3000u) << "the first snapshot waits 3 s after the start";
    EXPECT_LE(first, 3100u);
    EXPECT_EQ(App().runEntries.size(), 2u);
    EXPECT_EQ(FileBytes(file), saved) << "the experiment file is left alone";

    // The run stops: the snapshot has it within 5 s.
    const std::vector<uint8_t> before = FileBytes(kSnapshotPath);
    App().OnSamplingStopped();
    EXPECT_LE(waitFor([&] { return FileBytes(kSnapshotPath) != before; }), 5000u);
    EXPECT_EQ(FileBytes(file), saved);
    EXPECT_TRUE(App().experimentModified);
    Hooks().sensors = nullptr;
}

TEST_F(FwExperiment, AFailedSaveKeepsTheOldFileAndSaysSo) {
    BuildExperiment();
    App().SetExperimentName(fw::WString(u"Lab"));
    ASSERT_TRUE(App().SaveExperiment(false));
    const std::vector<uint8_t> saved = FileBytes(u"\\experiments\\Lab");
    // 4000 values make the next save much larger than the last one, so that it cannot fit into the
    // few kilobytes left on the disk.
    auto* big = new UserDataSource;
    for (uint32_t i = 0; i < 4000; ++i) big->SetValue(i, float(i));
    // The disk filled up to its last bytes, file by file.
    const std::vector<uint8_t> chunk(4096, 0x5A);
    // Several files are used so that a limit on one file does not end the filling early. It stops
    // when no file can be created or when a new one takes not a single byte.
    for (int i = 0; i < 4096; ++i) {
        fw::WString name;
        name.Format(u"\\fill%d", i);
        FileStream filler;
        if (!filler.Create(name.c_str(), 5, 0, true)) break;
        bool wrote = false;
        // Each size is written until it fails, then halved: 4096, 2048 and so on down to 1. This
        // also fills gaps too small for a whole block.
        for (uint16_t size = 4096; size > 0; size = uint16_t(size / 2))
            while (filler.Write(chunk.data(), size)) wrote = true;
        if (!wrote) break;
    }
    ASSERT_LT(RamDisk()->FreeKB(), 8u);
    App().MarkModified(true);

    EXPECT_FALSE(App().SaveExperiment(false));
    EXPECT_EQ(popups, 1) << "the failure is shown";
    // The old file must be intact although the save ran out of room, so the new contents cannot
    // have been written over it.
    EXPECT_EQ(FileBytes(u"\\experiments\\Lab"), saved);
    EXPECT_TRUE(App().experimentModified) << "the changes are still unsaved";
    EXPECT_FALSE(App().powerDownRecord.experimentSaved);
}

// The names in a folder of the volume.
std::vector<std::u16string> FolderNames(const char16_t* path) {
    // Sorted, because a replaced file may stand at another place in its folder; the comparison is
    // about which names exist. A folder that does not open gives an empty list.
    std::vector<std::u16string> names;
    FileStream folder;
    if (!folder.Open(path)) return names;
    VolumeFindState state;
    while (folder.FindNext(&state)) names.push_back(Str(state.name));
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FwExperiment, EveryWriteOrRenameThatFailsKeepsTheOldFile) {
    // The n-th write or rename of the volume fails, n = 1, 2, ... until a save meets no failure.
    const struct {
        const char* what;
        bool snapshot;
        const char16_t* folder;
        const char16_t* file;
    } cases[] = {{"experiment", false, u"\\experiments", u"\\experiments\\Lab"},
                 {"snapshot", true, u"\\snapshot", kSnapshotPath}};
    BuildExperiment();
    App().SetExperimentName(fw::WString(u"Lab"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A good save first, to have an old file and a list of names that the failed ones must
        // leave unchanged.
        ASSERT_TRUE(App().SaveExperiment(c.snapshot));
        const std::vector<uint8_t> old = FileBytes(c.file);
        const std::vector<std::u16string> names = FolderNames(c.folder);
        // The added run makes the new contents differ from the old, without which an unchanged
        // file would prove nothing.
        App().runEntries.push_back({uint16_t(App().runEntries.size() + 1), fw::WString(u"Later"),
                                    fw::WString(u"03142026101600000"), fw::WString(), true});
        const int n = fwtest::RunVolumeFaultLoop(
            [&] {
                // Reset for each try: the count is checked per failure, and a new box may have the
                // address of the last one and would then not be answered.
                popups = 0;
                answered = nullptr;
                // Set again for each try, so that the check after a failure sees that the failed
                // save did not clear it.
                App().MarkModified(true);
                return App().SaveExperiment(c.snapshot);
            },
            [&](int k) {
                EXPECT_EQ(popups, 1) << k << ": the failure is shown";
                EXPECT_EQ(FileBytes(c.file), old) << k;
                EXPECT_EQ(FolderNames(c.folder), names) << k << ": no temporary file is left";
                EXPECT_TRUE(App().experimentModified) << k;
            });
        // Guards the test itself: had the loop met few steps, the checks after each failure would
        // have covered little.
        EXPECT_GT(n, 10) << "the save writes in many steps";
        // The last try met no failure, so the new contents are in place, under the same names as
        // before.
        EXPECT_NE(FileBytes(c.file), old);
        EXPECT_EQ(FolderNames(c.folder), names);
    }
}

TEST_F(FwExperiment, AFileThatDoesNotReadWholeOpensNothing) {
    BuildExperiment();
    App().SetExperimentName(fw::WString(u"Lab"));
    ASSERT_TRUE(App().SaveExperiment(false));
    const std::vector<uint8_t> good = FileBytes(u"\\experiments\\Lab");
    const std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    // Three cases damage the bytes: none at all, the first half of a good file, and five bytes
    // that announce more than they hold. The fourth keeps a good file and lets the sensors' hook
    // fail instead.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool sensorsFail;
    } const cases[] = {{"empty", {}, false},
                       {"cut in half", cut, false},
                       {"length past the end", {50, 0, 0, 0, 0}, false},
                       // Later records read well; the sensors' failure still decides.
                       {"sensor record refused", good, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        App().NewExperiment(false);
        ASSERT_TRUE(WriteBytes(u"\\experiments\\Broken", c.bytes));
        // Any result other than 0 counts as failure. The hook stays swapped until the end of the
        // pass, where Install puts the normal one back for the next case.
        if (c.sensorsFail) ExperimentHooks().load = [](RecordSink&) { return 1; };
        App().SetExperimentName(fw::WString(u"Broken"));
        popups = 0;
        answered = nullptr;
        EXPECT_FALSE(App().OpenExperiment(false));
        EXPECT_EQ(popups, 1);
        // After a failed open the application is as after a new experiment: no columns, no runs,
        // untitled and unmodified, with nothing half-loaded left behind.
        EXPECT_TRUE(DataSourceList().empty());
        EXPECT_TRUE(App().runEntries.empty());
        EXPECT_TRUE(App().experimentUntitled);
        EXPECT_FALSE(App().experimentModified);
        manager.Install();
    }
}

TEST(FwExperimentMemory, TheBudgetLeavesRoomForTheExperimentAndItsRuns) {
    struct Case {
        // The budget is worked out from free memory less a reserve of 65536, plus what runs and
        // experiment already take. Half of that, at most 0x400000, is the share, from which the
        // reserve and the runs are taken off. In the fifth row (2500000 - 65536 + 2000000 +
        // 100000) / 2 is 2267232, leaving 201696. In the last row the share is 267232, less than
        // the 300000 of the runs, so the answer is no.
        uint32_t experiment, runs, free;
        bool ok;
        uint32_t budget;
    } const cases[] = {
        {0, 0, 200 * 1024, true, (204800 - 65536) / 2 - 65536},
        {0, 0, 60 * 1024, false, 0},
        {0, 0, 65536 + 131072, true, 0},  // exactly the reserve after halving
        {0, 0, 64 * 1024 * 1024, true, 0x400000 - 65536},
        {100000, 2000000, 2500000, true, (2500000 - 65536 + 2000000 + 100000) / 2 - 65536 - 2000000},
        {0, 300000, 300000, false, 0},  // the runs already fill the share
    };
    for (const Case& c : cases) {
        // Starts at 1 so that an expected 0 shows that the function wrote the result, also when it
        // refuses.
        uint32_t budget = 1;
        EXPECT_EQ(SampleMemoryBudget(c.experiment, c.runs, c.free, &budget), c.ok) << c.free;
        EXPECT_EQ(budget, c.budget) << c.free;
    }
}

// A saved experiment's name is never a new one's; a save of an untitled experiment whose name another file
// holds asks first when the user saves (Cancel keeps the file as it was), and any other save takes a fresh
// name instead.
TEST_F(FwExperiment, ASavedExperimentIsNeverReplacedUnasked) {
    BuildExperiment();
    ASSERT_TRUE(App().SaveExperiment(false));
    // No name was given, so the save used the default one. With that file on the disk, the next
    // new experiment has to count up.
    EXPECT_EQ(Str(App().GetExperimentName()), u"Untitled");
    std::vector<uint8_t> saved = FileBytes(u"\\experiments\\Untitled");
    ASSERT_FALSE(saved.empty());
    App().NewExperiment(false);
    EXPECT_EQ(Str(App().GetExperimentName()), u"Untitled (1)");
    EXPECT_TRUE(App().experimentUntitled);

    // The saved name given to the new experiment all the same.
    App().SetExperimentName(fw::WString(u"Untitled"));
    // Esc stands for Cancel here. The second argument of the save marks it as asked for by the
    // user, and that is what brings up the question.
    answerKey = kKeyEsc;
    popups = 0;
    answered = nullptr;  // each question is a new popup, wherever it lies
    EXPECT_FALSE(App().SaveExperiment(false, true));
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(FileBytes(u"\\experiments\\Untitled"), saved) << "declined: the file stays as it was";
    popups = 0;
    answered = nullptr;
    // The same clash without the user's request: no box appears and the save goes to the next free
    // name, which also ends the untitled state.
    EXPECT_TRUE(App().SaveExperiment(false));
    EXPECT_EQ(popups, 0);
    EXPECT_EQ(Str(App().GetExperimentName()), u"Untitled (1)");
    EXPECT_EQ(FileBytes(u"\\experiments\\Untitled"), saved) << "a save nobody asked for takes a fresh name";
    EXPECT_FALSE(App().experimentUntitled);

    App().NewExperiment(false);
    // The new experiment is untitled again, so giving it the taken name sets up the same clash,
    // this time answered with Enter.
    App().SetExperimentName(fw::WString(u"Untitled"));
    answerKey = kKeyEnter;
    popups = 0;
    answered = nullptr;
    EXPECT_TRUE(App().SaveExperiment(false, true));
    EXPECT_EQ(popups, 1);
    EXPECT_NE(FileBytes(u"\\experiments\\Untitled"), saved) << "replaced once the user agreed";
    // Its own file is saved over without a question.
    EXPECT_TRUE(App().SaveExperiment(false, true));
    // The count was not reset before the second save, so a 1 here means that it asked nothing: the
    // experiment now owns the file.
    EXPECT_EQ(popups, 1);
}

TEST_F(FwExperiment, RunOperationsKeepTheListAndColumnsInStep) {
    BuildExperiment();
    // Runs 2 and 3 share a name on purpose, for the deletion by name further down.
    App().runEntries.push_back({2, fw::WString(u"Second"), fw::WString(u"03142026101600000"), fw::WString(), true});
    App().runEntries.push_back({3, fw::WString(u"Second"), fw::WString(u"03142026101700000"), fw::WString(), true});
    // Cleared so that the flag seen after the rename was set by the rename.
    App().experimentModified = false;
    EXPECT_TRUE(App().RenameRun(1, fw::WString(u"First")));
    EXPECT_EQ(Str(manager.sensor->GetMeasurementSource(0)->GetRunLabel(0, 1)), u"First");
    EXPECT_TRUE(App().experimentModified);
    EXPECT_FALSE(App().RenameRun(9, fw::WString(u"x")));

    // An unknown run gives 0 seconds instead of failing. The start texts of runs 1 and 2 lie a
    // minute apart, so the later run must give the larger number.
    EXPECT_EQ(App().GetRunStartSeconds(9), 0u);
    EXPECT_GT(App().GetRunStartSeconds(2), App().GetRunStartSeconds(1));

    // The last entry gone: the one before it stands in its place.
    EXPECT_EQ(App().DeleteRunEverywhere(3), 2);
    // The return value is the run that takes the deleted one's place. With run 3 gone, deleting
    // run 1 leaves run 2, which followed it.
    EXPECT_EQ(App().DeleteRunEverywhere(1), 2);
    EXPECT_EQ(manager.sensor->GetMeasurementSource(0)->FindRunData(1), nullptr);
    // Kind 3 picks runs and kind 1 a column. Just one run called Second is left by now, so the
    // list is empty afterwards and a second try finds nothing.
    EXPECT_TRUE(App().DeleteByName(3, fw::WString(u"Second")));
    EXPECT_TRUE(App().runEntries.empty());
    EXPECT_FALSE(App().DeleteByName(3, fw::WString(u"Second")));
    EXPECT_TRUE(App().DeleteByName(1, fw::WString(u"Mass")));
    // The deleted column was the keyboard's, so the application's pointer to it has to be cleared
    // too, or it would point to a deleted object.
    EXPECT_EQ(App().keyboardSource, nullptr);
    EXPECT_TRUE(LoggerDataSource::ListByKind(kSourceUser).empty());
}

}  // namespace
