/*
 * Runs Veltrix's data manager without its windows, to save an experiment and to open files as File
 * > Open does. Each call builds its own VxWorld, so nothing carries over from the writer to the
 * reader but the file itself. Opening loads the file, collects the messages and then copies the
 * runs out of the publishers. Writing connects devicesim's probe, records a run, adds a typed
 * column, saves, and builds the expected runs from devicesim's record, from Veltrix's own °F
 * values and from the typed numbers.
 */
#include "veltrix.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/AcquisitionSourceFactory.h"
#include "acquisition/sources/PlindoManager.h"
#include "acquisition/sources/PlindoSensor.h"
#include "app/import/ExperimentImport.h"
#include "base/Registry.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "import_fixture.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/registry.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace roundtrip {

namespace {

// The main frame's part in File > Open and File > Save As: the importers of the other programs' files, and
// the name a save dialog would give.
class VxFileHost : public ExperimentFileHost {
public:
    // The import methods dereference this unchecked, so it must be set before a file is loaded;
    // VxWorld does so before handing the host over.
    DataManager* dm = nullptr;
    fs::path saveAs;
    // Only the two foreign kinds are checked, each by its own importer's check; a file of another
    // kind passes here without being looked at.
    bool CheckImportedFile(int kind, const WString& path, WString& problem) override {
        if (kind == ExperimentFile::kKindOstro) return CheckOstroFile(path, problem);
        if (kind == ExperimentFile::kKindHandOff) return CheckQuickdeckFile(path, problem);
        return true;
    }
    // The leading :: reaches the free function; the bare name would find this member instead.
    int ImportOstroFile(const WString& path) override { return ::ImportOstroFile(*dm, path, &pages); }
    int ImportQuickdeckFile(const WString& path) override { return ::ImportQuickdeckFile(*dm, path, &pages); }
    // An empty saveAs answers like a cancelled save dialog, so a caller sets it before saving.
    bool AskSaveName(WString& path) override {
        if (saveAs.empty()) return false;
        path = WString(saveAs.u16string());
        return true;
    }
    importtest::RecordingPages pages;
};

// Veltrix in a process context of its own: the settings and datasheet stores in a scratch folder (the
// staged sheets installed), English texts, messages recorded, the manual clock, and the data manager with
// the acquisition sources.
struct VxWorld {
    // The order matters: the sheets are copied and the store folder is set before DatasheetsPath
    // is written, and the texts, message box, clock, host and factory are in place before
    // Initialize runs. A constructor returns nothing, so callers must look at `initialized` before
    // using dm.
    explicit VxWorld(const char* name) : folder(name) {
        ResetLinkStateForTests();
        fs::create_directories(folder.path() / "datasheets");
        for (const auto& sheet : fs::directory_iterator(Datasheets()))
            if (sheet.path().extension() == ".sds")
                fs::copy_file(sheet.path(), folder.path() / "datasheets" / sheet.path().filename());
        platform::registry::SetStoreFolder(folder.path() / "store");
        WString store((folder.path() / "datasheets").u16string());
        store += u"/";
        RegistryWriteString(kPluginsKey, store.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        SetUiServices(&ui);
        platform::SetClock(&clock);
        files.dm = &dm;
        dm.SetHost(&host);
        dm.SetObjects(&objects);
        dm.SetWorkbookShell(&shell);
        dm.SetDataSourceFactory(&factory);
        dm.SetStartupServices(nullptr, nullptr, nullptr, &files);
        initialized = dm.Initialize() == 0;
    }
    // The experiment is closed while the services are still installed. The global pointers to ui
    // and clock and the text source are then withdrawn before those members are destroyed, which
    // would otherwise leave them dangling.
    ~VxWorld() {
        dm.CloseExperiment(false, false, false);
        ResetLinkStateForTests();
        SetUiServices(nullptr);
        platform::SetClock(nullptr);
        LanguageResources::Instance().SetSource(nullptr);
        platform::registry::SetStoreFolder({});
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& s : ui.shown) out.push_back(s.text.ToUtf8());
        return out;
    }
    // The runs the experiment holds: every publisher's data sets, named as the Data pane names them.
    std::vector<Run> Runs() {
        std::vector<Run> out;
        // Null starts the walk, and the publisher just handled asks for the next one until null
        // comes back.
        for (Publisher* p = dm.NextPublisher(nullptr, SourceKey::Any); p; p = dm.NextPublisher(p, SourceKey::Any))
            for (int i = 0; i < p->GetDataSetCount(); ++i) {
                DataStore* set = p->GetDataSet(i);
                Run r{WString(p->Description().name).ToUtf8(),
                      WString(p->Dimension(1).units).ToUtf8(),
                      set->GetName().ToUtf8(),
                      {},
                      {}};
                // In a sample, values[0] is the time or row and values[1] the measured value,
                // whose units are those of dimension 1. A sample that can't be read ends the run
                // early, and the comparison then reports the smaller count.
                for (uint32_t k = 0; k < set->GetCount(); ++k) {
                    SampleRecord s{};
                    if (set->GetSample(k, &s) != 0) break;
                    r.times.push_back(s.values[0]);
                    r.values.push_back(s.values[1]);
                }
                out.push_back(std::move(r));
            }
        return out;
    }

