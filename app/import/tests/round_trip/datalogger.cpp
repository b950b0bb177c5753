/*
 * Boots the logger firmware inside the test process and works it like a person would, once to
 * record and save an experiment, once to bring files back in and read their columns. Each
 * direction is a small state machine in the host's idle hook: a pass posts a key or menu event,
 * moves to the next phase and returns, and later passes look for the effect. The session object
 * has to outlive the host, which is handed a pointer to its links. What the files should hold
 * comes from devicesim's own record where it can, and otherwise from the columns or the typed
 * values.
 */
#include "datalogger.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "devicesim/usb_storage_disk.h"
#include "fw/apps/data_files.h"
#include "fw/apps/register_apps.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/kernel.h"
#include "fw/platform/usb_mass_storage.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/popup.h"
#include "fw/ui/window.h"
#include "ostro/sensor_links.h"
#include "platform/context.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"
#include "ui_fixture.h"
#include "usb_disk_port.h"

namespace roundtrip {

namespace {

// The probe's samples in the run: enough for a graph, few enough for a quick test.
constexpr int kDlSamples = 12;
constexpr char16_t kDlName[] = u"Lab";
// The typed column beside the run, with a cell left empty.
constexpr char16_t kDlTypedName[] = u"Mass";
constexpr char16_t kDlTypedUnits[] = u"g";
// The NaN marks the empty cell: row 2 is never set in the datalogger, so rows 0, 1, 3 and 4 carry
// values and the expected run still has five rows.
const std::vector<double> kDlTyped = {5.0, 7.5, std::nan(""), 10.0, 12.25};

// Posts both halves of a key stroke to the event queue. The scripts look for the result on a later
// idle pass, not straight after the call.
void DlPress(uint16_t key) {
    fw::Kernel().events.Post(fw::kEventKeyDown, key, 0);
    fw::Kernel().events.Post(fw::kEventKeyUp, key, 0);
}

void DlMenu(uint16_t id) { fw::Kernel().events.Post(fw::kEventMenuCommand, id, 0); }

// A firmware file's bytes; empty when it does not open.
std::string DlFileBytes(const fw::WString& path) {
    fw::FileStream s;
    if (!s.Open(path.c_str())) return {};
    std::string out(s.GetSize(), '\0');
    // The offset goes in by address and is not advanced here: the loop counts on ReadAt moving it
    // past the bytes it read.
    uint32_t at = 0;
    for (size_t done = 0; done < out.size();) {
        uint16_t got = 0;
        // ReadAt takes a 16-bit length, so the file is read in pieces: 10000 bytes go as 4096,
        // 4096 and 1808.
        const uint16_t want = uint16_t(std::min<size_t>(out.size() - done, 4096));
        // A short read just goes round again, while a failed or zero read gives up the whole file.
        // The caller thus gets complete contents or an empty string, never a truncated file, and a
        // zero return cannot loop forever.
        if (!s.ReadAt(out.data() + done, want, &at, &got) || got == 0) return {};
        done += got;
    }
    return out;
}

bool DlWriteHostFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// The devicesim process, the links and the firmware's own context of one datalogger session; the link
// layer's program-wide state is reset around it.
struct DlSession {
    explicit DlSession(const char* name) : folder(name) { ResetLinkStateForTests(); }
    ~DlSession() {
        // The slots are detached while the simulator still runs, whether or not one was attached,
        // and the link state is reset only after both are finished with.
        for (int slot = 0; slot < ostro::SensorLinks::kSlots; ++slot) links.Detach(slot);
        sim.Stop();
        ResetLinkStateForTests();
    }
    bool Control(const std::string& command, std::string* failure) {
        bool ok = false;
        const std::string answer = sim.Send(command, &ok);
        // Only the first failure is kept, as the command and its answer, so a later refusal that
        // merely follows from it does not hide the cause.
        if (!ok && failure && failure->empty()) *failure = command + ": " + answer;
        return ok;
    }
    // Used before the host is started. The host receives the address of `links`, so the session
    // must be declared before the host to be destroyed after it.
    template <class Host>
    void Prepare(Host& host) {
        host.SetFileFolder(folder.path());
        host.SetSensorLinks(&links);
        host.SetInstallationFolder(Datasheets().parent_path());
    }

