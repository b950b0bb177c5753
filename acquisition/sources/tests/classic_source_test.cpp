// The classic interface source: detecting boxes on USB and SCSI, choosing and creating the model's
// driver plug-in, and the sampling-rate steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/AcquisitionSourceFactory.h"
#include "acquisition/sources/SignalInterface.h"
#include "VeltrixTexts.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/calculator/CalibrationTransform.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "devicesim/plindo_device.h"
#include "platform/com.h"
#include "platform/devices/scsi.h"
#include "platform/devices/scsi_socket.h"
#include "platform/devices/usb_link.h"
#include "platform/registry.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"
#include "datamodel/manager/StartupActions.h"

namespace fs = std::filesystem;
namespace dev = platform::devices;

namespace {

// Two-way channel between the tests and the driver plug-in. A test writes values here, such as
// ServicesResult, MaxGain or Voltage, to steer what the driver answers, and reads the value Calls
// back to see which driver methods ran and in what order.
constexpr const char16_t* kScriptKey = u"Software\\ClassicTestDriver";

// A SCSI target that answers an inquiry with fixed vendor and product texts, so that detection has
// something to recognise without hardware.
class ScsiBox : public dev::ScsiTargetModel {
public:
    // The inquiry block is 36 blanks with the vendor's 8 characters at offset 8 and the product
    // from offset 16. Neither copy brings a terminator along, so the rest stays blank-padded. A
    // product text may have at most 20 characters, since 16 + 20 reaches the end of the block;
    // "QX-1180" uses 7.
    explicit ScsiBox(const char* product) : inquiry_(36, ' ') {
        std::memcpy(&inquiry_[8], "VEDOVoza", 8);
        std::memcpy(&inquiry_[16], product, std::strlen(product));
    }
    std::vector<uint8_t> Inquiry() override { return inquiry_; }

private:
    std::vector<uint8_t> inquiry_;
};

// Records the messages shown and gives a preset answer.
class AnsweringUi : public UiServices {
public:
    // Returned for every message until a test changes it. The logged-data test sets 1 to accept
    // the offer.
    int answer = 2;
    std::vector<std::u16string> texts;
    std::vector<MessageOptions> options;
    int ShowMessage(const WString& text, int, MessageOptions* o, const void*) override {
        texts.push_back(text.ToU16());
        // Messages shown without options leave no entry here, so the size of this list counts just
        // the messages that came with options. The logged-data test relies on that to tell the
        // offer from other messages.
        if (o) options.push_back(*o);
        return answer;
    }
    // Messages shown by number are answered but not recorded, so Shown() and checks on texts see
    // only those that came through ShowMessage.
    int ShowMessageById(unsigned, int, MessageOptions*, const void*) override { return answer; }
    bool AskSaveChanges(const WString&) override { return true; }
    int ShowHelp(const WString&, int) override { return 0; }
    int HideHelpWindow() override { return 0; }
    int BeginProgress(const WString&, int, int, int*) override { return 0; }
    int StepProgress(int, int) override { return 0; }
    int EndProgress() override { return 0; }
};

// Shared ground for the classic source tests: a registry in a scratch folder, simulated USB and
// SCSI back ends, a recording UI and a lazily created source. Much of what the source uses is
// process-wide, so SetUp installs it afresh and TearDown takes it out again, keeping one test's
// state from reaching the next.
class ClassicSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store folder has to be set before the driver module is registered, so that the
        // registration and the later registry writes go to this test's scratch folder.
        platform::registry::SetStoreFolder(dir_);
        ASSERT_EQ(platform::com::CallModuleRegistration(VX_CLASSIC_TEST_DRIVER, false), platform::com::S_OK);
        // Presences are static members of SignalInterface and outlive any one source, so values
        // left by an earlier test would otherwise steer the automatic model choice here.
        SignalInterface::ResetProcessState();
        dev::SetUsbLinkBackend(&usb_);
        dev::SetScsiBackend(&scsi_);
        // The table is cleared after the back end has been exchanged, so that it holds nothing
        // learnt from the previous one.
        ResetUsbDeviceTable();
        SetUiServices(&ui_);
        testsupport::InstallLanguageModule(texts_, u"/nonexistent-vx-resources");
    }
    // The order matters. The source is destroyed while the simulated back ends are still in place,
    // which also lets go of its driver; only then can COM unload the plug-in's library. The
    // registry folder is given up last, because closing a connected source still makes driver
    // calls that are recorded there.
    void TearDown() override {
        LanguageResources::Instance().SetSource(nullptr);
        SetUiServices(nullptr);
        source_.reset();
        platform::com::CoFreeUnusedLibraries();
        dev::SetUsbLinkBackend(nullptr);
        dev::SetScsiBackend(nullptr);
        ResetUsbDeviceTable();
        platform::registry::SetStoreFolder({});
    }
    void PlugUsb(int index, uint16_t product) {
        devicesim::DeviceConfig config;
        config.vendor = SignalInterface::kUsbVendor;
        config.product = product;
        usb_.Plug(index, std::make_shared<devicesim::PlindoDevice>(config));
    }
    // The source is made on first use, so a test can plug in boxes and write registry values
    // before it exists. It starts active, since Connect keeps no driver on an inactive source.
    // After source_.reset() the next call yields a fresh one, which the save and load test uses.
    SignalInterface& Source() {
        if (!source_) {
            source_ = std::make_unique<SignalInterface>();
            source_->SetSourceActive(true);
        }
        return *source_;
    }
    // An empty name stands for both no driver and a description that could not be read, so
    // comparing with a model name also checks that a driver is there.
    std::u16string DriverName() {
        char16_t buffer[kDriverDescriptionChars];
        if (!Source().GetDriver() || Source().GetDriver()->GetDescription(buffer) != 0) return u"";
        return buffer;
    }
    // The driver's calls come back as one string of entries ending in a semicolon, such as
    // "SetGain 0 100;". Searching for several entries joined together therefore checks that they
    // followed each other directly. If nothing can be read, the result is empty.
    std::u16string Calls() {
        WString calls;
        if (RegistryReadString(kScriptKey, calls, 65536, u"Calls", HKEY_CURRENT_USER) != 0) return u"";
        return calls.ToU16();
    }

    // Declared before dir_, which is initialised from it, and before the members that follow, so
    // that the folder is destroyed after them.
    testsupport::TempFolder scratch_{"classic"};
    fs::path dir_ = scratch_.path();
    dev::UsbLinkModelBackend usb_;
    dev::ScsiSimBackend scsi_;
    std::unique_ptr<SignalInterface> source_;
    AnsweringUi ui_;
    // The %d in the first text matters: the logged-data test looks for the number 250 in the
    // message shown, and it can get there only by being filled in.
    testsupport::TextTable texts_{{{10238, u"%d samples wait in the interface."}, {10495, u"Read them?"}}};
};

}  // namespace

TEST_F(ClassicSourceTest, DetectFindsUsbAndScsiBoxes) {
    PlugUsb(2, SignalInterface::kUsbDorvixProduct);
    scsi_.Attach(1, 0, 3, std::make_shared<ScsiBox>("QX-1180"));
    // The mask is taken before detection and compared afterwards: looking for boxes must leave the
    // set of known USB devices as it was.
    const uint32_t mask = GetUsbDeviceMask();
    EXPECT_TRUE(Source().Detect());
    EXPECT_EQ(GetUsbDeviceMask(), mask);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kDorvix), 3);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kCorvix), 3);
    // Brovix and Ardix stand at 1 here just as they do with no box plugged in, so 1 does not mean
    // that a box was found; 3 does.
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kBrovix), 1);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kArdix), 1);
}