    // Members are destroyed in reverse order: dm goes first, before the host, objects, shell,
    // factory and files it was given pointers to, and the context goes last.
    platform::ProcessContext context;
    testsupport::TempFolder folder;
    testsupport::TextTable texts;
    testsupport::ScriptedUi ui;
    testsupport::RecordingHost host;
    testsupport::RecordingShell shell;
    platform::ManualClock clock{1000, 1593561600000 /* 2020-07-01 00:00 UTC */};
    DataModelObjects objects;
    AcquisitionSourceFactory factory;
    VxFileHost files;
    DataManager dm;
    bool initialized = false;
};

}  // namespace

Reading OpenInVeltrix(const fs::path& file, const fs::path& saveAs) {
    VxWorld world("round-trip-veltrix-open");
    Reading reading;
    if (!world.initialized) {
        // With `opened` still false, ReadsBackWhole fails and prints this text.
        reading.messages.push_back("the data manager did not start");
        return reading;
    }
    reading.opened = world.dm.LoadExperiment(WString(file.u16string())) == 0;
    reading.messages = world.Messages();
    if (!reading.opened) return reading;
    // The runs are copied before any saving, so they show the file as it was opened.
    reading.runs = world.Runs();
    if (!saveAs.empty()) {
        world.files.saveAs = saveAs;
        // The name comes from VxFileHost::AskSaveName. A failed save only adds a message; `opened`
        // and the runs stay as read.
        if (world.dm.GetDocument()->SaveExperiment(true) != 0 || !fs::exists(saveAs))
            reading.messages.push_back("File > Save As wrote no " + saveAs.filename().string());
    }
    return reading;
}

