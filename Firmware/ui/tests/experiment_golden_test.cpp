// The experiment file the desktop reads too: a motion sensor on a simulated link records a run, with a
// sound note recorded through the Note key during it, a formula, a typed-in column and a text note beside
// it, and the saved file is testsupport's golden experiment byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_sensor_link.h"
#include "fw/measurement/calculation.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/disks.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/port_links.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/experiment.h"
#include "fw/ui/note_marker.h"
#include "generator_world.h"
#include "platform/context.h"
#include "platform/file.h"
#include "record_bytes.h"
#include "testsupport/Golden.h"
#include "testsupport/OstroGoldenExperiment.h"
#include "ui_fixture.h"

using namespace fw;
using G = testsupport::OstroGoldenExperiment;

namespace {

// One long test builds an experiment through the real sensor manager and compares the saved file
// with the golden one, then opens it again. The fixture puts the motion sensor's data sheet on one
// simulated channel; the test fills that channel's stream, pumps it through port and manager, and
// adds the notes, column and formula while the application's objects are live. Whatever must be
// compared after reopening is copied out first, because a new experiment comes between. The run's
// values, names and times come from the golden constants, so that the bytes can repeat.
std::string FileText(const char16_t* path) {
    FileStream s;
    if (!s.Open(path)) return std::string();
    const std::vector<uint8_t> bytes = StreamBytes(s);
    return std::string(bytes.begin(), bytes.end());
}

// A base class and not a member: bases are built in the order they are listed, so the context
// exists before UiTest is constructed and is destroyed after it.
struct FreshContext {
    platform::ProcessContext context;
};

class FwExperimentGolden : public FreshContext, public fwtest::UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Start());  // the sound device, the RAM disk and the signal generator
        ASSERT_TRUE(CreateFlashDisk());
        StoreSamples = 1;
        UiTest::SetUp();
        InstallSignalGeneratorHooks(world.generator.get());
        ShowBase();
        // The host wants the folder above the data sheets, hence the parent path.
        host.SetInstallationFolder(std::filesystem::path(VX_DATASHEET_DIR).parent_path());
        host.SetSensorLinks(&links);
        ASSERT_EQ(PortLinks().BindLink(0, 4), 4);
        std::string sheet;
        ASSERT_TRUE(platform::ReadWholeFile(std::string(VX_DATASHEET_DIR) + "/MotionSensor.sds", 8192, &sheet).ok());
        // One channel alone is present, so the poll can find a sensor at port 1 and nowhere else.
        // Its memory holds the bytes of the motion sensor's sheet file, from which the sensor is
        // set up.
        for (auto& c : links.channels) c.present = false;
        links.channels[1].present = true;
        links.channels[1].memory.assign(sheet.begin(), sheet.end());
        manager = StartSensorManager(nullptr);
        ASSERT_NE(manager, nullptr);
        App().InstallExperiment();
        App().NewExperiment(false);
    }
    void TearDown() override {
        // The experiment is dropped first, while the manager, the hooks and the disk it works with
        // still exist. The manager ends next, then the hooks are cleared, the ports closed and the
        // link unbound, and the sound and disk world goes last.
        App().NewExperiment(false);
        EndSensorManager();
        ExperimentHooks() = {};
        App().experiment = {};
        Hooks() = MeasurementHooks{};
        for (int p = 0; p < kSensorPortCount; ++p) GetSensorPort(p)->Close();
        Sampling().samplingActive = 0;
        PortLinks().UnbindLink(0);
        UiTest::TearDown();
        world.Stop();
    }

    fwtest::GeneratorWorld world;
    fwtest::FakeSensorLinks links;
    // Set by StartSensorManager and ended by EndSensorManager; the fixture does not delete it.
    SensorManager* manager = nullptr;
};