// One serial link product can belong to Dorvix, Brovix or Ardix. Detection cannot tell them apart
// by the product, so all three become possible at 2 and the one named as the last interface rises
// to 3, which makes the automatic choice pick it.
TEST_F(ClassicSourceTest, DetectSerialLinkPrefersTheLastModel) {
    RegistryWriteString(kLastInterfaceKey, kBrovixDriverClsid, nullptr, HKEY_CURRENT_USER);
    PlugUsb(0, SignalInterface::kUsbSerialLinkProduct);
    EXPECT_TRUE(Source().Detect());
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kDorvix), 2);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kBrovix), 3);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kArdix), 2);
}

// A matching vendor is not enough. With an unrelated product Dorvix and Corvix fall to 0, while
// Brovix and Ardix stay at 1, and Detect reports false although those two are not at 0.
TEST_F(ClassicSourceTest, NoBoxesDetectsNothing) {
    PlugUsb(1, 6);  // another product of the vendor
    EXPECT_FALSE(Source().Detect());
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kDorvix), 0);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kCorvix), 0);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kBrovix), 1);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kArdix), 1);
}

TEST_F(ClassicSourceTest, ConnectChoosesTheModel) {
    // Automatic: the first model at 3.
    SignalInterface::SetPresence(SignalInterface::kBrovix, 3);
    SignalInterface::SetPresence(SignalInterface::kArdix, 3);
    Source().Connect(SignalInterface::kAutomatic);
    EXPECT_EQ(Source().GetModel(), SignalInterface::kBrovix);
    EXPECT_EQ(DriverName(), u"Brovix");
    EXPECT_EQ(Source().GetDigitalCount(), 2);
    EXPECT_TRUE(Source().HardwareAnswered());
    // Connecting stores the class id of the chosen driver. Later automatic connections depend on
    // it, as the last part of this test shows.
    WString last;
    RegistryReadString(kLastInterfaceKey, last, 64, nullptr, HKEY_CURRENT_USER);
    EXPECT_EQ(last.View(), kBrovixDriverClsid);

    // A model asked for automatically is kept while it is not absent.
    SignalInterface::SetPresence(SignalInterface::kBrovix, 1);
    Source().Connect(SignalInterface::kAutomatic | SignalInterface::kBrovix);
    EXPECT_EQ(DriverName(), u"Brovix");
    SignalInterface::SetPresence(SignalInterface::kBrovix, 0);
    // With Brovix at 0 the request falls back to the automatic search, which finds Ardix, still at
    // 3 from the start of the test. Connecting it also makes Ardix the last interface, which the
    // next step needs.
    Source().Connect(SignalInterface::kAutomatic | SignalInterface::kBrovix);
    EXPECT_EQ(DriverName(), u"Ardix");

    // Nothing at 3: the last interface, else the Dorvix.
    SignalInterface::ResetProcessState();
    Source().Connect(SignalInterface::kAutomatic);
    EXPECT_EQ(DriverName(), u"Ardix");  // written as the last interface just now
    // An empty text names no driver, so neither a presence nor a last interface can decide and the
    // default model is taken.
    RegistryWriteString(kLastInterfaceKey, u"", nullptr, HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kAutomatic);
    EXPECT_EQ(DriverName(), u"Dorvix");
}

TEST_F(ClassicSourceTest, ConnectWhileInactiveOrRefusedKeepsNoDriver) {
    // Source() switches a new source on, so the inactive case has to be set up explicitly.
    Source().SetSourceActive(false);
    Source().Connect(SignalInterface::kDorvix);
    EXPECT_FALSE(Source().HasDriver());
    Source().SetSourceActive(true);
    // A driver that fails at its services step is dropped altogether, unlike one that merely fails
    // to connect to its box further down.
    RegistryWriteDword(kScriptKey, 5, u"ServicesResult", HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kCorvix);
    EXPECT_FALSE(Source().HasDriver());
    // The services step must succeed again, otherwise the next attempt would end there and never
    // reach the connect result being tested.
    RegistryWriteDword(kScriptKey, 0, u"ServicesResult", HKEY_CURRENT_USER);
    RegistryWriteDword(kScriptKey, 700, u"ConnectResult", HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kCorvix);
    EXPECT_TRUE(Source().HasDriver());
    // A failed hardware connection keeps the driver loaded: HasDriver tells about the plug-in and
    // HardwareAnswered about the box, and callers must not take one for the other.
    EXPECT_FALSE(Source().HardwareAnswered());
    EXPECT_EQ(Source().FindInterfaceType(kCorvixDriverClsid), 2);
    // 4096 is the answer for a class id that matches no model. The lookup compares text, so even a
    // different letter case in a known id ends up here.
    EXPECT_EQ(Source().FindInterfaceType(u"{00000000-0000-0000-0000-000000000000}"), 4096);
    EXPECT_EQ(Source().FindInterfaceType(u"{5d1651c3-724b-11d1-8160-00609730b9ea}"), 4096);  // exact text only
    // Without a class id the answer is 2, the same as for Corvix, the model connected just above.
    EXPECT_EQ(Source().FindInterfaceType(nullptr), 2);
    // The factory has its own entry point for this lookup and must give the same numbers as the
    // source, including 4096 for text that is not an exact match.
    AcquisitionSourceFactory factory;
    EXPECT_EQ(factory.FindInterfaceType(WString(kCorvixDriverClsid)), 2);
    EXPECT_EQ(factory.FindInterfaceType(WString(u"{5d1651c3-724b-11d1-8160-00609730b9ea}")), 4096);
}

// Rates move along 1-2-5 style steps, and the result is then limited by what the driver allows.
// From 250 the step down is 200; from 0.5 the step up is expected to be 2. The first half runs
// without a driver and so meets the 1000 Hz ceiling.
TEST_F(ClassicSourceTest, SampleRateSteps) {
    EXPECT_EQ(Source().NextSampleRateUp(0.5), 2.0);
    EXPECT_EQ(Source().NextSampleRateDown(2.0), 1.0);
    EXPECT_EQ(Source().NextSampleRateUp(5.0), 10.0);
    EXPECT_EQ(Source().NextSampleRateDown(250.0), 200.0);
    EXPECT_EQ(Source().NextSampleRateDown(2500.0), 1000.0);  // 2000, lowered to 1000 Hz without a driver
    EXPECT_EQ(Source().NextSampleRateUp(1e6), 1000.0);       // no driver: 1000 Hz at most
    // Connecting replaces the ceiling for the driverless state with the driver's own limit: a
    // shortest period of 10 us gives 1 / 0.00001 = 100000 Hz. Both directions are held to it, so
    // even a step down from 1e6 lands there.
    Source().Connect(SignalInterface::kDorvix);
    ASSERT_TRUE(Source().HasDriver());
    EXPECT_EQ(Source().NextSampleRateUp(1e6), 100000.0);  // 10 us shortest period
    EXPECT_EQ(Source().NextSampleRateDown(1e6), 100000.0);
    double hz = 500000.0;
    // The limit is applied in place through the pointer, and lowering the value still counts as
    // success with result 0.
    EXPECT_EQ(Source().LimitSampleRate(&hz), 0);
    EXPECT_EQ(hz, 100000.0);
}

TEST_F(ClassicSourceTest, OutputRaisesTheRate) {
    Source().Connect(SignalInterface::kDorvix);
    // 20 Hz is chosen to lie below what the output needs, so that the rise to 100 Hz on enabling
    // it becomes visible.
    Source().SetSampleRate(20.0);
    EXPECT_EQ(Source().EnableOutput(1, 0, false), 0);
    EXPECT_TRUE(Source().SignalOutputEnabled());
    EXPECT_EQ(Source().GetSampleRate(), 100.0);
    EXPECT_EQ(Source().DisableOutput(), 0);
    EXPECT_FALSE(Source().SignalOutputEnabled());
    // A Voltage value of 0 makes the driver report no voltage output, and the same request that
    // worked above is now refused with -1.
    RegistryWriteDword(kScriptKey, 0, u"Voltage", HKEY_CURRENT_USER);
    EXPECT_EQ(Source().EnableOutput(1, 0, false), -1);
    // Closing a connected source sets the output to 0 V and stops sampling.
    source_.reset();
    // Read after the source is gone but before TearDown gives up the registry folder, so the calls
    // made while closing are included. The joined search text demands that the output goes to 0
    // before sampling stops, with nothing in between.
    const std::u16string calls = Calls();
    EXPECT_NE(calls.find(u"SetOutputLevel 0;StopSampling;"), std::u16string::npos)
        << std::string(calls.begin(), calls.end());
}