// An empty `failure` means success; after an early return the file and the expected runs must not
// be used.
VeltrixWritten WriteInVeltrix(const fs::path& folder) {
    VeltrixWritten written;
    written.file = folder / "veltrix.vx";
    std::string& failure = written.failure;
    VxWorld world("round-trip-veltrix-run");
    // Declared after `world`, so it is destroyed first, while the scratch folder it was started in
    // still exists.
    testsupport::DevicesimLauncher sim;
    std::string error;
    if (!world.initialized || !sim.Start(VX_DEVICESIM,
                                         testsupport::DevicesimOptions::Stepped(world.folder.path() / "devices",
                                                                                world.folder.path() / "store"),
                                         &error)) {
        failure = "devicesim or the data manager did not start: " + error;
        return written;
    }
    // Keeps the first failure only, and returns false so that chained commands stop there.
    const auto control = [&](const std::string& command) {
        bool ok = false;
        const std::string answer = sim.Send(command, &ok);
        if (!ok && failure.empty()) failure = command + ": " + answer;
        return ok;
    };
    // The sheet and the two-byte sample size go together with ProbeCelsius, which decodes the
    // record's values as 16-bit counts.
    const std::string sheet = (Datasheets() / "Temperature.sds").string();
    if (!control("plug 0 product=5") || !control("sensor 0 0 image=" + sheet + " size=2 values=ramp:97") ||
        !control("sensor 0 1 present=0"))
        return written;
    auto* manager = dynamic_cast<PlindoManager*>(world.dm.GetPlugAndPlay());
    if (!manager) {
        failure = "no plug-and-play manager";
        return written;
    }
    // The manual clock stands still by itself, so it is moved on by one scan interval before Poll;
    // otherwise no time would have passed since Connect.
    world.dm.SetSourceConnected(manager, true);
    manager->Connect(0);
    world.clock.Advance(PlindoManager::kScanIntervalMs);
    manager->Poll();
    // Found by its units, as the probe also yields a °F column. The loop does not stop at a match,
    // so the last one is kept.
    Publisher* celsius = nullptr;
    for (Publisher* p = world.dm.NextPublisher(nullptr, SourceKey::Any); p;
         p = world.dm.NextPublisher(p, SourceKey::Any))
        if (p->GetSourceKey() >= 1000 && WString(p->Dimension(1).units).ToUtf8() == "\u00b0C") celsius = p;
    if (!celsius) {
        failure = "Veltrix found no temperature sensor";
        return written;
    }

    // A run: Start, the device's time moved on, every sample it sent taken in, Stop.
    if (world.dm.StartRun(false) != 0 || !control("step 5600")) {
        // A refused device command has already left its own text; an empty one means StartRun
        // failed.
        if (failure.empty()) failure = "the run did not start";
        return written;
    }
    testsupport::DevicesimRecord record;
    if (!sim.Record(&record, &error)) {
        failure = "devicesim's record: " + error;
        return written;
    }
    // The record tells how many samples the wait below must see before the run may be stopped.
    const size_t sent = record.LatestStream("usb0/0").size();
    const auto in = testsupport::WaitForStepping(
        "every sample sent taken in",
        [&] {
            DataStore* set = celsius->GetCurrentDataSet();
            return set && set->GetCount() >= sent;
        },
        [&] {
            // Samples are taken in on this thread. The sleep is real time, since the world's
            // manual clock would not let devicesim's process get on.
            world.dm.PollAcquisition();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    // Stops the run before the wait's result is looked at, so a timed-out run is ended too.
    world.dm.StopRun();
    if (!in) {
        failure = in.message();
        return written;
    }
    // A column typed beside it.
    DataStore* typedSet = nullptr;
    Publisher* typed = world.dm.NewDataPublisher(nullptr, nullptr, &typedSet, 2, false, true, false, false);
    if (!typed || !typedSet) {
        failure = "no entered column";
        return written;
    }
    typed->SetName(WString(u"Mass"));
    // A copy of the axis: its name and units are changed here and take effect through
    // SetDimension.
    ChannelMeasurementInfo axis = typed->Dimension(1);
    std::u16string(u"Mass").copy(axis.name, 127);
    // u16string::copy writes no terminator, so the zero goes right after the four letters of
    // "Mass", and below after the one of "g"; otherwise the tail of a longer old text would
    // remain.
    axis.name[4] = 0;
    std::u16string(u"g").copy(axis.units, 127);
    axis.units[1] = 0;
    typed->SetDimension(1, &axis);
    // The NaN is a blank row in the middle, which must come back as NaN and keep its place. The
    // times are filled in by the loop below.
    Run typedRun{"Mass", "g", typedSet->GetName().ToUtf8(), {}, {5.0, 7.5, std::nan(""), 10.0, 12.25}};
    for (size_t i = 0; i < typedRun.values.size(); ++i) {
        SampleRecord s{};
        s.valueCount = 2;
        // The row index serves as the time, from 0 to 4, and the same number goes into the
        // expected run.
        s.values[0] = double(i);
        s.values[1] = typedRun.values[i];
        typedSet->AppendSample(&s);
        typedRun.times.push_back(double(i));
    }
    world.files.saveAs = written.file;
    if (world.dm.GetDocument()->SaveExperiment(true) != 0 || !fs::exists(written.file)) {
        failure = "File > Save As wrote no file";
        return written;
    }

    if (!sim.Record(&record, &error)) {
        failure = "devicesim's record: " + error;
        return written;
    }
    // Its °C as the probe's counts give it; its °F as Veltrix worked it out of them.
    for (const Run& r : world.Runs()) {
        if (r.units == "\u00b0C") {
            // Only the names come from Veltrix; times and values come from the record, so a wrong
            // conversion in Veltrix shows up. A count of 16384 is 5 V, hence 125 °C.
            Run c = FromRecord(record, "usb0/0", ProbeCelsius);
            c.column = r.column;
            c.units = r.units;
            c.run = r.run;
            written.expected.push_back({c, 1e-9, 1e-9});
        } else if (r.units == "\u00b0F") {
            // The record holds no °F, so these are the values Veltrix held after saving: they test
            // the file's digits, not the conversion.
            written.expected.push_back({r, 1e-12, 1e-12});
        }
    }
    // Expected as typed; the loop above passed over this column because its units are g.
    written.expected.push_back({typedRun, 1e-12, 1e-12});
    return written;
}

}  // namespace roundtrip