TEST_F(FwExperimentGolden, TheSavedExperimentIsTheGoldenFile) {
    ASSERT_EQ(manager->Poll(), 0);
    Sensor* s = manager->FindSensorByPort(1);
    ASSERT_NE(s, nullptr);
    s->SetSamplePeriod(G::kSamplePeriod);
    // Each record is recordSize bytes: the count in the first two, low byte first, and zeros after
    // it. A count of 0x1234 goes out as 0x34, 0x12, 0, and so on.
    for (uint32_t i = 0; i < G::kSamples; ++i)
        for (int b = 0; b < s->recordSize; ++b)
            links.channels[1].stream.push_back(b < 2 ? uint8_t(G::Count(i) >> (8 * b)) : uint8_t(0));
    ASSERT_EQ(manager->StartSampling(nullptr, false, false), 0);
    // An empty stream is not enough, since bytes may still wait in the port's queue; both must be
    // empty before the samples are all decoded. The limit of 1000 passes keeps a stuck transfer
    // from hanging the test, and the sample count checked further down then fails.
    for (int spin = 0; spin < 1000 && !(links.channels[1].stream.empty() && GetSensorPort(1)->QueuedBytes() == 0);
         ++spin) {
        ServiceSensorPorts();
        ASSERT_EQ(manager->ProcessSampling(), 0);
    }
    // The Note key held for 1200 generator ticks (about a second of sound) while the run goes on: a note
    // with its sound at the newest row.
    Post(kEventKeyDown, kKeyNote);
    App().PumpEvents();
    // The sound's length is counted in generator ticks made here, not in real time, so it is the
    // same on a slow machine.
    for (int i = 0; i < 1200; ++i) world.generator->Tick();
    Post(kEventKeyUp, kKeyNote);
    // The release is handled before sampling stops, so the note is finished while its run is still
    // open.
    App().PumpEvents();
    ASSERT_EQ(manager->StopSampling(), 0);
    // The Note key's column: the sensor's first visible measurement.
    const int32_t sensorNumber = s->sensorNumber;
    LoggerDataSource* noted = s->FirstOtherSource(nullptr, nullptr);
    ASSERT_NE(noted, nullptr);
    ASSERT_EQ(App().FindDefaultDataSource(nullptr, nullptr, false), noted);
    RunData* run = noted->GetRun(G::kRunNumber, false);
    ASSERT_NE(run, nullptr);
    const DataNote* soundNote = run->FindNote(G::kSoundNoteRow);
    ASSERT_NE(soundNote, nullptr);
    const fw::WString soundFile = soundNote->soundFile();
    ASSERT_FALSE(soundFile.IsEmpty());
    // The sound is read into memory now, as its file is gone after the new experiment and must be
    // compared with the one restored.
    const std::string sound = FileText(NoteSoundPath(soundFile).c_str());
    ASSERT_GT(sound.size(), 44u) << "a wave header and samples";
    SensorDataSource* column = s->GetMeasurementSource(s->firstRaw->id);
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->GetCount(G::kRunNumber), int32_t(G::kSamples));
    // The manager was started directly, so the run list gets its entry by hand, with fixed times
    // that do not depend on the clock.
    App().runEntries.push_back(
        {G::kRunNumber, fw::WString(G::kRunName), fw::WString(G::kRunStart), fw::WString(G::kRunStop), true});

    // The note's time follows from its row: the row number times the sample period.
    auto* note = new DataNote(G::kNoteRow, float(G::kNoteRow * G::kSamplePeriod), 1.0f);
    note->SetText(fw::WString(G::kNoteText));
    column->GetRun(G::kRunNumber, true)->AddNote(G::kNoteRow, note);
    auto* user = new UserDataSource;
    user->SetName(fw::WString(G::kUserColumn));
    for (uint32_t i = 0; i < G::kUserValues; ++i) user->SetValue(i, float(G::UserValue(i)));
    ::NumberFormat format = user->GetNumberFormat(1);
    // This local copy also serves as the expected value once the column has been read back.
    ASSERT_TRUE(format.SetDecimalPlaces(4));
    user->SetNumberFormat(format, 1);
    App().keyboardSource = user;
    (new LoggerCalculation(false, true))->SetText(fw::WString(G::kFormula));

    App().SetExperimentName(fw::WString(u"Run1.ostro"));
    ASSERT_TRUE(App().SaveExperiment(false));
    EXPECT_TRUE(testsupport::MatchesGoldenBytes(FileText(u"\\experiments\\Run1.ostro"), G::kPath));

    // Read back, the column's own records nested in its base record are whole: its number format returns.
    App().NewExperiment(false);
    EXPECT_FALSE(PathExists(NoteSoundPath(soundFile).c_str())) << "the sound comes back from the file alone";
    App().SetExperimentName(fw::WString(u"Run1.ostro"));
    ASSERT_TRUE(App().OpenExperiment(false));
    ASSERT_NE(App().keyboardSource, nullptr);
    const ::NumberFormat back = App().keyboardSource->GetNumberFormat(1);
    EXPECT_EQ(back.GetDigits(), format.GetDigits());
    EXPECT_EQ(back.GetSignificantDigits(), format.GetSignificantDigits());

    // The sound note comes back with its sound, byte for byte.
    Sensor* reopened = manager->FindSensorByNumber(sensorNumber);
    ASSERT_NE(reopened, nullptr);
    // Source, run and note are looked up afresh by run number and row; none of the pointers from
    // before the new experiment is used again.
    noted = reopened->FirstOtherSource(nullptr, nullptr);
    ASSERT_NE(noted, nullptr);
    run = noted->GetRun(G::kRunNumber, false);
    ASSERT_NE(run, nullptr);
    soundNote = run->FindNote(G::kSoundNoteRow);
    ASSERT_NE(soundNote, nullptr);
    EXPECT_EQ(soundNote->soundFile(), soundFile);
    EXPECT_EQ(FileText(NoteSoundPath(soundNote->soundFile()).c_str()), sound);
}

}  // namespace