TEST_F(ClassicSourceTest, LoggedDataIsOfferedAfterConnecting) {
    // The driver reports a remote box with 250 waiting samples but no runs. The amount alone must
    // not trigger the offer.
    RegistryWriteDword(kScriptKey, 1, u"Remote", HKEY_CURRENT_USER);
    RegistryWriteDword(kScriptKey, 250, u"RemoteAmount", HKEY_CURRENT_USER);
    RegistryWriteDword(kScriptKey, 0, u"RemoteRuns", HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kBrovix);
    EXPECT_TRUE(ui_.options.empty());  // no runs: nothing offered

    RegistryWriteDword(kScriptKey, 2, u"RemoteRuns", HKEY_CURRENT_USER);
    // A time origin other than 0 is set first, so that its return to 0 proves that accepting the
    // logged data resets it.
    Source().SetTimeOrigin(5.0, 0.0);
    ui_.answer = 1;
    Source().Connect(SignalInterface::kBrovix);
    ASSERT_EQ(ui_.options.size(), 1u);
    EXPECT_NE(ui_.texts.back().find(u"250"), std::u16string::npos);
    EXPECT_EQ(Source().GetTimeOrigin(), 0.0);

    // Starting remote logging leaves the box on its own.
    EXPECT_EQ(Source().StartRemoteLogging(), 0);
    EXPECT_FALSE(Source().HardwareAnswered());
}

// ---- Placing sensors, set-up records and the experiment item ----

namespace {

// The classic source beside a data manager that makes constants, calibrations and calculations, with
// the staged English sensor database as its index.
class ClassicPlacementTest : public ClassicSourceTest {
protected:
    // The base part comes first, because it provides the scratch folder, registry and UI that the
    // rest uses. The index is built before the data manager is given it, and the counter for user
    // timers is reset because its numbers show up in names such as "Timer 1".
    void SetUp() override {
        ClassicSourceTest::SetUp();
        SignalInterface::ResetUserTimerCounter();
        dm_.SetObjects(&objects_);
        dm_.ResetRunState(true);
        // A copy of its own: opening a file takes it unshared, and other tests read the staged one.
        const fs::path database = dir_ / "QXSensors_enu.qkr";
        fs::copy_file(VX_QKR_FILE, database);
        ASSERT_TRUE(index_.Build(WString(database.u16string().c_str())));
        dm_.SetSensorIndex(&index_);
    }
    void TearDown() override {
        // The base TearDown removes the texts and the UI before it destroys the source. Destroying
        // it here first lets a source with placed sensors close while both are still available;
        // the later reset then finds nothing to do.
        source_.reset();
        ClassicSourceTest::TearDown();
    }
    // Places the database sensor of a type; its key, or the failure code as a negative number.
    int Place(int type, int channel, int key = 0) {
        const QXSensorIndexEntry* entry = Source().FindIndexEntry(type);
        EXPECT_TRUE(entry) << type;
        if (!entry) return -9999;
        QXSensor* placed = nullptr;
        const int r = Source().PlaceSensor(*entry, channel, &placed, key);
        return r == 0 ? placed->key : -r;
    }
    // Counts what a timer listens to by walking its subscriptions from null to null. The qualified
    // call selects Subscriber's version of the walk.
    static int Inputs(DigitalTimer* t) {
        int n = 0;
        for (DataHandle* h = t->Subscriber::NextSubscription(nullptr); h; h = t->Subscriber::NextSubscription(h)) ++n;
        return n;
    }
    // Counts everything published under a sensor's key, not just the driver's measurement: values
    // computed from it count too, so a motion sensor can give 3.
    int Count(int key) {
        int n = 0;
        for (Publisher* p = dm_.NextPublisher(nullptr, key); p; p = dm_.NextPublisher(p, key)) ++n;
        return n;
    }
    // Compares the complete loaded text with each recorded message. It therefore suits messages
    // shown exactly as they stand in the resources, not ones with numbers filled in.
    bool Shown(unsigned id) {
        const std::u16string text = LoadResString(id).ToU16();
        return std::find(ui_.texts.begin(), ui_.texts.end(), text) != ui_.texts.end();
    }
    // The caller owns the record that CreateSensorSetup returns, so it is freed here and a copy
    // handed out. If there is none, the expectation fails and an empty record lets the test go on
    // without a null access.
    SensorSetupRecord SetupOf(int key) {
        std::unique_ptr<SensorSetupRecord> r(Source().CreateSensorSetup(key));
        EXPECT_TRUE(r);
        return r ? *r : SensorSetupRecord{};
    }

    // Declared before dm_, which is given a pointer to it, so that the manager is destroyed first.
    DataModelObjects objects_;
    DataManager dm_;
    QXSensorIconIndex index_;
};

constexpr int kTemperature = 2001, kPhotogate = 1112;

}  // namespace

// Channel -1 asks for the next free one. The box has three analog channels, so three sensors get
// 0, 1 and 2 in turn and the fourth is refused with 600.
TEST_F(ClassicPlacementTest, AnalogChannelsFillUpAndRefuseTheFourth) {
    Source().Connect(SignalInterface::kDorvix);
    for (int c = 0; c < 3; ++c) {
        const int key = Place(kQXTypeAnalog, -1);
        ASSERT_GT(key, 0);
        EXPECT_EQ(Source().FindSensorById(key)->channel, c);
        EXPECT_EQ(Count(key), 1);  // the driver's measurement
    }
    // The key the refused sensor would receive is worked out beforehand. Afterwards nothing may
    // exist under it, which shows that a failed placement leaves neither a sensor nor a publisher
    // behind.
    const int next = SignalInterface::GetKeyCounter() + 1;
    EXPECT_EQ(Place(kQXTypeAnalog, -1), -600);
    EXPECT_TRUE(Shown(veltrix_texts::kTextNoFreeChannel));
    EXPECT_EQ(Source().GetSensors().GetCount(), 3);
    EXPECT_EQ(Count(next), 0);
    EXPECT_EQ(Source().FindSensorById(next), nullptr);

    // A sensor placed on a taken channel replaces the one there.
    const int old = Source().FindSensor(kQXAnalog, 1)->key;
    const int key = Place(kTemperature, 1);
    ASSERT_GT(key, 0);
    EXPECT_EQ(Source().FindSensorById(old), nullptr);
    EXPECT_EQ(Count(old), 0);
    EXPECT_EQ(Source().GetGain(1), 10);
}

