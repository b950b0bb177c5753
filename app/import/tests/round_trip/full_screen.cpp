/*
 * Drives a full-screen program's session directly, without its window, to record two runs from a
 * simulated sensor and save them, and to open a file with the checks the program's frame makes.
 * Samples travel from devicesim through the session's polling into its records, from which the
 * runs are read back. Where the sensor's own measurement is concerned, their times and values are
 * then replaced by those of devicesim's record, so the expected data does not depend on the
 * session's arithmetic. Both directions first set up a world of settings, texts and clock, which
 * must outlive the session.
 */
#include "full_screen.h"

#include <chrono>
#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "QuickdeckTexts.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoSensor.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/context.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckHandOff.h"
#include "quickdeck/QuickdeckSession.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace roundtrip {

namespace {

// The full-screen programs' English texts (their shell's fragment is the same in each).
std::map<unsigned, std::u16string> QdTexts() {
    std::map<unsigned, std::u16string> out;
    std::string error;
    // The module is static, so it is loaded on the first call and shared by later ones; a failed
    // load is not tried again and gives an empty table each time.
    static platform::modules::Module* module = platform::modules::LoadModule(QUICKDECK_ENU, &error);
    if (!module) return out;
    for (const auto& e : platform::modules::ModuleResources(module)->Entries()) {
        std::u16string s;
        if (e.type == platform::modules::ResourceType::String && platform::modules::GetString(module, e.id, &s))
            out[e.id] = std::move(s);
    }
    return out;
}

// The session wants an observer, but these tests read the samples from its records, so there is
// nothing to do here.
class QdObserver : public SessionObserver {
public:
    void OnSample(int, SampleRecord*) override {}
};

// A full-screen program's session in a process context of its own: the settings and datasheet stores in a
// scratch folder, its English texts and the manual clock.
struct QdWorld {
    explicit QdWorld(const char* name) : folder(name) {
        // Link state is shared by the whole process, so what an earlier test left is cleared
        // before the session exists, and again when this world ends.
        ResetLinkStateForTests();
        fs::create_directories(folder.path() / "datasheets");
        for (const auto& sheet : fs::directory_iterator(Datasheets()))
            if (sheet.path().extension() == ".sds")
                fs::copy_file(sheet.path(), folder.path() / "datasheets" / sheet.path().filename());
        // The store folder must be set before the write below, so that the setting lands in the
        // scratch store.
        platform::registry::SetStoreFolder(folder.path() / "store");
        WString store((folder.path() / "datasheets").u16string());
        // The setting names a folder and ends in a slash.
        store += u"/";
        RegistryWriteString(kPluginsKey, store.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        // Filled before the table is installed as the source of the session's texts.
        texts.texts = QdTexts();
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        SetAcquisitionStopping(false);
    }
    ~QdWorld() {
        // The session goes first, while the texts, the clock and the observer it may use are still
        // there. The text source is then cleared before the table it points to is destroyed.
        session.reset();
        LanguageResources::Instance().SetSource(nullptr);
        platform::registry::SetStoreFolder({});
        ResetLinkStateForTests();
    }

    platform::ProcessContext context;
    testsupport::TempFolder folder;
    testsupport::TextTable texts;
    testsupport::InstalledClock clock;
    QdObserver observer;
    // Empty until the test makes it, once the constructor has prepared the settings and texts.
    std::unique_ptr<QuickdeckSession> session;
};

// What the session holds: every measurement's runs, named and with units as the program's screen shows them.
std::vector<Run> QdRuns(QuickdeckSession& session) {
    std::vector<Run> out;
    for (const auto& record : session.Records())
        for (const auto& m : record->measurements) {
            // The name and units are asked of the selected measurement, so each one must be
            // selected first. The session is left with the last one selected.
            session.SelectMeasurement(m->measurementId);
            for (const auto& series : m->runs) {
                Run r{session.MeasurementName().ToUtf8(),
                      session.MeasurementUnits().ToUtf8(),
                      series->Name().ToUtf8(),
                      {},
                      {}};
                for (int i = 0; i < series->Count(); ++i) {
                    r.times.push_back(series->TimeAt(i));
                    r.values.push_back(series->ValueAt(i));
                }
                out.push_back(std::move(r));
            }
        }
    return out;
}

// The samples of each stream of `source` in devicesim's record, oldest stream first.
std::vector<std::vector<testsupport::RecordedLine>> QdStreams(const testsupport::DevicesimRecord& record,
                                                              const std::string& source) {
    std::vector<std::vector<testsupport::RecordedLine>> out;
    for (const testsupport::RecordedLine& l : record.lines) {
        // A start logged for a parent also opens a stream: with source usb0/0, a start of usb0
        // counts. The added slash keeps usb0/1 from matching usb0/10.
        const bool covers = l.source == source || source.rfind(l.source + "/", 0) == 0;
        if (covers && l.what == "start") out.emplace_back();
        // Samples before the first start belong to no stream and are dropped.
        if (l.source == source && l.what == "sample" && !out.empty()) out.back().push_back(l);
    }
    return out;
}

}  // namespace

// Records, saves and works out the expected runs, returning early with `failure` set when a step
// goes wrong. The session, not a window, is told directly to start, poll, stop and save.
FullScreenWritten WriteInFullScreen(const fs::path& folder, const FullScreenProgram& program) {
    FullScreenWritten written;
    written.file = folder / (std::string(program.name) + ".qd");
    std::string& failure = written.failure;
    QdWorld world("round-trip-full-screen");
    testsupport::DevicesimLauncher sim;
    std::string error;
    if (!sim.Start(
            VX_DEVICESIM,
            testsupport::DevicesimOptions::Stepped(world.folder.path() / "devices", world.folder.path() / "store"),
            &error)) {
        failure = "devicesim: " + error;
        return written;
    }
    const auto control = [&](const std::string& command) {
        bool ok = false;
        const std::string answer = sim.Send(command, &ok);
        if (!ok && failure.empty()) failure = command + ": " + answer;
        return ok;
    };
    // The second command is not sent if the first is refused, and `failure` then already names the
    // refused one.
    if (!control("plug 0 product=5") || !control("sensor 0 0 image=" + (Datasheets() / program.sheet).string() +
                                                 " size=" + std::to_string(program.size) + " values=" + program.values))
        return written;
    world.session = std::make_unique<QuickdeckSession>(&world.observer, program.filter);
    QuickdeckSession& session = *world.session;
    if (session.CheckSensors() != QuickdeckSession::kChanged) {
        failure = "the session found no sensor";
        return written;
    }
    auto* sensor = dynamic_cast<PlindoSensor*>(session.CurrentSensor());
    // A sensor of another class gives a null cast and so a period of 0, which the next test
    // rejects; below it the pointer can be used freely.
    const double period = sensor ? sensor->GetSamplePeriod() : 0;
    if (period <= 0) {
        failure = "the sensor has no sample period";
        return written;
    }
    // Two runs: the device's clock moved a sample period at a time (a quarter of a second at least) until the
    // run holds its samples (a step may bring none while the stream starts), then every sample it sent taken in
    // before the Stop.
    const std::string step = "step " + std::to_string(std::max(int(period * 1000 + 0.5), 250));
    bool polled = true;
    // Also stops waiting when a poll fails, and then reports success like a met condition. Callers
    // therefore have to check `polled` as well as the result.
    const auto pollUntil = [&](const std::function<bool()>& done, uint32_t boundMs) {
        return testsupport::WaitForStepping(
            "the session's samples", [&] { return !polled || done(); },
            [&] {
                polled = session.Poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            },
            boundMs);
    };
    // The numbers are the fewest samples each run must hold. A step can bring several at once, so
    // a run may end up longer.
    for (int samples : {7, 4}) {
        if (!session.Start(0)) {
            failure = "a run did not start";
            return written;
        }
        // The most samples a measurement's run holds (a heart rate comes every few seconds, its pulse each
        // sample).
        const auto stored = [&] {
            // The record is looked up anew on each call, and a measurement without a current run
            // counts as nothing.
            int most = 0;
            if (const SensorRecord* record = session.FindRecord(sensor->GetSensorId()))
                for (const auto& m : record->measurements)
                    if (m->currentRun) most = std::max(most, m->currentRun->Count());
            return most;
        };
        // The limit on steps ends the loop for a sensor that never delivers; at the shortest step
        // it allows 400 * 250 ms, or 100 s of the device's time.
        for (int steps = 0; stored() < samples && steps < 400 && polled; ++steps) {
            const int before = stored();
            if (!control(step)) return written;
            // A step that brought no sample within a second of the program's time brought none.
            pollUntil([&] { return stored() > before; }, 1000);
        }
        testsupport::DevicesimRecord record;
        if (!sim.Record(&record, &error)) {
            failure = "devicesim's record: " + error;
            return written;
        }
        // No step follows the loop, so this count is final for the run, and the session can be
        // waited for until it has caught up.
        const size_t sent = record.LatestStream("usb0/0").size();
        const auto in = pollUntil([&] { return size_t(stored()) >= sent; }, testsupport::kHangBoundMs);
        // The run is stopped even if the wait failed, before the failure is reported.
        session.Stop();
        if (!in || !polled || stored() < samples) {
            failure = !polled ? "a poll failed" : !in ? in.message() : "the run holds too few samples";
            return written;
        }
    }
    // Used twice, so the saved file and the hand-off file are written from the same session by the
    // same path.
    const auto save = [&](const WString& path) {
        return QuickdeckFile::SaveWith(path, [&](TaggedFile& root) { return session.Save(root, program.kind); });
    };
    if (save(WString(written.file.u16string())) != QuickdeckFile::kOk) {
        failure = "File > Save wrote nothing";
        return written;
    }
    const WString handOff = ReserveHandOffFile();
    if (handOff.IsEmpty() || save(handOff) != QuickdeckFile::kOk) {
        failure = "no hand-off file";
        return written;
    }
    written.handOff = fs::path(handOff.ToU16());

    // What the runs hold: the measurement devicesim's record gives as sent (in °C, the pulse's counts, the
    // distance from the echo), the others as the session computed them.
    testsupport::DevicesimRecord record;
    // Read again after both runs, so that it holds both of their streams.
    if (!sim.Record(&record, &error)) {
        failure = "devicesim's record: " + error;
        return written;
    }
    const std::vector<std::vector<testsupport::RecordedLine>> streams = QdStreams(record, "usb0/0");
    std::map<std::string, size_t> runOf;
    for (Run& r : QdRuns(session)) {
        // Counts the runs seen of each column and units, which pairs the nth run of a measurement
        // with the nth stream: the first °C run takes stream 0, the second stream 1. A run beyond
        // the streams gets an empty one.
        const size_t n = runOf[r.column + r.units]++;
        const std::vector<testsupport::RecordedLine> none;
        const std::vector<testsupport::RecordedLine>& stream = n < streams.size() ? streams[n] : none;
        // A distance is stamped half its echo after its sample.
        const auto halfEcho = [](const testsupport::RecordedLine& l) { return double(int32_t(l.value)) * 1e-6 / 2; };
        // Times count from the stream's first sample, in seconds: samples at 2000000 and 2250000
        // µs give 0 and 0.25. With a half echo of 0.005 s added, they become 0.005 and 0.255. The
        // first sample is read only inside the loop, so an empty stream is fine.
        const auto fromStream = [&](const std::function<double(const testsupport::RecordedLine&)>& value,
                                    bool stampedLater) {
            r.times.clear();
            r.values.clear();
            for (const testsupport::RecordedLine& l : stream) {
                r.times.push_back(double(l.timeUs - stream.front().timeUs) * 1e-6 + (stampedLater ? halfEcho(l) : 0));
                r.values.push_back(value(l));
            }
        };
        // Measurements that match none of these cases keep the points the session computed.
        if (r.units == "\u00b0C")
            fromStream(ProbeCelsius, false);
        else if (r.column == "Pulse signal")
            fromStream([](const testsupport::RecordedLine& l) { return l.value; }, false);
        else if (r.units == "m")
            fromStream([](const testsupport::RecordedLine& l) { return 343.0 * double(int32_t(l.value)) * 1e-6 / 2; },
                       true);
        written.expected.push_back({r, 1e-9, 1e-9});
    }
    size_t samples = 0;
    for (const Expected& e : written.expected) samples += e.run.values.size();
    // Without this, a session that stored nothing would give expectations that an empty reading
    // could meet.
    if (samples == 0) failure = "the session's runs hold no samples";
    return written;
}

// The runs of the file as the session holds them after loading, or the message that explains why
// it was turned away.
Reading OpenInFullScreen(const fs::path& file, const FullScreenProgram& program) {
    QdWorld world("round-trip-full-screen-open");
    Reading reading;
    const WString path(file.u16string());
    // As the program's frame opens a file: read whole first, said when it is not this program's.
    {
        // This first opening has its own scope, so its objects are gone before the file is opened
        // again for loading.
        TaggedFile whole;
        QuickdeckContent content;
        QuickdeckProblem why;
        const int checked = QuickdeckFile::Open(whole, path, program.kind, program.filter, &content, &why);
        // A refusal means the file was read but belongs elsewhere, and is reported in the
        // program's own words; other failures are given with their code.
        if (checked == QuickdeckFile::kRefused) {
            WString text;
            text.FormatId(
                why.notFullScreen ? quickdeck_texts::kTextNotFullScreenFile : quickdeck_texts::kTextNotThisProgramsFile,
                path.c_str());
            reading.messages.push_back(text.ToUtf8());
            return reading;
        }
        if (checked != QuickdeckFile::kOk) {
            reading.messages.push_back(path.ToUtf8() + ": did not open (" + std::to_string(checked) + ")");
            return reading;
        }
    }
    world.session = std::make_unique<QuickdeckSession>(&world.observer, program.filter);
    TaggedFile root;
    if (root.Open(path, false) != 0) {
        reading.messages.push_back("the file did not open");
        return reading;
    }
    // The session is emptied and its filter set before loading.
    world.session->Reset(false);
    world.session->SetSensorFilter(program.filter);
    const int loaded = world.session->Load(root, program.kind);
    reading.opened = loaded == QuickdeckFile::kOk;
    if (!reading.opened) reading.messages.push_back("the session's load answered " + std::to_string(loaded));
    // Read even when the load failed, so whatever the session took in shows beside the message.
    reading.runs = QdRuns(*world.session);
    return reading;
}

}  // namespace roundtrip