    // Declared first, so the context exists before the folder, the simulator and the links are
    // constructed and goes only after them.
    platform::ProcessContext context;
    testsupport::TempFolder folder;
    testsupport::DevicesimLauncher sim;
    ostro::SensorLinks links;
};

// The end of a script: the unit is powered down once, and a question on the way out is answered No.
struct DlPowerDown {
    bool done = false;
    fw::GuiWindow* answered = nullptr;
    bool operator()() {
        // Called on each idle pass once the script is done, so the flag keeps the power-down from
        // being posted again every time.
        if (!done) fw::Kernel().events.Post(fw::kEventPowerDown, fw::kPowerDownUser, 0);
        done = true;
        // A modal window may still be current on the next pass, so the last one answered is
        // remembered by its address and gets its key press only once. A different modal window is
        // answered in its turn.
        if (fw::GuiWindow* w = fw::CurrentWindow(); w && w->modal && w != answered) {
            answered = w;
            DlPress(uint16_t(fw::kKeyMenu1 + 1));
        }
        return true;
    }
};

// A blank FAT16 stick image of 16 MB.
std::string DlFatImage(const fs::path& folder) {
    const fs::path image = folder / "blank.img";
    // mkfs.fat counts the size in blocks of 1024 bytes, whatever the sector size: 16384 of them
    // make 16 MB. The path stands in single quotes, so it must not contain one itself.
    const std::string command = "mkfs.fat -C '" + image.string() + "' -S 512 -F 16 -n STICK 16384 >/dev/null 2>&1";
    // An empty string stands for failure, be it a missing tool or a refused command.
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(image, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stick on the unit's USB host: the storage driver on devicesim's stick model, its volume mounted.
struct DlStick {
    explicit DlStick(const std::string& image) : disk(image), port(disk), storage(port) { storage.Start(); }
    // Detached before the members go, since the storage driver works through the port and the port
    // through the disk.
    ~DlStick() { storage.Detach(); }
    // The pointer is borrowed from the driver and is null when no volume was mounted, so the
    // caller tests it first.
    fw::Volume* Volume() const { return storage.PartitionAt(0).volume.get(); }
    // The order of these three matters: members are constructed as declared, and the port takes
    // the disk and the storage takes the port.
    devicesim::UsbStorageDisk disk;
    fw::UsbDiskPort port;
    fw::UsbMassStorage storage;
};

// Null while another app or a popup is the current window; the scripts treat that as not ready
// yet.
fw::DataFilesApp* DlFiles() { return dynamic_cast<fw::DataFilesApp*>(fw::CurrentWindow()); }

// The list's row of the entry named `name` (no entry is expanded); -1 when there is none.
int DlRowOf(fw::DataFilesApp* files, const fw::WString& name) {
    // A null list skips the loop and gives -1, so the result of DlFiles can be passed in
    // unchecked.
    for (size_t i = 0; files && i < files->entries.size(); ++i)
        if (files->entries[i].GetName() == name) return int(i);
    return -1;
}

// What the datalogger's columns hold now: every sensor column's runs (named after the run list's entries)
// and every typed column.
std::vector<Run> DlColumns() {
    std::vector<Run> out;
    // Reads one run as interleaved pairs of time and value: three points need six floats, and
    // point 2 sits at indexes 4 and 5. The count is passed as 16 bits, so a run must fit in that.
    // An empty run or a failed read adds no points, but the caller still lists the run.
    const auto points = [](fw::LoggerDataSource* s, uint16_t run, Run* into) {
        const int32_t n = s->GetCount(run);
        std::vector<float> rows(size_t(std::max(n, 0)) * 2);
        uint32_t at = 0;
        uint16_t got = 0;
        if (n <= 0 || !s->ReadPoints(at, run, rows.data(), uint16_t(n), got)) got = 0;
        for (uint16_t i = 0; i < got; ++i) {
            into->times.push_back(rows[2 * size_t(i)]);
            into->values.push_back(rows[2 * size_t(i) + 1]);
        }
    };
    // Runs come out grouped by column and, within a column, in the order of the run list. A run
    // the column took no part in is left out.
    for (fw::LoggerDataSource* s : fw::LoggerDataSource::ListByKind(fw::kSourceSensor))
        for (const fw::RunEntry& entry : fw::App().runEntries) {
            if (!s->HasRun(entry.run)) continue;
            Run r{s->GetName().ToUtf8(), s->GetUnits().ToUtf8(), entry.name.ToUtf8(), {}, {}};
            points(s, entry.run, &r);
            out.push_back(std::move(r));
        }
    for (fw::LoggerDataSource* s : fw::LoggerDataSource::ListByKind(fw::kSourceUser)) {
        Run r{s->GetName().ToUtf8(), s->GetUnits().ToUtf8(), "", {}, {}};
        // A typed column belongs to no run of the list; its cells are read as run 0 and its run
        // name stays empty.
        points(s, 0, &r);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

// Runs the whole writing script and returns with `failure` set if a step went wrong. Some failures
// still leave files or expected runs behind, so the caller must look at `failure` before using the
// rest.
DataloggerWritten WriteInDatalogger(const fs::path& folder) {
    DataloggerWritten written;
    written.disk = folder / "lab-disk.ostro";
    written.stick = folder / "lab-stick.ostro";
    written.computer = folder / "lab-computer.ostro";
    std::string& failure = written.failure;

    DlSession session("round-trip-datalogger");
    std::string error;
    if (!session.sim.Start(VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(session.folder.path() / "usb"),
                           &error)) {
        failure = "devicesim: " + error;
        return written;
    }
    // The probe on the first link's second port, its counts a ramp.
    const std::string sheet = (Datasheets() / "Temperature.sds").string();
    // The commands stop at the first refusal, whose text is then already in `failure`. The first
    // port is emptied so that the probe on the second is the one sensor of the link.
    if (!session.Control("plug 0 product=5", &failure) || !session.Control("sensor 0 0 present=0", &failure) ||
        !session.Control("sensor 0 1 image=" + sheet + " size=2 values=ramp:97", &failure))
        return written;
    if (session.links.Attach(0) != 2) {
        failure = "the link did not take the probe";
        return written;
    }
    // Made before the firmware starts, so a machine without mkfs.fat fails here at once and not
    // halfway through the script.
    const std::string blank = DlFatImage(session.folder.path());
    if (blank.empty()) {
        failure = "mkfs.fat made no stick image";
        return written;
    }
    fw::RegisterApps();
    fwtest::ScriptHost host;
    session.Prepare(host);

    // The failure text gives the phase as its number counted from 0: step 2 is kSampling, step 6
    // is kToComputer.
    enum { kBooting, kStarting, kSampling, kStopping, kFiles, kSelecting, kToComputer, kDone } phase = kBooting;
    testsupport::HangBound hang;
    DlPowerDown powerDown;
    size_t sent = 0;
    std::vector<Run> shown;  // what the datalogger's columns held when it saved
    // These locals carry results from one idle pass to the next. The hook captures them by
    // reference, which holds because the firmware is run to its end before this function returns.
    fw::Sensor* probe = nullptr;
    fw::SensorDataSource* raw = nullptr;
    uint16_t run = 0;
    host.onIdle = [&] {
        fw::LoggerApp& app = fw::App();
        if (app.currentAppType == 0) return true;  // still starting
        // A phase that waits for something that never comes just returns on each pass, so this
        // bound is what ends it. Once done, the check is skipped so that powering down is not
        // reported as a stuck step.
        if (phase != kDone && hang.Passed()) {
            failure = "the datalogger stuck in step " + std::to_string(int(phase)) + ": " + hang.Said();
            phase = kDone;
        }
        // The simulator answers in real time: a short real wait lets its records reach the link.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        switch (phase) {
            case kBooting: {
                fw::SensorManager* manager = fw::TheSensorManager();
                probe = manager ? manager->FindSensorByPort(1) : nullptr;
                // Start/Stop waits for the probe to be known, because the next phase uses this
                // pointer without testing it again.
                if (!probe) return true;
                DlPress(fw::kKeyStartStop);
                phase = kStarting;
                return true;
            }
            case kStarting:
                if (!app.IsSampling()) return true;
                // The run number is taken only once sampling has begun; the wait for samples
                // counts the points of this run.
                run = fw::Hooks().sensors->CurrentRun();
                // The step is in milliseconds and covers the gaps between samples plus a margin.
                // With a period of 0.5 s, twelve samples have eleven gaps: 500 * 11 + 100 = 5600.
                // Adding 0.5 rounds the period to the nearest millisecond.
                raw = probe->GetMeasurementSource(probe->firstRaw->id);
                // Enough of the device's time for the samples (the first comes at the start).
                if (!raw ||
                    !session.Control(
                        "step " + std::to_string(int(probe->GetSamplePeriod() * 1000 + 0.5) * (kDlSamples - 1) + 100),
                        &failure)) {
                    // Control has already written its own message if the step was refused, so an
                    // empty failure here means the column was missing.
                    if (failure.empty()) failure = "the probe has no column";
                    phase = kDone;
                    return true;
                }
                {
                    testsupport::DevicesimRecord record;
                    if (!session.sim.Record(&record, &error)) {
                        failure = "devicesim's record: " + error;
                        phase = kDone;
                        return true;
                    }
                    // The device's clock moves only by the step above, so the number of samples in
                    // the record is the number the firmware has to receive.
                    sent = record.LatestStream("usb0/1").size();
                }
                phase = kSampling;
                return true;
            case kSampling:
                // Every sample the device sent is in before the person stops.
                if (sent == 0 || size_t(raw->GetCount(run)) < sent) return true;
                DlPress(fw::kKeyStartStop);
                phase = kStopping;
                return true;
            case kStopping: {
                // The column is added and the experiment saved only after the firmware has really
                // stopped, as the key press alone does not mean that.
                if (app.IsSampling()) return true;
                auto* typed = new fw::UserDataSource;
                typed->SetName(fw::WString(kDlTypedName));
                typed->SetUnits(fw::WString(kDlTypedUnits));
                for (size_t i = 0; i < kDlTyped.size(); ++i)
                    if (!std::isnan(kDlTyped[i])) typed->SetValue(uint32_t(i), float(kDlTyped[i]));
                // The name has to be set before saving: the later phases find the row by it, and
                // mcopy asks for Lab.ostro.
                app.SetExperimentName(fw::WString(kDlName));
                if (!app.SaveExperiment(false)) {
                    failure = "the datalogger did not save the experiment";
                    phase = kDone;
                    return true;
                }
                // Taken while the experiment is still loaded, so it shows the very columns that
                // were just saved; the °F run is later expected from here.
                shown = DlColumns();
                const std::string bytes = DlFileBytes(app.ExperimentPath());
                // A failure here does not end the script. The remaining phases still run, and the
                // function returns after the firmware has ended.
                if (bytes.empty() || !DlWriteHostFile(written.disk, bytes)) failure = "the saved file is not there";
                app.SwitchToApp(fw::kAppDataFiles);
                phase = kFiles;
                return true;
            }
            case kFiles: {
                fw::DataFilesApp* files = DlFiles();
                // Also waits while Data Files is not yet the current window, since the row is then
                // -1 as well.
                if (DlRowOf(files, fw::WString(kDlName)) < 0) return true;
                // Data Files' copy of the experiment onto a stick (its list follows the stick coming and going),
                // whose image then holds it.
                {
                    // Each stick starts from the blank image. If its volume did not mount,
                    // Volume() is null and the copy counts as failed without being tried.
                    DlStick stick(blank);
                    fw::FileBrowser entry(false, files);
                    const bool copied =
                        stick.Volume() && entry.Open(nullptr, app.ExperimentPath()) && entry.CopyTo(stick.Volume());
                    // Pulled out: what the unit still held for the stick is on it.
                    stick.storage.Detach();
                    if (!copied)
                        failure = "Data Files did not copy the experiment to the stick";
                    else if (!DlWriteHostFile(folder / "stick.img", stick.disk.Image()))
                        failure = "the stick's image was not written";
                }
                phase = kSelecting;
                return true;
            }
            case kSelecting: {
                fw::DataFilesApp* files = DlFiles();
                // The row is looked up again and not kept from the previous phase, because the
                // list may have changed with the stick.
                const int row = DlRowOf(files, fw::WString(kDlName));
                if (row < 0) return true;
                files->SelectRow(row, true);
                // Stands in for the computer's file dialog and must be set before the menu command
                // that asks for it. It answers a request to save with the wanted path and turns
                // down a request to open.
                host.pcFile = [&](bool save, const std::u16string&, const std::u16string&, const std::u16string&,
                                  std::u16string* name) {
                    if (!save) return false;
                    *name = written.computer.u16string();
                    return true;
                };
                DlMenu(fw::kFilesToPc);
                phase = kToComputer;
                return true;
            }
            case kToComputer:
                // The file turning up in the folder is the sign that the command was carried out.
                if (!fs::exists(written.computer)) return true;
                phase = kDone;
                return true;
            case kDone: break;
        }
        return powerDown();
    };
    if (!host.Start(fw::LoggerFirmwareMain)) {
        failure = "the firmware did not start";
        return written;
    }
    // An earlier failure is the more telling one, so an unclean end does not replace it.
    if (fwtest::EndOf(host) != 0 && failure.empty()) failure = "the firmware did not end cleanly";
    // Without a complete script there may be no stick.img for mcopy to read.
    if (!failure.empty()) return written;

    // The stick's file as a computer reads it from the image.
    const std::string copy = "mcopy -n -i '" + (folder / "stick.img").string() + "' ::Lab.ostro '" +
                             written.stick.string() + "' >/dev/null 2>&1";
    // mcopy's -n overwrites without asking, so it cannot wait for an answer. If it fails, the
    // expected runs below are still filled in.
    if (std::system(copy.c_str()) != 0) failure = "mcopy found no Lab.ostro on the stick: " + copy;

    // What the probe sent, in °C; its °F as the datalogger worked it out; the typed column.
    testsupport::DevicesimRecord record;
    if (!session.sim.Record(&record, &error)) {
        failure = "devicesim's record: " + error;
        return written;
    }
    // The record knows only the source and its samples, so the column, units and run name are set
    // to what the datalogger uses.
    Run celsius = FromRecord(record, "usb0/1", ProbeCelsius);
    celsius.column = "Temperature";
    celsius.units = "\u00b0C";
    celsius.run = "Run #1";
    written.expected.push_back({celsius, kFloatDigits, kFloatDigits});
    // The record holds no °F, so the column as the firmware computed it is taken. Other units are
    // skipped, as the °C run and the typed column are expected from their own sources.
    for (const Run& r : shown)
        if (r.units == "\u00b0F") written.expected.push_back({r, kFloatDigits, kFloatDigits});
    Run typed{"Mass", "g", "", {}, kDlTyped};
    // A typed column's rows are numbered from 0, so the times are 0 to 4 and the NaN at 2 keeps
    // its place.
    for (size_t i = 0; i < kDlTyped.size(); ++i) typed.times.push_back(double(i));
    // A typed column has no run: each reader names its rows its own way.
    written.expected.push_back({typed, kFloatDigits, 0, false, false});
    return written;
}

// Handles the files one after another in a single firmware run, with reading i belonging to file
// i. Rows are found by file name without extension, so two files with the same stem would be taken
// for one another. The simulator is not started.
std::vector<Reading> ReadInDatalogger(const std::vector<fs::path>& files) {
    std::vector<Reading> readings(files.size());
    DlSession session("round-trip-datalogger-reader");
    fw::RegisterApps();
    fwtest::ScriptHost host;
    session.Prepare(host);

    enum { kBooting, kCopying, kOpening, kOpened, kDone } phase = kBooting;
    testsupport::HangBound hang;
    DlPowerDown powerDown;
    std::string failure;
    size_t at = 0;
    fw::WString name;
    // The dialog's answer is the file at `at`, so the index must not move on until that file is
    // copied or refused.
    host.pcFile = [&](bool save, const std::u16string&, const std::u16string&, const std::u16string&,
                      std::u16string* chosen) {
        if (save || at >= files.size()) return false;
        *chosen = files[at].u16string();
        return true;
    };
    host.onIdle = [&] {
        fw::LoggerApp& app = fw::App();
        if (app.currentAppType == 0) return true;
        if (phase != kDone && hang.Passed()) {
            failure = "the datalogger stuck in step " + std::to_string(int(phase)) + ": " + hang.Said();
            phase = kDone;
        }
        // A message is what the person reads; it is answered with its first key.
        if (auto* m = dynamic_cast<fw::MessagePopup*>(fw::CurrentWindow()); m && phase != kDone) {
            // The message is credited to the file in progress, and the phases below read a
            // non-empty list as a refusal. The index is past the end once the last file is
            // finished, hence the test.
            if (at < readings.size()) readings[at].messages.push_back(m->message.ToUtf8());
            DlPress(fw::kKeyMenu1);
            return true;
        }
        switch (phase) {
            case kBooting:
                if (app.currentAppType != fw::kAppDataFiles) {
                    app.SwitchToApp(fw::kAppDataFiles);
                    return true;
                }
                phase = kCopying;
                return true;
            case kCopying:
                // An empty list of files ends here on the first visit.
                if (at == files.size()) {
                    phase = kDone;
                    return true;
                }
                // Opening an experiment can leave Data Files, so the script goes back there before
                // the next copy.
                if (!DlFiles()) {
                    app.SwitchToApp(fw::kAppDataFiles);
                    return true;
                }
                // The entry is expected under the file's stem: lab-disk.ostro becomes lab-disk.
                name = fw::WString(files[at].stem().u16string());
                DlMenu(fw::kFilesFromPc);
                phase = kOpening;
                return true;
            case kOpening: {
                fw::DataFilesApp* list = DlFiles();
                if (!list) return true;
                const int row = DlRowOf(list, name);
                if (row < 0) {
                    // Refused: the copy says so and no entry comes.
                    if (!readings[at].messages.empty()) {
                        ++at;
                        phase = kCopying;
                    }
                    return true;
                }
                list->SelectRow(row, true);
                DlMenu(fw::kFilesOpen);
                phase = kOpened;
                return true;
            }
            case kOpened:
                // Both tests are needed to tell that this file is the one loaded. Until then the
                // script waits, or gives the file up if a message came, leaving `opened` as it
                // was.
                if (app.GetExperimentName() != name || app.experimentUntitled) {
                    if (!readings[at].messages.empty()) {
                        ++at;
                        phase = kCopying;
                    }
                    return true;
                }
                readings[at].opened = true;
                readings[at].runs = DlColumns();
                // The runs are copied out first, because the new experiment replaces the loaded
                // one. It also keeps the next file's name test from being met by this experiment.
                app.NewExperiment(false);
                ++at;
                phase = kCopying;
                return true;
            case kDone: break;
        }
        return powerDown();
    };
    // The end is awaited only if the firmware started. Either failure goes to each reading, even
    // those already complete, since the run as a whole cannot be relied on.
    if (!host.Start(fw::LoggerFirmwareMain) || fwtest::EndOf(host) != 0)
        for (Reading& r : readings) r.messages.push_back("the datalogger did not run to its end");
    if (!failure.empty())
        for (Reading& r : readings) r.messages.push_back(failure);
    return readings;
}

}  // namespace roundtrip