TEST_F(ClassicPlacementTest, SensorBringsCalibrationConstantAndCalculation) {
    Source().Connect(SignalInterface::kDorvix);
    // Messages from connecting are discarded, so that the later check for an empty list concerns
    // the placement alone.
    ui_.texts.clear();
    const int key = Place(kTemperature, 0);
    ASSERT_GT(key, 0);
    CalculatorConstant* offset = dm_.FindConstant(key, WString(u"T0"));
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->GetValue(), 0.5);
    CalibrationTransform* cal = dm_.NextCalibration(nullptr, key);
    ASSERT_TRUE(cal);
    EXPECT_EQ(std::u16string(cal->Description().name), u"Temperature, Ch A");
    EXPECT_TRUE(cal->Description().enabled);  // recorded beside the raw channel
    EXPECT_EQ(cal->CountSubscriptions(), 1);  // bound to the raw measurement "VT"
    EXPECT_EQ(cal->GetSlope(), 24.0);
    Calculation* calc = dm_.NextCalculation(nullptr, key);
    ASSERT_TRUE(calc);
    EXPECT_EQ(std::u16string(calc->Description().name), u"Temperature (K), Ch A");
    // The streamed text is evaluated only when the expectation fails, which means the list has an
    // entry, so reading the first one is within bounds.
    EXPECT_TRUE(ui_.texts.empty()) << std::string(ui_.texts[0].begin(), ui_.texts[0].end());

    // The set-up record: constants, calibrations with points, gains, periods.
    SensorSetupRecord r = SetupOf(key);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.setupType, 0);
    EXPECT_EQ(r.gain, 10);
    EXPECT_EQ(r.highestGain, 100);
    ASSERT_EQ(r.constants.size(), 1u);
    EXPECT_EQ(r.constants[0].variableName.View(), u"T0");
    ASSERT_EQ(r.calibrations.size(), 1u);
    EXPECT_EQ(r.calibrations[0].points[1].value, 110.0);
    // Half a second is the temperature sensor's default rate of 2 per second turned into a period.
    EXPECT_DOUBLE_EQ(r.period, 0.5);
    EXPECT_DOUBLE_EQ(r.shortestPeriod, 1e-5);  // the box is faster than the sensor's 20 Hz
    EXPECT_DOUBLE_EQ(r.longestPeriod, 10.0);

    // Constants, calibration points and the gain edited in the setup window.
    r.constants[0].value = 1.5;
    // The number tells SampleRateChanged which part of the edited record to apply: 5 the
    // constants, 6 the calibration points, 2 the gain, and in other tests 1 the period and 3 the
    // speed of sound. The rest of the record is not what the call is about, so each edit needs its
    // own call.
    Source().SampleRateChanged(&r, 5);
    EXPECT_EQ(offset->GetValue(), 1.5);
    // The slope must be computed again from the edited points. The numbers fit a line whose first
    // point has the value -10 and whose raw values lie 5 apart: (110 + 10) / 5 = 24 before and
    // (100 + 10) / 5 = 22 after.
    r.calibrations[0].points[1].value = 100.0;
    Source().SampleRateChanged(&r, 6);
    EXPECT_EQ(cal->GetSlope(), 22.0);
    // 500 lies above the record's highest gain of 100, so the source keeps 100, and the driver is
    // told the lowered value, not the requested one.
    r.gain = 500;
    Source().SampleRateChanged(&r, 2);
    EXPECT_EQ(Source().GetGain(0), 100);
    EXPECT_NE(Calls().find(u"SetGain 0 100;"), std::u16string::npos);

    // Removing the sensor takes what it brought.
    Source().RemoveSensor(key);
    // The constant, calibration, calculation and publishers hang on the sensor's key, so removal
    // has to clear each kind under that key as well as free the channel.
    EXPECT_EQ(dm_.FindConstant(key, WString(u"T0")), nullptr);
    EXPECT_EQ(dm_.NextCalibration(nullptr, key), nullptr);
    EXPECT_EQ(dm_.NextCalculation(nullptr, key), nullptr);
    EXPECT_EQ(Count(key), 0);
    EXPECT_EQ(Source().IsAnalogUsed(0), 0);
}

TEST_F(ClassicPlacementTest, GainAboveTheChannelsIsLowered) {
    // The temperature sensor wants a gain of 10. With the driver allowing 5, placement still
    // succeeds, but at 5 and with a message to the user.
    RegistryWriteDword(kScriptKey, 5, u"MaxGain", HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kDorvix);
    ASSERT_GT(Place(kTemperature, 2), 0);
    EXPECT_EQ(Source().GetGain(2), 5);
    EXPECT_TRUE(Shown(veltrix_texts::kTextGainLowered));
}

// The driver's highest gain holds whatever its result code: a Brovix's channel C answers 1 with 606.
TEST_F(ClassicPlacementTest, HighestGainIsTheDriversValueWhateverItsResult) {
    RegistryWriteDword(kScriptKey, 1, u"MaxGain", HKEY_CURRENT_USER);
    RegistryWriteDword(kScriptKey, 606, u"MaxGainResult", HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kBrovix);
    const int key = Place(kTemperature, 2);
    ASSERT_GT(key, 0);
    EXPECT_EQ(Source().GetGain(2), 1);
    EXPECT_NE(Calls().find(u"AddAnalogSensor 2 1;"), std::u16string::npos)
        << std::string(Calls().begin(), Calls().end());
    EXPECT_EQ(SetupOf(key).highestGain, 1);
}

// Single readings (setup pages, calibration) name the driver's measurement id, also after a sensor
// before it went and another came.
TEST_F(ClassicPlacementTest, SingleReadingsNameTheDriversMeasurementId) {
    Source().Connect(SignalInterface::kDorvix);
    const int first = Place(kQXTypeAnalog, 0);
    const int second = Place(kTemperature, 1);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // Removing the first sensor and placing another on its channel breaks any match between a
    // sensor's position and its measurement id. Code that used the position as the id would read
    // the wrong sensor from here on.
    Source().RemoveSensor(first);
    const int third = Place(kQXTypeAnalog, 0);
    ASSERT_GT(third, 0);
    for (const int key : {second, third}) {
        auto* p = dynamic_cast<DataPublisher*>(dm_.NextPublisher(nullptr, key));
        ASSERT_TRUE(p) << key;
        const SensorSetupRecord r = SetupOf(key);
        EXPECT_EQ(r.measurementIndex, p->GetMeasurementId()) << key;
        for (const SensorCalibrationDef& c : r.calibrations) EXPECT_EQ(c.rawMeasurementId, p->GetMeasurementId());
        SampleRecord sample{};
        ASSERT_EQ(Source().ReadValue(r.measurementIndex, &sample), 0);
        // The id is turned into a single digit character, which works for ids 0 to 9; this test
        // uses just a few.
        const std::u16string call = u"ReadValue " + std::u16string(1, char16_t(u'0' + p->GetMeasurementId())) + u";";
        EXPECT_NE(Calls().find(call), std::u16string::npos) << key;
    }
}

// The box has four digital plugs, 0 to 3, and a rotary sensor needs two neighbouring ones. On plug
// 3 there is no second, so placement fails with 601 and must leave no sensor behind.
TEST_F(ClassicPlacementTest, DigitalPlugs) {
    Source().Connect(SignalInterface::kDorvix);
    // Two plugs from the last one.
    EXPECT_EQ(Place(kQXTypeRotaryMotion, 3), -601);
    EXPECT_TRUE(Shown(veltrix_texts::kTextNotEnoughPlugs));
    EXPECT_EQ(Source().GetSensors().GetCount(), 0);

    const int rotary = Place(kQXTypeRotaryMotion, 0);
    ASSERT_GT(rotary, 0);
    // A use of 1 marks the plug a sensor starts on and 2 the further plug it occupies. The second
    // kind must lead back to its owner, since placing something there removes the whole sensor.
    EXPECT_EQ(Source().GetDigitalUse(0), 1);
    EXPECT_EQ(Source().GetDigitalUse(1), 2);
    EXPECT_EQ(SetupOf(rotary).setupType, 2);
    EXPECT_EQ(SetupOf(rotary).divisions, 360);
    EXPECT_DOUBLE_EQ(SetupOf(rotary).calibrationDistance, 0.03);

    // A gate on the rotary sensor's second plug removes the whole rotary sensor.
    const int gate = Place(kPhotogate, 1);
    ASSERT_GT(gate, 0);
    EXPECT_EQ(Source().FindSensorById(rotary), nullptr);
    EXPECT_EQ(Count(rotary), 0);
    EXPECT_EQ(dm_.FindConstant(rotary, WString(u"divisions")), nullptr);
    EXPECT_EQ(Source().GetDigitalUse(0), 0);
    EXPECT_EQ(Source().GetDigitalUse(1), 1);
    const std::u16string calls = Calls();
    // The three calls must follow each other directly: the first plug is taken off, sharing of the
    // second is switched off, and then the second goes too.
    EXPECT_NE(calls.find(u"RemoveDigitalChannel 0;SetDigitalChannelShared 1 0;RemoveDigitalChannel 1;"),
              std::u16string::npos);

    // Free plugs are taken in order.
    EXPECT_EQ(Source().FindSensorById(Place(kPhotogate, -1))->channel, 0);
    ASSERT_GT(Place(kPhotogate, -1), 0);
    ASSERT_GT(Place(kPhotogate, -1), 0);
    EXPECT_EQ(Place(kPhotogate, -1), -601);
    EXPECT_TRUE(Shown(veltrix_texts::kTextNoFreeChannel));
}

TEST_F(ClassicPlacementTest, GatesShareOneTimer) {
    Source().Connect(SignalInterface::kDorvix);
    const int first = Place(kPhotogate, 0);
    ASSERT_GT(first, 0);
    // One gate alone: no gate timer, so neither the spacing nor the velocity.
    EXPECT_EQ(Source().FindDigitalTimer(DigitalTimer::kBetweenGates, WString(u"tGate")), nullptr);
    EXPECT_EQ(dm_.FindConstant(first, WString(u"gateSpacing")), nullptr);
    EXPECT_TRUE(Source().HasTimingSensors());

    const int second = Place(kPhotogate, 1);
    ASSERT_GT(second, 0);
    DigitalTimer* shared = Source().FindDigitalTimer(DigitalTimer::kBetweenGates, WString(u"tGate"));
    ASSERT_TRUE(shared);
    // The timer appears with the second gate and carries that gate's key. The spacing constant and
    // the velocity calculation therefore hang on the second key and not on the first, even though
    // both gates feed the timer.
    EXPECT_EQ(shared->GetSourceKey(), second);
    EXPECT_EQ(Inputs(shared), 2);  // the edges of both plugs
    EXPECT_EQ(std::u16string(shared->Description().name), u"Time in Gate, Ch 2");
    EXPECT_EQ(shared->GetDefinition().View(), u"1\\1/");
    ASSERT_TRUE(dm_.FindConstant(second, WString(u"gateSpacing")));
    EXPECT_EQ(dm_.FindConstant(first, WString(u"gateSpacing")), nullptr);
    EXPECT_TRUE(dm_.NextCalculation(nullptr, second));
    // Checks that the velocity formula was taken without its text turning up as a message.
    EXPECT_TRUE(std::find(ui_.texts.begin(), ui_.texts.end(), u"gateSpacing/tGate") == ui_.texts.end());

    // A third gate joins the shared timer and brings no second spacing.
    const int third = Place(kPhotogate, 2);
    EXPECT_EQ(Inputs(shared), 3);
    EXPECT_EQ(dm_.FindConstant(third, WString(u"gateSpacing")), nullptr);
    EXPECT_EQ(dm_.NextCalculation(nullptr, third), nullptr);
}

// There is one trigger rate for the motion sensors together, and edits made through any one
// sensor's record change it. The record holds a period, so 0.1 s means 10 per second and 0.02 s
// means 50.
TEST_F(ClassicPlacementTest, MotionSensorsShareTheirRate) {
    Source().Connect(SignalInterface::kDorvix);
    const int first = Place(kQXTypeMotion, 0);
    ASSERT_GT(first, 0);
    SensorSetupRecord r = SetupOf(first);
    EXPECT_EQ(r.setupType, 1);
    EXPECT_EQ(r.speedOfSound, 343.0);
    EXPECT_DOUBLE_EQ(r.period, 0.1);
    r.period = 0.02;
    Source().SampleRateChanged(&r, 1);
    EXPECT_DOUBLE_EQ(Source().GetMotionRate(), 50.0);
    r.speedOfSound = 340.0;
    Source().SampleRateChanged(&r, 3);
    EXPECT_EQ(dm_.FindConstant(first, WString(u"speedOfSound"))->GetValue(), 340.0);

    const int second = Place(kQXTypeMotion, 2);
    ASSERT_GT(second, 0);
    // At 50 per second, a second motion sensor brings the shared rate down to 25, and the driver
    // is given the lowered rate when that sensor is added.
    EXPECT_DOUBLE_EQ(Source().GetMotionRate(), 25.0);
    EXPECT_NE(Calls().find(u"AddRateSensor 2 25;"), std::u16string::npos);
    Source().RemoveSensor(second);
    // Removing one of two sensors does not bring the earlier 50 back. Only when the last one goes
    // does the rate return to its default of 10.
    EXPECT_DOUBLE_EQ(Source().GetMotionRate(), 25.0);
    Source().RemoveSensor(first);
    EXPECT_DOUBLE_EQ(Source().GetMotionRate(), 10.0);
}

TEST_F(ClassicPlacementTest, SamplingRateFollowsTheSensors) {
    Source().Connect(SignalInterface::kDorvix);
    // Set above the temperature sensor's default of 2, so that the test can tell replacing the
    // rate from merely raising it.
    Source().SetSampleRate(50.0);
    // The first rated sensor sets its default even when lower; later ones only raise it.
    const int temperature = Place(kTemperature, 0);
    EXPECT_EQ(Source().GetSampleRate(), 2.0);
    const int voltage = Place(kQXTypeAnalog, 1);
    EXPECT_EQ(Source().GetSampleRate(), 10.0);
    const int gate = Place(kPhotogate, 0);  // no rates of its own
    EXPECT_EQ(Source().GetSampleRate(), 10.0);

    // The period edited in the setup window: above 1 s a negative period, else a rate.
    SensorSetupRecord r = SetupOf(voltage);
    r.period = 2.0;
    Source().SampleRateChanged(&r, 1);
    // The sampling rate has two forms: a positive value is in hertz, a negative one is a period in
    // seconds. A period of 2 s is stored as -2, and the set-up record turns it back into 2. A
    // period of 0.01 s becomes 100 Hz.
    EXPECT_EQ(Source().GetSampleRate(), -2.0);
    EXPECT_DOUBLE_EQ(SetupOf(voltage).period, 2.0);
    r.period = 0.01;
    Source().SampleRateChanged(&r, 1);
    EXPECT_EQ(Source().GetSampleRate(), 100.0);

    // Removing a sensor does not lower the rate while another rated one remains. Once the last
    // rated sensor is gone it returns to 1, although the gate is still placed, because the gate
    // has no rate of its own.
    Source().RemoveSensor(temperature);
    EXPECT_EQ(Source().GetSampleRate(), 100.0);
    Source().RemoveSensor(voltage);
    EXPECT_EQ(Source().GetSampleRate(), 1.0);
    EXPECT_TRUE(Source().FindSensorById(gate));
}

TEST_F(ClassicPlacementTest, PlacingFurtherSensorsLeavesEachRateAsShown) {
    Source().Connect(SignalInterface::kDorvix);
    // A voltage sensor at its 10 per second; a temperature sensor (2 by default) and a motion sensor (its
    // trigger rate 10, its rate records up to 50) placed beside it: every page still shows 10 per second.
    const int voltage = Place(kQXTypeAnalog, 0);
    const int temperature = Place(kTemperature, 1);
    const int motion = Place(kQXTypeMotion, 0);
    ASSERT_GT(voltage, 0);
    ASSERT_GT(temperature, 0);
    ASSERT_GT(motion, 0);
    EXPECT_EQ(Source().GetSampleRate(), 10.0);
    EXPECT_DOUBLE_EQ(Source().GetMotionRate(), 10.0);
    // The analog sensors share the sampling rate and the motion sensor has its trigger rate; both
    // are 10 here, so each record must show 1 / 10 = 0.1 s.
    for (int key : {voltage, temperature, motion}) EXPECT_DOUBLE_EQ(SetupOf(key).period, 0.1) << key;
    // The rate the box is given is the one shown.
    EXPECT_NE(Calls().rfind(u"SetSampleRate 10.000000;"), std::u16string::npos);
    // Taking the motion sensor away leaves the channels' rate too.
    Source().RemoveSensor(motion);
    EXPECT_EQ(Source().GetSampleRate(), 10.0);
    Source().RemoveSensor(voltage);
    Source().RemoveSensor(temperature);
    // A motion sensor alone keeps its own rate; the channels' rate is not its to set.
    const int alone = Place(kQXTypeMotion, 0);
    // With no analog sensor the channels' rate is back at 1, while the record still shows 0.1 s,
    // which shows that a motion sensor's period comes from the trigger rate.
    EXPECT_EQ(Source().GetSampleRate(), 1.0);
    EXPECT_DOUBLE_EQ(SetupOf(alone).period, 0.1);
}

TEST_F(ClassicPlacementTest, PlacementWaitsWhileARunRecords) {
    Source().Connect(SignalInterface::kDorvix);
    // The run state is changed directly on the data manager, which is where the source must look
    // before it changes any sensors.
    dm_.ChangeRunState(kRunRecording, nullptr);
    EXPECT_EQ(Place(kQXTypeAnalog, 0), 1);  // -(-1)
    EXPECT_EQ(Source().GetSensors().GetCount(), 0);
}

TEST_F(ClassicPlacementTest, OutputAndSetupPicture) {
    Source().Connect(SignalInterface::kDorvix);
    // The amplifier occupies an analog channel like a sensor, but placing it also switches the
    // signal output on and doubles the output scale. Removing it has to set the scale back to 1.
    const int amplifier = Place(kQXTypeSignalOutput, 2);
    ASSERT_GT(amplifier, 0);
    EXPECT_TRUE(Source().SignalOutputEnabled());
    EXPECT_NE(Calls().find(u"SetOutputScale 2;"), std::u16string::npos);
    const int gate = Place(kPhotogate, 1);

    SetupPictureList pictures;
    Source().BuildSetupPicture(&pictures);
    ASSERT_EQ(pictures.size(), 1u);
    const SetupPicture& p = *pictures[0];
    EXPECT_EQ(p.bitmapNumber, 29007);
    EXPECT_EQ(std::u16string(p.text), u"Rev 3.1");
    // The items come in a fixed order: four digital plugs, three analog channels, then the signal
    // output, 8 in all. Digital plug 1 is therefore item 1, analog channel 2 is item 4 + 2 = 6,
    // and the output is item 7.
    ASSERT_EQ(p.items.size(), 8u);
    EXPECT_EQ(p.items[1].sourceKey, gate);
    EXPECT_EQ(p.items[1].x, 77);
    EXPECT_EQ(p.items[6].sourceKey, amplifier);
    EXPECT_EQ(p.items[6].kind, 1);
    EXPECT_EQ(p.items[7].kind, 3);
    EXPECT_EQ(p.items[7].sourceKey, 99);

    // 99 is the signal output's fixed key. It has a set-up record, a picture and removal like a
    // sensor, without taking a key from the counter.
    SensorSetupRecord output = SetupOf(99);
    EXPECT_EQ(output.name.View(), u"Signal Output");
    EXPECT_EQ(output.setupType, 3);
    EXPECT_DOUBLE_EQ(output.shortestPeriod, 1e-5);

    SensorIconInfo icon;
    // The output's icon depends on the selected waveform, so one is chosen before the picture is
    // asked for.
    Source().SetOutputWaveform(2);
    EXPECT_EQ(Source().GetSensorPicture(99, &icon, false), 0);
    EXPECT_EQ(icon.iconNumber, 288);

    Source().RemoveSensor(amplifier);
    EXPECT_NE(Calls().find(u"SetOutputScale 1;"), std::u16string::npos);
    // Without an item there is nothing to add and the result is 0. An item of kind 3 stands for
    // the signal output, so the call returns the fixed key 99 and no sensor choice is involved.
    EXPECT_EQ(Source().AddSensor(0, nullptr), 0);
    SetupPictureItem outputItem{};
    outputItem.kind = 3;
    EXPECT_EQ(Source().AddSensor(0, &outputItem), 99);
    Source().RemoveSensor(99);
    EXPECT_FALSE(Source().SignalOutputEnabled());
}

TEST_F(ClassicPlacementTest, WithoutADriverSensorsGetPlaceholders) {
    // Channel 100 is used for sensors that sit on no real channel. They still need something for
    // calculations and graphs to refer to, so analog and motion sensors get placeholder
    // publishers.
    const int voltage = Place(kQXTypeAnalog, 100);
    const int motion = Place(kQXTypeMotion, 100);
    const int gate = Place(kPhotogate, 100);
    ASSERT_GT(voltage, 0);
    ASSERT_GT(motion, 0);
    ASSERT_GT(gate, 0);
    EXPECT_EQ(Count(voltage), 1);
    EXPECT_EQ(Count(motion), 3);  // the echo time's placeholder, the position computed from it and its formula
    EXPECT_EQ(Source().MeasurementCount(), 2);  // no placeholder for a gate
    Publisher* p = dm_.NextPublisher(nullptr, voltage);
    EXPECT_EQ(std::u16string(p->Description().variableName), u"V");
    EXPECT_EQ(p->Dimension(1).upperLimit, 10.0);
    Publisher* echo = dm_.NextPublisher(nullptr, motion);
    EXPECT_EQ(std::u16string(echo->Description().variableName), u"tEcho");
    EXPECT_EQ(std::u16string(echo->Dimension(1).units), u"s");
    // The walk continues from the echo time, so this also fixes the order: the raw placeholder
    // comes before the position computed from it.
    Publisher* position = dm_.NextPublisher(echo, motion);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(std::u16string(position->Description().variableName), u"x");
    EXPECT_EQ(std::u16string(position->Dimension(1).units), u"m");

    // The list offers analog sensors and, of the digital ones, motion and rotary only.
    std::unique_ptr<SensorList> all(Source().ListSensors(0));
    bool photogate = false, amplifier = false, rotary = false;
    for (const SensorListEntry& e : *all) {
        photogate = photogate || e.sensorType == kPhotogate;
        amplifier = amplifier || e.sensorType == kQXTypeSignalOutput;
        rotary = rotary || e.sensorType == kQXTypeRotaryMotion;
    }
    EXPECT_FALSE(photogate);
    EXPECT_FALSE(amplifier);
    EXPECT_TRUE(rotary);
    // The argument selects the kind: 0 for all sensors, 1 for analog, 2 for digital. The caller
    // owns the list returned.
    std::unique_ptr<SensorList> digital(Source().ListSensors(2));
    EXPECT_EQ(digital->size(), 3u);

    Source().RemoveSensor(voltage);
    EXPECT_EQ(Count(voltage), 0);
    // Holds either when no measurements are left or when the slot remains but is empty. The test
    // leaves open which of the two removal produces.
    EXPECT_EQ(Source().MeasurementCount() > 0 && Source().GetMeasurement(0) != nullptr, false);
    Source().RemoveAllSensors();
    EXPECT_EQ(Count(motion), 0);
    EXPECT_FALSE(Source().HasSensors());
}

// The signal output amplifier is offered for the analog inputs only by a box that has a signal output.
TEST_F(ClassicPlacementTest, TheAmplifierIsOfferedOnlyWhereTheBoxHasASignalOutput) {
    Source().Connect(SignalInterface::kDorvix);
    // The list is built anew on each call, so the change of the scripted Voltage value must show
    // up at once, without connecting again.
    auto offered = [&] {
        std::unique_ptr<SensorList> analog(Source().ListSensors(1));
        return std::any_of(analog->begin(), analog->end(),
                           [](const SensorListEntry& e) { return e.sensorType == kQXTypeSignalOutput; });
    };
    EXPECT_TRUE(offered());
    RegistryWriteDword(kScriptKey, 0, u"Voltage", HKEY_CURRENT_USER);
    EXPECT_FALSE(offered());
}

TEST_F(ClassicPlacementTest, AttachHandsASensorOver) {
    Source().Connect(SignalInterface::kDorvix);
    const int motion = Place(kQXTypeMotion, 0);
    ASSERT_GT(motion, 0);
    // The placed motion sensor is not copied but given the new key 1500 and moved to channel 100.
    // What it brought goes with it: its constant is found under 1500, and no publishers remain
    // under the old key.
    EXPECT_EQ(Source().AttachSensor(kQXDigital, 1500, false)->key, 1500);
    EXPECT_EQ(Source().FindSensorById(1500)->channel, 100);
    EXPECT_TRUE(dm_.FindConstant(1500, WString(u"speedOfSound")));
    EXPECT_EQ(Count(motion), 0);
    // Nothing left to hand over: no question, nothing; with the question and no choice, a voltage sensor.
    EXPECT_EQ(Source().AttachSensor(kQXDigital, 1501, false), nullptr);
    EXPECT_EQ(Source().AttachSensor(kQXDigital, 1501, true), nullptr);
    QXSensor* analog = Source().AttachSensor(kQXAnalog, 1502, true);
    ASSERT_TRUE(analog);
    EXPECT_EQ(analog->sensorType, kQXTypeAnalog);
    EXPECT_EQ(analog->key, 1502);
}

TEST_F(ClassicPlacementTest, UserTimers) {
    Source().Connect(SignalInterface::kDorvix);
    Publisher* first = Source().CreateUserTimer(WString(u"0/0\\"));
    Publisher* second = Source().CreateUserTimer(WString(u"1/"));
    EXPECT_EQ(std::u16string(first->Description().name), u"Timer 1");
    EXPECT_EQ(std::u16string(second->Description().name), u"Timer 2");
    // User timers share the fixed source key 4, apart from the keys that sensors receive. The save
    // and load test clears them by that key.
    EXPECT_EQ(first->GetSourceKey(), 4);
    EXPECT_EQ(Source().NextUserTimer(nullptr), first);
    EXPECT_EQ(Source().NextUserTimer(first), second);
    EXPECT_EQ(Source().NextUserTimer(second), nullptr);
}

TEST_F(ClassicPlacementTest, SaveLoadRoundTrip) {
    Source().Connect(SignalInterface::kDorvix);
    const int temperature = Place(kTemperature, 1);
    Place(kQXTypeMotion, 2);
    Place(kPhotogate, 0);
    // The constant, the calibration points and the sampling rate are moved away from their
    // defaults, so that after loading they can only match if they came from the saved item and not
    // from the sensor database.
    dm_.FindConstant(temperature, WString(u"T0"))->SetValue(2.25);
    dm_.NextCalibration(nullptr, temperature)->SetPoints({1.0, 20.0}, {4.0, 80.0});
    Source().CreateUserTimer(WString(u"0/0\\"));
    Source().SetSampleRate(20.0);

    TaggedFile item;
    ASSERT_EQ(item.Create(0, false), 0);
    ASSERT_EQ(Source().Save(&item), 0);
    TaggedFieldEntry field;
    EXPECT_NE(item.FindField(2, 1, &field), 0);  // never the old gain array
    // The failed search just before leaves an error on the file. It is cleared so that the
    // comparison starts from a clean state.
    item.SetError(0);
    EXPECT_EQ(Source().CompareSetupItem(&item), 0);
    // Comparing gives 0 for an unchanged set-up and -1 after a single changed constant. The saved
    // value is then put back, since later checks expect 2.25.
    dm_.FindConstant(temperature, WString(u"T0"))->SetValue(2.5);
    EXPECT_EQ(Source().CompareSetupItem(&item), -1);
    dm_.FindConstant(temperature, WString(u"T0"))->SetValue(2.25);

    // Into a fresh source.
    source_.reset();
    // Each pass starts again from null, because the publisher just deleted cannot serve as the
    // place to continue from. The loop ends since deleting a publisher takes it out of the
    // manager.
    for (Publisher* p = dm_.NextPublisher(nullptr, 4); p; p = dm_.NextPublisher(nullptr, 4)) delete p;
    // The counter is put back, so the 103 expected after loading must come from the item. Without
    // that rise, new sensors could be given keys that the three loaded ones already hold.
    SignalInterface::SetKeyCounter(100);
    Source().Connect(SignalInterface::kDorvix);
    ASSERT_EQ(Source().Load(&item), 0);
    EXPECT_EQ(SignalInterface::GetKeyCounter(), 103);
    ASSERT_EQ(Source().GetSensors().GetCount(), 3);
    QXSensor* t = Source().FindSensor(kQXAnalog, 1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->key, temperature);
    EXPECT_EQ(Source().FindSensor(kQXDigital, 2)->sensorType, kQXTypeMotion);
    EXPECT_EQ(Source().FindSensor(kQXDigital, 0)->sensorType, kPhotogate);
    EXPECT_EQ(dm_.FindConstant(temperature, WString(u"T0"))->GetValue(), 2.25);
    CalibrationTransform::Point points[2]{};
    dm_.NextCalibration(nullptr, temperature)->GetPoints(points);
    EXPECT_EQ(points[1].y, 80.0);
    EXPECT_EQ(Source().GetSampleRate(), 20.0);
    EXPECT_EQ(Source().GetGain(1), 10);
    Publisher* timer = Source().NextUserTimer(nullptr);
    ASSERT_TRUE(timer);
    // The walk returns the general publisher type, but what CreateUserTimer makes are digital
    // timers, so the cast holds for its results.
    EXPECT_EQ(static_cast<DigitalTimer*>(timer)->GetDefinition().View(), u"0/0\\");
    EXPECT_EQ(Source().CompareSetupItem(&item), 0);
}

TEST_F(ClassicPlacementTest, LoadReadsOldGainsAndReportsWhatIsMissing) {
    RegistryWriteDword(kScriptKey, 0, u"Current", HKEY_CURRENT_USER);
    Source().Connect(SignalInterface::kDorvix);
    TaggedFile item;
    ASSERT_EQ(item.Create(0, false), 0);
    // Field 1 holds the key counter. Loading continues from it, which is why the sensor without a
    // usable key receives 121 below.
    item.WriteLong(1, 120);
    // Both records name channel 0. Type 9999 is not in the sensor database, so that record must be
    // reported and passed over without taking the channel, a key or the success of the load.
    for (int type : {9999, kQXTypeAnalog}) {
        TaggedFile record;
        ASSERT_EQ(record.Create(0, true), 0);
        record.WriteLong(1001, type);
        record.WriteInt(1002, 0);
        record.WriteLong(1004, 5);  // not a classic key: the sensor gets a new one
        item.WriteRecord(1000, record);
    }
    // One gain per channel. Entry 0 reaches the sensor on channel 0, and entry 2 must be applied
    // and sent to the driver although no sensor sits there.
    const int32_t gains[5] = {10, 1, 100, 1, 1};
    item.WriteField(sizeof gains, kTfIntArray, 2, gains);  // as earlier versions wrote it
    item.WriteInt(5, 1);
    item.WriteInt(6, 1);
    item.WriteInt(7, 1);
    ASSERT_EQ(Source().Load(&item), 0);
    EXPECT_TRUE(Shown(veltrix_texts::kTextSensorNotInDatabase));
    EXPECT_TRUE(Shown(veltrix_texts::kTextNoCurrentOutput));
    ASSERT_EQ(Source().GetSensors().GetCount(), 1);
    QXSensor* s = Source().FindSensor(kQXAnalog, 0);
    EXPECT_EQ(s->key, 121);
    EXPECT_EQ(ToQXAnalogSensor(s)->gain, 10);
    EXPECT_EQ(Source().GetGain(2), 100);
    EXPECT_NE(Calls().find(u"SetGain 2 100;"), std::u16string::npos);
    EXPECT_TRUE(Source().SignalOutputEnabled());
    EXPECT_NE(Calls().find(u"EnableSignalOutput 10;"), std::u16string::npos);
}

TEST_F(ClassicPlacementTest, LoadedKeysStayUniqueWhenTheCounterLagsBehind) {
    // The counter says 100 and a sensor already holds 101: the keyless sensor after it gets 102.
    TaggedFile item;
    ASSERT_EQ(item.Create(0, false), 0);
    item.WriteLong(1, 100);
    for (int32_t channel : {0, 1}) {
        TaggedFile record;
        ASSERT_EQ(record.Create(0, true), 0);
        record.WriteLong(1001, kTemperature);
        record.WriteLong(1002, channel);
        // The second record is left without a key on purpose. Counting on from 100 would give it
        // 101, which the first sensor holds, so loading has to step past keys already in use.
        if (channel == 0) record.WriteLong(1004, 101);
        item.WriteRecord(1000, record);
    }
    ASSERT_EQ(Source().Load(&item), 0);
    ASSERT_EQ(Source().GetSensors().GetCount(), 2);
    EXPECT_EQ(Source().FindSensor(kQXAnalog, 0)->key, 101);
    EXPECT_EQ(Source().FindSensor(kQXAnalog, 1)->key, 102);
}

TEST_F(ClassicPlacementTest, RotaryCountersBecomeCounts) {
    const int key = 150;
    // Builds a registered two-column publisher with the given variable name under the key. The
    // conversion finds its three publishers by these names, so they must match exactly.
    auto make = [&](const char16_t* name) {
        auto* p = new DataPublisher();
        EXPECT_EQ(p->Register(), 0);
        ChannelSensorInfo info{};
        info.enabled = 1;
        info.sourceKey = key;
        info.dimensionCount = 2;
        CopyText(info.variableName, 32, name);
        p->SetDescription(&info);
        return p;
    };
    Publisher* first = make(u"firstChannelCounter");
    Publisher* second = make(u"secondChannelCounter");
    Publisher* counts = make(u"rotationCounts");
    for (uint32_t run : {1u, 2u}) {
        DataStore* a = nullptr;
        DataStore* b = nullptr;
        ASSERT_EQ(first->BeginDataSet(run, &a, nullptr), 0);
        ASSERT_EQ(second->BeginDataSet(run, &b, nullptr), 0);
        for (int i = 0; i < 3; ++i) {
            // The first counter gets times 0, 0.1 and 0.2 with counts 0, 1 and 2. The second gets
            // times 0.05 later and counts 0, 10 and 20. The offsets differ so that the result
            // shows which counter supplied what.
            SampleRecord s{2, {0.1 * i, double(i)}};
            a->AppendSample(&s);
            s.values[0] += 0.05;
            s.values[1] = 10.0 * i;
            b->AppendSample(&s);
        }
    }
    Source().ConvertRotaryCounters(key);
    EXPECT_EQ(dm_.FindPublisher(key, WString(u"firstChannelCounter")), nullptr);
    EXPECT_EQ(dm_.FindPublisher(key, WString(u"secondChannelCounter")), nullptr);
    ASSERT_EQ(counts->GetDataSetCount(), 2);
    DataStore* run2 = counts->FindDataSet(2);
    ASSERT_TRUE(run2);
    ASSERT_EQ(run2->GetSampleCount(), 3u);
    SampleRecord s{};
    run2->GetSample(2, &s);
    // For the last sample the time is the second counter's, 0.2 + 0.05 = 0.25, and the value is
    // the second count minus the first, 20 - 2 = 18. The two counter publishers are gone after the
    // conversion, leaving the counts.
    EXPECT_DOUBLE_EQ(s.values[0], 0.25);
    EXPECT_DOUBLE_EQ(s.values[1], 18.0);
    // Without the counts publisher nothing is touched.
    Source().ConvertRotaryCounters(key + 1);
}

TEST_F(ClassicPlacementTest, DataManagerFindsPlacedSensorsAndWalksTheIndex) {
    // This source is handed to the data manager instead of being kept in source_, and the test
    // does not delete it. The manager's lookups then have to reach the sensors placed in it.
    auto* owned = new SignalInterface();
    owned->SetSourceActive(true);
    dm_.SetDataSources(owned, nullptr, nullptr);
    owned->Connect(SignalInterface::kDorvix);
    QXSensor* placed = nullptr;
    ASSERT_EQ(owned->PlaceSensor(*owned->FindIndexEntry(kPhotogate), 3, &placed, 0), 0);
    EXPECT_EQ(dm_.FindQXSensor(kQXDigital, 3), placed);
    EXPECT_EQ(dm_.FindQXSensorById(placed->key), placed);
    EXPECT_EQ(dm_.FindQXSensor(kQXAnalog, 3), nullptr);
    EXPECT_EQ(dm_.SetDigitalOutput(1, 1, 1), -1);  // no plug-and-play source

    int n = 0;
    // The manager remembers its place in the index: false starts a walk, true continues it, and a
    // negative result ends it. Type 0 matches every entry, so the number of steps must equal the
    // index's count.
    for (int e = dm_.NextSensorIndexEntry(false, 0); e >= 0; e = dm_.NextSensorIndexEntry(true, 0)) ++n;
    EXPECT_EQ(n, index_.GetCount());
    const int motion = dm_.NextSensorIndexEntry(false, kQXTypeMotion);
    ASSERT_GE(motion, 0);
    EXPECT_EQ(index_.GetSensorType(motion), kQXTypeMotion);
    EXPECT_EQ(dm_.NextSensorIndexEntry(true, kQXTypeMotion), -1);
}

// ---- The boxes served by the devicesim program ----

namespace {

// devicesim as its own process: USB devices on the link's socket back end and classic boxes as SCSI
// targets on the SCSI socket back end; the source finds them through the platform's default back ends.
class ClassicSourceProcess : public ClassicSourceTest {
protected:
    // The base installs the in-process back ends, so they are taken out again and the platform's
    // defaults apply. The simulator gets its USB and SCSI folders inside the scratch folder, which
    // keeps parallel tests apart.
    void SetUp() override {
        ClassicSourceTest::SetUp();
        dev::SetUsbLinkBackend(nullptr);
        dev::SetScsiBackend(nullptr);
        testsupport::DevicesimOptions options = testsupport::DevicesimOptions::Stepped(dir_ / "usb");
        options.scsiFolder = dir_ / "scsi";
        std::string error;
        ASSERT_TRUE(sim_.Start(VX_DEVICESIM, options, &error)) << error;
    }
    void TearDown() override {
        // The simulator is stopped while the folders it serves still exist, before the shared
        // state is taken down.
        sim_.Stop();
        ClassicSourceTest::TearDown();
    }
    // A command, then a second round trip so that the loop that served it has also refreshed the ports.
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
        // The answer itself is not needed. What counts is that it arrives, which means the
        // simulator has gone round its loop once more.
        sim_.Send("status", &ok);
        ASSERT_TRUE(ok);
    }

    testsupport::DevicesimLauncher sim_;
};

}  // namespace

TEST_F(ClassicSourceProcess, DetectFindsTheSimulatorsBoxes) {
    EXPECT_FALSE(Source().Detect());
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kBrovix), 1);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kArdix), 1);

    Control("plug 2 product=0x101");
    EXPECT_TRUE(Source().Detect());
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kDorvix), 3);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kCorvix), 0);

    // The box is taken away between two detections with the same source. Dorvix must drop from 3
    // to 0, so each detection has to judge afresh and not add to earlier findings.
    Control("unplug 2");
    Control("scsi 1 0 3 QX-1180");
    EXPECT_TRUE(Source().Detect());
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kDorvix), 0);
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kCorvix), 3);

    // Another maker's device of the same name is no box.
    Control("scsi-remove 1 0 3");
    // The product text is the same as before and just the vendor differs, so this fails if
    // detection looks at the product alone. Corvix must also lose the 3 from the previous
    // detection.
    Control("scsi 0 1 2 QX-1180 vendor=OTHERCO");
    EXPECT_FALSE(Source().Detect());
    EXPECT_EQ(SignalInterface::GetPresence(SignalInterface::kCorvix), 0);
}
