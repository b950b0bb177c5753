// The plug-and-play manager: the offered lists, the rate limit, the experiment record and the
// full-screen file, and on devicesim processes the device scan, firmware questions, clocks and the
// Ostro's sensor files.
#include <fstream>

#include "VeltrixTexts.h"
#include "acquisition/link/PlindoDriver.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/PlindoTimer.h"
#include "base/TaggedFile.h"
#include "base/TimeStamp.h"
#include "plindo_manager_fixture.h"
#include "testsupport/FaultLoop.h"

using namespace plindomanagertest;

namespace {

// Sensor ids as SensorPlugged takes them and GetSensorId gives them back. The tests plug these
// three with only the sheets that SetUp copies in the store; tests that plug any other id copy its
// sheet first.
constexpr int kPlindoTemperature = 136;
constexpr int kForce = 124;
constexpr int kAccelerometer = 171;

// Null when nothing is stored under the key and also when what is stored there is not a
// PlindoSensor, so a null answer alone does not tell the two apart.
PlindoSensor* Stored(PlindoManager* m, int key) { return dynamic_cast<PlindoSensor*>(m->FindManager(key)); }

// Builds the expected message from the same text resource the manager uses, so a check follows a
// reworded text and still pins the four numbers and their order.
std::u16string Formatted(unsigned id, int a, int b, int c, int d) {
    WString text;
    text.FormatId(id, a, b, c, d);
    return text.ToU16();
}

}  // namespace

TEST_F(ManagerFixture, ListsOfferTheStoreSheetsTheTimersAndTheInstruments) {
    // The copy comes before MakeManager, so the sheet is there whenever this manager looks through
    // the store. The store then holds five sheets, the fixture's four and the adapter's.
    fs::copy_file(Staged("AnalogAdapter.sds"), dir_ / "datasheets" / "AnalogAdapter.sds");
    PlindoManager* m = MakeManager(false);
    // The lists come back as plain pointers that the caller owns, hence the unique_ptr around each
    // call.
    std::unique_ptr<SensorList> timers(m->ListSensors(6));
    ASSERT_EQ(timers->size(), 11u);
    EXPECT_EQ(timers->front().sensorType, 1);
    EXPECT_EQ(timers->front().iconNumber, 1000);
    EXPECT_EQ(timers->front().name.ToU16(), LoadResString(veltrix_texts::kTextTimerPicketFence).ToU16());
    EXPECT_EQ(timers->back().sensorType, 10);
    EXPECT_EQ(timers->back().iconNumber, 1009);
    std::unique_ptr<SensorList> adapter(m->ListSensors(7));
    // Three entries more than list 6 has, and the types 12, 13 and 14 stand at the front. All 14
    // carry kind 6, the kind a timer's setup record has too.
    ASSERT_EQ(adapter->size(), 14u);
    EXPECT_EQ((*adapter)[0].sensorType, 12);
    EXPECT_EQ((*adapter)[1].sensorType, 13);
    EXPECT_EQ((*adapter)[2].sensorType, 14);
    for (const SensorListEntry& e : *adapter) EXPECT_EQ(e.kind, 6);
    // A list number with nothing to offer still gives a list object: the test dereferences it
    // without a null check.
    EXPECT_TRUE(std::unique_ptr<SensorList>(m->ListSensors(3))->empty());
    std::unique_ptr<SensorList> sensors(m->ListSensors(4));
    EXPECT_EQ(sensors->size(), 4u);  // the adapter is never offered
    for (const SensorListEntry& e : *sensors) EXPECT_NE(e.sensorType, 221);
    std::unique_ptr<SensorList> all(m->ListSensors(0));
    // List 0 joins the others: four sheets without the adapter, eleven timers and three
    // instruments make 18, with an instrument at the very end.
    EXPECT_EQ(all->size(), 4u + 11u + 3u);
    EXPECT_EQ(all->back().sensorType, 3);
    EXPECT_EQ(all->back().iconNumber, 3001);
}

TEST_F(ManagerFixture, RemovingEverythingStartsTheKeysAgain) {
    PlindoManager* m = MakeManager(false);
    ASSERT_NE(m->SensorPlugged(kForce), nullptr);
    // The plugged sensor took key 1000, so the next is 1001. The call itself uses that key up, as
    // the pair of calls after the removal shows by giving 1000 and then 1001.
    EXPECT_EQ(m->NextManagerKey(), 1001);
    m->RemoveAllSensors();
    EXPECT_EQ(m->StoredSensorCount(), 0);
    EXPECT_EQ(m->NextManagerKey(), 1000);
    EXPECT_EQ(m->NextManagerKey(), 1001);
    EXPECT_FALSE(m->KeepsUnplugged());
}

TEST_F(ManagerFixture, TheRateLimitTakesEverySensorToTheSlowestLimit) {
    PlindoManager* m = MakeManager(false);
    PlindoSensor* force = m->SensorPlugged(kForce);          // at most 1000 Hz
    PlindoSensor* accel = m->SensorPlugged(kAccelerometer);  // at most 500 Hz
    ASSERT_TRUE(force && accel);
    force->SetPort(0);  // ready, as if on a device
    accel->SetPort(1);
    // The rate goes in and comes back through the same pointer. Asked for 1000 Hz, the force
    // sensor could follow but the accelerometer stops at 500, so 500 comes back and both sensors
    // get the period 1 / 500 = 0.002 s, the faster one included.
    double rate = 1000.0;
    EXPECT_EQ(m->LimitSampleRate(&rate), 0);
    EXPECT_EQ(rate, 500.0);
    EXPECT_DOUBLE_EQ(force->GetSamplePeriod(), 0.002);
    EXPECT_DOUBLE_EQ(accel->GetSamplePeriod(), 0.002);
    EXPECT_EQ(m->GetSampleRate(), 500.0);
    force->SetSamplePeriod(0.1);
    accel->SetSamplePeriod(0.1);
    EXPECT_EQ(m->GetSampleRate(), 10.0);
    // A period of 0.1 s read as 10 Hz above, but 2 s reads as 0.0 and not as 0.5, so a caller
    // cannot get the period of slow sampling back by inverting this rate.
    force->SetSamplePeriod(2.0);
    accel->SetSamplePeriod(2.0);
    EXPECT_EQ(m->GetSampleRate(), 0.0);
}

TEST_F(ManagerFixture, SaveThenLoadGivesBackTheSensorsWithoutTheAdapters) {
    for (const char* s : {"AnalogAdapter.sds", "DigitalAdapter.sds", "Photogate.sds"})
        fs::copy_file(Staged(s), dir_ / "datasheets" / s);
    PlindoManager* m = MakeManager(false);
    PlindoSensor* force = m->SensorPlugged(kForce);
    PlindoSensor* temperature = m->SensorPlugged(kPlindoTemperature);
    ASSERT_TRUE(force && temperature);
    // The three ids whose sheets were copied above. They are stored like any sensor now, but Save
    // must leave them out, which the id list read from the file checks.
    ASSERT_NE(m->SensorPlugged(221), nullptr);
    ASSERT_NE(m->SensorPlugged(1128), nullptr);
    ASSERT_NE(m->SensorPlugged(1129), nullptr);
    force->SetSamplePeriod(0.05);
    temperature->SetSamplePeriod(2.0);
    // The flag is turned to the opposite of what the sheet gave, so a Load that dropped it and
    // fell back on the sheet would be caught.
    const bool forceZero = !force->GetZeroAtStart();
    force->SetZeroAtStart(forceZero);
    MeasurementDefinition* newtons = force->FindMeasurement(1);
    ASSERT_NE(newtons, nullptr);
    ASSERT_EQ(newtons->conversion, 7);
    // Four different values, so that a constant lost or put in another's place would show after
    // the load.
    newtons->constants[0] = 1.5, newtons->constants[1] = 2.5, newtons->constants[2] = 3.5, newtons->constants[3] = 4.5;
    const int nextKey = m->GetNextKey();

    const WString path((dir_ / "manager.rec").u16string().c_str());
    {
        TaggedFile record;
        ASSERT_EQ(record.Open(path, true), 0);
        ASSERT_EQ(m->Save(&record), 0);
        ASSERT_EQ(record.Close(), 0);
    }
    // RemoveAllSensors on the next line clears this flag again, so finding it set after the Load
    // further down is the work of Load and not a leftover from here.
    EXPECT_TRUE(m->KeepsUnplugged());
    m->RemoveAllSensors();
    TaggedFile record;
    ASSERT_EQ(record.Open(path, false), 0);
    // Only the two ordinary sensors were written.
    std::vector<int> ids;
    // ReadRecord counts the records of one tag from 1, and any result but 0 ends the loop. Each
    // child it hands out belongs to the caller and is deleted here.
    for (int k = 1;; ++k) {
        TaggedFile* child = nullptr;
        if (record.ReadRecord(1, &child, k) != 0) break;
        int32_t id = 0;
        child->ReadLong(1000, &id);
        ids.push_back(id);
        delete child;
    }
    // The loop can only end on a read past the last record, and that failure stays on the file. It
    // is cleared so that Load does not start on a file already in error.
    record.SetError(0);
    EXPECT_EQ(ids, (std::vector<int>{kForce, kPlindoTemperature}));

    ASSERT_EQ(m->Load(&record), 0);
    EXPECT_TRUE(m->KeepsUnplugged());
    // The key counter travels in the record too, so it comes back as it stood before the save and
    // is not worked out anew from the two sensors that were written.
    EXPECT_EQ(m->GetNextKey(), nextKey);
    PlindoSensor* f = Stored(m, 1000);
    PlindoSensor* t = Stored(m, 1001);
    ASSERT_TRUE(f && t);
    EXPECT_EQ(f->GetSensorId(), kForce);
    EXPECT_EQ(t->GetSensorId(), kPlindoTemperature);
    // A loaded sensor sits on no port until a device brings it, so both read -1 whatever they had
    // before.
    EXPECT_EQ(f->GetPort(), -1);
    EXPECT_EQ(t->GetPort(), -1);
    EXPECT_DOUBLE_EQ(f->GetSamplePeriod(), 0.05);
    EXPECT_DOUBLE_EQ(t->GetSamplePeriod(), 2.0);
    EXPECT_EQ(f->GetZeroAtStart(), forceZero);
    MeasurementDefinition* n = f->FindMeasurement(1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->constants[0], 1.5);
    EXPECT_EQ(n->constants[3], 4.5);
    EXPECT_EQ(m->StoredSensorCount(), 2);
}

TEST_F(ManagerFixture, ASheetOnlyTheRecordCarriesJoinsTheStoreAndAnOversizedClaimIsRefused) {
    PlindoManager* m = MakeManager(false);
    ASSERT_NE(m->SensorPlugged(kForce), nullptr);
    const WString path((dir_ / "manager.rec").u16string().c_str());
    {
        TaggedFile record;
        ASSERT_EQ(record.Open(path, true), 0);
        ASSERT_EQ(m->Save(&record), 0);
        ASSERT_EQ(record.Close(), 0);
    }
    m->RemoveAllSensors();
    // With the sheet gone from the folder, the copy inside the record is the only one left to
    // build the sensor from.
    fs::remove(dir_ / "datasheets" / "Force.sds");
    // A fresh manager scans a store without the force sensor.
    m = MakeManager(false);
    {
        TaggedFile record;
        ASSERT_EQ(record.Open(path, false), 0);
        ASSERT_EQ(m->Load(&record), 0);
    }
    EXPECT_NE(Stored(m, 1000), nullptr);
    // The sheet comes back under a name made from the sensor id, 124, and not under its former
    // name Force.sds.
    EXPECT_TRUE(fs::exists(dir_ / "datasheets" / "Sensor124.sds"));

    // A sensor whose sheet claims more than the largest sheet is refused.
    const WString bad((dir_ / "bad.rec").u16string().c_str());
    {
        TaggedFile record;
        ASSERT_EQ(record.Open(bad, true), 0);
        TaggedFile sensor;
        ASSERT_EQ(sensor.Create(0, true), 0);
        // Tag 1000 holds the sensor id and tag 1002 the key it should be stored under. That key is
        // 1005, the one looked up at the end; the tag 1005 further down is a different thing and
        // holds the sheet's bytes.
        sensor.WriteLong(1000, 4321);
        sensor.WriteDouble(1001, 1.0);
        sensor.WriteLong(1002, 1005);
        // The block really is 9000 bytes long, matching the length stated under tag 1004, so the
        // refusal is for the size and not for a length that disagrees with the data.
        std::vector<uint8_t> block(9000, 0x55);
        sensor.WriteLong(1004, 9000);
        sensor.WriteBlock(1005, 9000, block.data());
        record.WriteRecord(1, sensor);
        ASSERT_EQ(record.Close(), 0);
    }
    TaggedFile record;
    ASSERT_EQ(record.Open(bad, false), 0);
    // Unlike sensors over the count limit, which Load skips while still returning 0, an oversized
    // sheet makes the whole call fail with -1, and no sensor appears under the record's key.
    EXPECT_EQ(m->Load(&record), -1);
    EXPECT_EQ(Stored(m, 1005), nullptr);
}

TEST_F(ManagerFixture, LoadKeepsItsLimitAndReportsWhatItLeavesOut) {
    PlindoManager* m = MakeManager(false);
    const WString path((dir_ / "many.rec").u16string().c_str());
    {
        TaggedFile record;
        ASSERT_EQ(record.Open(path, true), 0);
        // The same sensor id 161 times under the keys 1000 to 1160. Its sheet is in the store, so
        // the records need not carry one.
        for (int i = 0; i < 161; ++i) {
            TaggedFile sensor;
            ASSERT_EQ(sensor.Create(0, true), 0);
            sensor.WriteLong(1000, kPlindoTemperature);
            sensor.WriteDouble(1001, 1.0);
            sensor.WriteLong(1002, 1000 + i);
            record.WriteRecord(1, sensor);
        }
        // Tag 2 is the next key, one past the last key used, 1000 + 160.
        record.WriteLong(2, 1161);
        ASSERT_EQ(record.Close(), 0);
    }
    TaggedFile record;
    ASSERT_EQ(record.Open(path, false), 0);
    ASSERT_EQ(m->Load(&record), 0);
    // 159 stored and 2 skipped account for all 161 records. The load still counts as a success,
    // the user gets one message naming the number and not one per sensor, and the next key stays
    // 1161 although fewer sensors are stored.
    EXPECT_EQ(m->StoredSensorCount(), 159);
    EXPECT_EQ(m->GetLastLoadSkipped(), 2);
    WString text;
    text.FormatId(veltrix_texts::kTextPlindoItemsNotLoaded, 2);
    EXPECT_EQ(ui_.Count(text.ToU16()), 1);
    EXPECT_EQ(m->GetNextKey(), 1161);
}

TEST_F(ManagerFixture, AFullScreenFileCreatesItsSensorsUnderTheFirstKeys) {
    PlindoManager* m = MakeManager(false);
    const WString path((dir_ / "deck.rec").u16string().c_str());
    {
        TaggedFile record;
        ASSERT_EQ(record.Open(path, true), 0);
        record.WriteText(1, u"ZARVO Snap Deck!");  // either spelling of the signature
        // The layout differs from an experiment record: sensors lie under tag 1000 with their id
        // at 1001, where an experiment record has them under tag 1 with the id at 1000. No key is
        // written, so the manager deals keys out in file order from 1000.
        for (int id : {kForce, kPlindoTemperature, kAccelerometer}) {
            TaggedFile sensor;
            ASSERT_EQ(sensor.Create(0, true), 0);
            sensor.WriteLong(1001, id);
            record.WriteRecord(1000, sensor);
        }
        record.WriteLong(2, 5000);  // not read from such a file
        ASSERT_EQ(record.Close(), 0);
    }
    m->RemoveAllSensors();
    TaggedFile record;
    ASSERT_EQ(record.Open(path, false), 0);
    ASSERT_EQ(m->Load(&record), 0);
    ASSERT_TRUE(Stored(m, 1000) && Stored(m, 1001) && Stored(m, 1002));
    EXPECT_EQ(Stored(m, 1000)->GetSensorId(), kForce);
    EXPECT_EQ(Stored(m, 1002)->GetSensorId(), kAccelerometer);
    // Three sensors took 1000 to 1002, which leaves 1003. Had tag 2 been honoured, this would be
    // 5000.
    EXPECT_EQ(m->GetNextKey(), 1003);
    EXPECT_TRUE(m->KeepsUnplugged());

    // Another spelling is not a full-screen file: it names no sensors.
    m->RemoveAllSensors();
    const WString other((dir_ / "other.rec").u16string().c_str());
    {
        TaggedFile written;
        ASSERT_EQ(written.Open(other, true), 0);
        // The same words all in lower case, so the signature check is not a plain case-blind
        // comparison. The result of Load is left unchecked below; only the absence of a sensor is
        // pinned.
        written.WriteText(1, u"zarvo snap deck!");
        TaggedFile sensor;
        ASSERT_EQ(sensor.Create(0, true), 0);
        sensor.WriteLong(1001, kForce);
        written.WriteRecord(1000, sensor);
        ASSERT_EQ(written.Close(), 0);
    }
    TaggedFile read;
    ASSERT_EQ(read.Open(other, false), 0);
    m->Load(&read);
    EXPECT_EQ(Stored(m, 1000), nullptr);
}

TEST_F(ManagerFixture, SetupRecordsNameTheCalibrationsAndEditsComeBack) {
    PlindoManager* m = MakeManager(false);
    PlindoSensor* force = m->SensorPlugged(kForce);
    ASSERT_NE(force, nullptr);
    std::unique_ptr<SensorSetupRecord> r(m->CreateSensorSetup(force->GetId()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 4);
    // A measurement index packs the sensor's key into the upper 16 bits and the measurement's
    // number within the sensor into the lower 16. For key 1000 this is 65536000, and the raw
    // measurement, number 0, has the same value.
    EXPECT_EQ(r->measurementIndex, force->GetId() * 65536);
    ASSERT_EQ(r->calibrations.size(), 1u);
    const SensorCalibrationDef& c = r->calibrations[0];
    EXPECT_EQ(c.calibrationId, 1);
    EXPECT_EQ(c.displayName.ToU16(), u"Force (N)");
    EXPECT_EQ(c.rawMeasurementId, force->GetId() * 65536 + 0);
    EXPECT_EQ(c.rawUnits.ToU16(), u"V");
    // Readings 0.5 and 1.5 at references 2 and 12: the two-point line maps c0 → c1 and c2 → c3.
    r->calibrations[0].points = {{.raw = 0.5, .value = 2.0}, {.raw = 1.5, .value = 12.0}};
    // Despite its name this call takes all kinds of edits from a setup record back into the
    // manager. The second argument tells which part changed: in these tests 6 goes with
    // calibration points, 1 with the period, 5 with a timer's constants and 7 with a choice.
    m->SampleRateChanged(r.get(), 6);
    const MeasurementDefinition* n = force->FindMeasurement(1);
    EXPECT_EQ(n->constants[0], 0.5);
    EXPECT_EQ(n->constants[1], 2.0);
    EXPECT_EQ(n->constants[2], 1.5);
    EXPECT_EQ(n->constants[3], 12.0);
    // A new record is made for the check, so the points are read back from the sensor and not from
    // the record that was just edited.
    std::unique_ptr<SensorSetupRecord> read(m->CreateSensorSetup(force->GetId()));
    EXPECT_EQ(read->calibrations[0].points[1].raw, 1.5);
    EXPECT_EQ(read->calibrations[0].points[1].value, 12.0);
    EXPECT_TRUE(m->KeepsUnplugged());
    r->period = 120.0;
    m->SampleRateChanged(r.get(), 1);
    std::unique_ptr<SensorSetupRecord> again(m->CreateSensorSetup(force->GetId()));
    // The period reads 120.0 as it was set while the unit comes back as 2, so the unit goes along
    // with the value and does not rescale it.
    EXPECT_EQ(again->period, 120.0);
    EXPECT_EQ(again->periodUnit, 2);
    SensorSetupRecordList list;
    m->CollectCalibratableSensors(&list);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(m->HasSensors());
}

TEST_F(ManagerFixture, PicturesHoldWhatBelongsToNoDeviceOnlyWhileConnected) {
    PlindoManager* m = MakeManager(false);
    ASSERT_NE(m->SensorPlugged(kForce), nullptr);
    SetupPictureList off;
    // A sensor is stored, yet the list stays empty because the source is not connected.
    m->BuildSetupPicture(&off);
    EXPECT_TRUE(off.empty());
    // The data manager is told first and the manager connects after, the same order
    // MakeManager(true) uses.
    dm_.SetSourceConnected(m, true);
    m->Connect(0);  // clears the sensors
    ASSERT_NE(m->SensorPlugged(kForce), nullptr);
    SetupPictureList on;
    m->BuildSetupPicture(&on);
    ASSERT_EQ(on.size(), 1u);
    ASSERT_EQ(on[0]->items.size(), 1u);
    EXPECT_EQ(on[0]->items[0].kind, 4);
    // Connect cleared the earlier sensor and started the keys again, so the one plugged afterwards
    // has key 1000 and not 1001. It is also the only item: nothing of the first sensor is left.
    EXPECT_EQ(on[0]->items[0].sourceKey, 1000);
}

// ---- On devicesim ----

TEST_F(ManagerFixture, AnOldCordvaneIsUpgradedAtOnceANewerOneIsNot) {
    StartSimulator();
    std::vector<int> upgraded;
    // Set before MakeManager, which hands services_ to the new manager. The hook only notes the
    // device index, so no device is really upgraded and both stay on the bus.
    services_.upgradeFirmware = [&](int index) { upgraded.push_back(index); };
    PlindoManager* m = MakeManager(true);
    Control("plug 0 product=2 version=1.7:F");
    Control("plug 1 product=2 version=1.8:F");
    Service();
    EXPECT_EQ(upgraded, (std::vector<int>{0}));
    EXPECT_EQ(m->InterfaceCount(), 2);
    // A Cordvane loader (letter B) is upgraded too.
    Control("plug 2 product=2 version=2.1:B");
    Service();
    // Device 0 still runs 1.7 in this second scan but is not sent for upgrade again; only the new
    // device is added to the list.
    EXPECT_EQ(upgraded, (std::vector<int>{0, 2}));
}

// Without sensors the notice comes once. A device pulled and plugged in again between two scans is another
// device to the link (the interface's handle reaches nothing): the interface goes and the next scan makes
// one for the device there now.
TEST_F(ManagerFixture, WithoutSensorsTheNoticeComesOnceAndAQuickReplugIsANewDevice) {
    // Plugging and unplugging here reach the manager only through Service, which moves the clock
    // by one scan interval and polls once. Each call is therefore exactly one scan, and the counts
    // below depend on that.
    StartSimulator();
    PlindoManager* m = MakeManager(true);
    Control("plug 0 product=5");
    Control("sensor 0 0 present=0");
    Control("sensor 0 1 present=0");
    Service();
    Service();
    ASSERT_EQ(m->InterfaceCount(), 1);
    // Two scans have run with both channels empty, and the notice has been shown once.
    EXPECT_EQ(ui_.Count(LoadResString(veltrix_texts::kTextNoSensorFound).ToU16()), 1);
    Control("unplug 0");
    Control("plug 0 product=5");
    Control("sensor 0 0 present=0");
    Control("sensor 0 1 image=" + Staged("Temperature.sds") + " size=2 values=ramp:100");
    // The first scan finds the handle dead, the next one the device arrived, with its sensor.
    Service();
    EXPECT_EQ(m->InterfaceCount(), 0);
    Service();
    ASSERT_EQ(m->InterfaceCount(), 1);
    EXPECT_NE(m->InterfaceAt(0)->Driver().GetHandle(), kInvalidLinkHandle);
    EXPECT_FALSE(m->InterfaceAt(0)->IsDeviceGone());
    // The sensor given with the second plug got the first key and is ready, since it sits on a
    // live device, unlike a sensor that was only loaded from a record.
    ASSERT_NE(m->FindManager(1000), nullptr);
    EXPECT_TRUE(m->FindManager(1000)->IsReady());
    // Unplugged for a whole scan: gone.
    Control("unplug 0");
    Service();
    EXPECT_EQ(m->InterfaceCount(), 0);
}

TEST_F(ManagerFixture, APortletBehindItsImageIsOfferedTheUpgrade) {
    StartSimulator();
    // The version is packed with the major number in the upper 16 bits and the minor in the lower,
    // so 0x20003 is 2.3, newer than the device's 2.0. Every other image name gets 0.
    services_.imageVersion = [](const WString&, const char16_t* name) {
        return std::u16string_view(name) == u"Portlet2.hex" ? 0x20003 : 0;
    };
    PlindoManager* m = MakeManager(true);
    // The answer is queued before the scan, because the question is asked and answered inside
    // Service.
    ui_.answers = {2};
    Control("plug 0 product=256 version=2.0:F");
    Service();
    EXPECT_EQ(m->InterfaceCount(), 0);  // a Portlet never gets an interface
    // The device's version comes first and the image's second: 2, 0 and then 2, 3.
    EXPECT_EQ(ui_.Count(Formatted(veltrix_texts::kTextPortletOutdated, 2, 0, 2, 3)), 1);
    // Versions read as the device states them: two decimals.
    bool twoDecimals = false;
    // Both numbers must stand in the same message; one in each of two messages would not pass.
    for (const auto& t : ui_.texts)
        twoDecimals = twoDecimals ||
                      (t.text.find(u"2.00") != std::u16string::npos && t.text.find(u"2.03") != std::u16string::npos);
    EXPECT_TRUE(twoDecimals);
}

// The parameter is the Unix time in milliseconds that the manual clock starts from.
class ClockCase : public ManagerFixture, public ::testing::WithParamInterface<int64_t> {};

// Both devices read the same second at the same frame; under daylight saving the device shows local
// wall-clock time.
TEST_P(ClockCase, TwoClockedDevicesGetTheSameSecond) {
    clock_.SetUnixMillis(GetParam());
    StartSimulator();
    PlindoManager* m = MakeManager(true);
    Control("plug 0 product=3");
    Control("plug 1 product=3");
    Service();  // adds both
    ASSERT_EQ(m->InterfaceCount(), 2);
    // Taken after Service, which moves the clock itself. The manual clock stands still unless
    // something advances it, so an equal reading after Poll shows that setting the clocks did not
    // wait on it.
    const int64_t before = clock_.UnixMillis();
    m->Poll();  // sets the clocks, without waiting for a whole second
    EXPECT_EQ(clock_.UnixMillis(), before);
    // The devices read the second that begins half a second to a second and a half ahead.
    const int64_t second = (before + 500) / 1000 + 1;
    int since2000 = 0;
    ASSERT_TRUE(TimeToSecondsSince2000(std::time_t(second), since2000));
    // Whether daylight saving applies is asked of the machine's own time zone, so the expected
    // value fits wherever the test runs; the 3600 is added only where that zone has summer time at
    // this moment.
    const bool dst = platform::ToLocalTime(second * 1000).isDst > 0;
    const uint32_t expected = uint32_t(since2000 + (dst ? 3600 : 0));
    uint32_t t0 = 0, t1 = 0;
    ASSERT_TRUE(m->InterfaceAt(0)->Driver().GetClock(&t0));
    ASSERT_TRUE(m->InterfaceAt(1)->Driver().GetClock(&t1));
    EXPECT_EQ(t0, expected);
    EXPECT_EQ(t1, expected);
    // Both were set for one frame.
    const std::string status = ControlAnswer("status");
    // The first and the last mention are compared, and they must be two different places, or one
    // device's line would be checked against itself. The 12 below is the length of the searched
    // words with the trailing space.
    const size_t a = status.find("clock frame "), b = status.rfind("clock frame ");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(a, b);
    EXPECT_EQ(std::stoi(status.substr(a + 12)), std::stoi(status.substr(b + 12))) << status;
}
// One date in summer and one in winter, so a zone with daylight saving goes through both the
// shifted and the unshifted case.
INSTANTIATE_TEST_SUITE_P(JulyAndJanuary, ClockCase,
                         ::testing::Values(int64_t(1593561600250) /* July, summer time */,
                                           int64_t(1579046400700) /* January */));

TEST_F(ManagerFixture, AnOstroGetsTheSensorFilesButNotTheStoresOwn) {
    // All four are copies of one sheet, so only the name can decide. Sensor followed by digits is
    // the form the manager gives sheets it adds from a record, such as Sensor124.sds; those stay
    // behind in any letter case, while a name without digits after Sensor is copied.
    for (const char* name : {"Sensor5.sds", "SENSOR12.sds", "Sensor.sds", "Sensorx.sds"})
        fs::copy_file(Staged("Force.sds"), dir_ / "datasheets" / name);
    StartSimulator();
    PlindoManager* m = MakeManager(false);
    Control("plug 0 product=6");
    Control("file 0 \\\\__flash\\datasheets\\old.sds");
    // The interface is made directly, without a connected manager or a scan, so nothing but the
    // call below copies files to the device.
    PlindoInterface* device = m->AddInterface(0, kInvalidLinkHandle, 6);
    ASSERT_NE(device, nullptr);
    // Null means there are no saved settings to write back; only the sheets are copied.
    device->CopySensorFilesToDevice(nullptr);
    auto exists = [&](const char16_t* name) {
        std::u16string path = u"\\\\__flash\\datasheets\\";
        path += name;
        // FileOpen gives 0 when the file cannot be opened, which serves as the test for presence.
        // A handle that was opened must be closed again.
        const uint16_t h = device->Driver().FileOpen(path.c_str(), 0, 0, false);
        if (h) device->Driver().FileClose(h);
        return h != 0;
    };
    EXPECT_TRUE(exists(u"Sensor.sds"));
    EXPECT_TRUE(exists(u"Sensorx.sds"));
    EXPECT_TRUE(exists(u"Force.sds"));
    EXPECT_FALSE(exists(u"Sensor5.sds"));
    EXPECT_FALSE(exists(u"SENSOR12.sds"));
    EXPECT_FALSE(exists(u"old.sds"));  // the folder was emptied first
    EXPECT_EQ(ui_.depth, 0);           // the progress ended
}

TEST_F(ManagerFixture, TimersAndInstrumentsKeepTheirRecords) {
    fs::copy_file(Staged("AnalogAdapter.sds"), dir_ / "datasheets" / "AnalogAdapter.sds");
    PlindoManager* m = MakeManager(false);
    ASSERT_NE(m->SensorPlugged(221), nullptr);
    SetupPictureItem instrument;
    instrument.kind = 5;
    // For an instrument 0 is not a failure: the balance is there afterwards. A timer, added below,
    // returns its key instead, which is never 0 here.
    EXPECT_EQ(m->AddSensor(1, &instrument), 0);  // a balance
    EXPECT_EQ(m->Balances().size(), 1u);
    EXPECT_FALSE(m->HasSensors());  // neither the adapter nor the balance counts
    SetupPictureItem timerItem;
    timerItem.kind = 6;
    const int timerKey = m->AddSensor(4, &timerItem);
    ASSERT_NE(timerKey, 0);
    EXPECT_TRUE(m->HasSensors());
    std::unique_ptr<SensorSetupRecord> r(m->CreateSensorSetup(timerKey));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 6);
    EXPECT_EQ(r->setupType, 4);
    ASSERT_EQ(r->constants.size(), 1u);  // the drop height
    // The drop height is changed so the value found after the load can only come from the record,
    // not from the timer's default.
    r->constants[0].value = 0.75;
    m->SampleRateChanged(r.get(), 5);
    EXPECT_EQ(m->AddSensor(3, &instrument), 0);  // a Spectronic 20D+

    const WString path((dir_ / "timers.rec").u16string().c_str());
    {
        TaggedFile record;
        ASSERT_EQ(record.Open(path, true), 0);
        ASSERT_EQ(m->Save(&record), 0);
        // A spectrophotometer record of an older writer, without its model.
        TaggedFile old;
        ASSERT_EQ(old.Create(0, true), 0);
        // Appended after Save has written its own records but before Close, so it is read after
        // the Spectronic and becomes the second spectrophotometer. Tag 4000 holds its key, 1500,
        // and nothing else is written.
        old.WriteLong(4000, 1500);
        record.WriteRecord(5, old);
        ASSERT_EQ(record.Close(), 0);
    }
    m->RemoveAllSensors();
    TaggedFile record;
    ASSERT_EQ(record.Open(path, false), 0);
    ASSERT_EQ(m->Load(&record), 0);
    ASSERT_EQ(m->Timers().size(), 1u);
    EXPECT_EQ(m->Timers()[0]->GetId(), timerKey);
    std::unique_ptr<SensorSetupRecord> back(m->CreateSensorSetup(timerKey));
    ASSERT_EQ(back->constants.size(), 1u);
    EXPECT_EQ(back->constants[0].value, 0.75);
    EXPECT_EQ(m->Balances().size(), 1u);
    ASSERT_EQ(m->Spectrophotometers().size(), 2u);
    std::unique_ptr<SensorSetupRecord> plus(m->CreateSensorSetup(m->Spectrophotometers()[1]->GetId()));
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(plus->kind, 5);
    EXPECT_EQ(plus->period, 0.5);
    EXPECT_EQ(m->Spectrophotometers()[1]->GetId(), 1500);
    ASSERT_EQ(plus->choices.size(), 1u);  // model 1: the sampling mode is offered
    plus->choices[0].selected = 0;
    m->SampleRateChanged(plus.get(), 7);
    std::unique_ptr<SensorSetupRecord> changed(m->CreateSensorSetup(1500));
    EXPECT_EQ(changed->choices[0].selected, 0);
}

// A user-defined timer's learned sequence and the inputs it needs come back from the experiment
// record, and saving what was read gives the same bytes. Every failed save of the record keeps the
// previous file.
TEST_F(ManagerFixture, ALearnedTimerSequenceComesBackAndSavesTheSame) {
    // This folder is also given to the fault loop below as one of the folders it works with, and
    // it must stay in place until the loop ends.
    platform_test::ScopedTempFolder temp(dir_ / "tmp");
    PlindoManager* m = MakeManager(false);
    auto* timer = dynamic_cast<PlindoTimer*>(m->AddTimer(9, nullptr, -1, 0, 0));
    ASSERT_NE(timer, nullptr);
    const int key = timer->GetId();
    TimingPattern learned;
    // Three steps with the states 1, 0, 1 on the inputs 0, 1, 1. Neither column is constant and
    // the two differ, so swapped or dropped fields would show.
    for (const auto& [state, input] : {std::pair{1, 0}, {0, 1}, {1, 1}}) {
        TimingStep step;
        step.state = state;
        step.relation = TimingStep::kGivenInput;
        step.inputIndex = input;
        learned.push_back(step);
    }
    timer->SetLearnedSequence(learned);
    timer->SetInputsRequired(2);
    // A failed Save discards the half-written file so it cannot replace the one already there, and
    // a failed Close counts as a failed save too, since the file is only finished then.
    const auto saveTo = [&](const fs::path& file) {
        TaggedFile record;
        if (record.Open(WString(file.u16string().c_str()), true) != 0) return false;
        if (m->Save(&record) != 0) {
            record.Discard();
            return false;
        }
        return record.Close() == 0;
    };
    ASSERT_TRUE(saveTo(dir_ / "first.rec"));
    m->RemoveAllSensors();
    // The timers are deleted by a call of their own, so the one found after the load must come
    // from the file.
    m->DeleteAllTimers();
    ASSERT_TRUE(m->Timers().empty());

    TaggedFile record;
    ASSERT_EQ(record.Open(WString((dir_ / "first.rec").u16string().c_str()), false), 0);
    ASSERT_EQ(m->Load(&record), 0);
    ASSERT_EQ(m->Timers().size(), 1u);
    auto* back = dynamic_cast<PlindoTimer*>(m->Timers()[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetId(), key);
    EXPECT_EQ(back->InputsRequired(), 2);
    ASSERT_EQ(back->PatternA().size(), learned.size());
    for (size_t i = 0; i < learned.size(); ++i) {
        EXPECT_EQ(back->PatternA()[i].state, learned[i].state) << i;
        EXPECT_EQ(back->PatternA()[i].inputIndex, learned[i].inputIndex) << i;
        EXPECT_EQ(back->PatternA()[i].relation, TimingStep::kGivenInput) << i;
    }
    ASSERT_TRUE(saveTo(dir_ / "second.rec"));
    // Saving what was just loaded must give the same bytes, which also catches a field that is
    // read but not written back, or written in another order.
    EXPECT_EQ(platform_test::BytesOrAbsent(dir_ / "second.rec"), platform_test::BytesOrAbsent(dir_ / "first.rec"));

    // Each round saves over first.rec, which already holds a good record, so a failed save has
    // something to lose. The manager still holds the loaded timer, and the final save has to
    // succeed.
    auto loop = platform_test::RunFaultLoop(dir_ / "first.rec", {dir_, dir_ / "tmp"},
                                            [&] { return saveTo(dir_ / "first.rec"); });
    EXPECT_TRUE(loop.finalSaveOk);
}

TEST_F(ManagerFixture, TheOstrosSettingsAreKeptAcrossTheUpgradeAndWrittenBack) {
    StartSimulator();
    const fs::path image = dir_ / "settings.bin";
    std::string bytes(3000, '\0');
    // The pattern runs through all 256 byte values before it repeats, for example 37 * 7 = 259
    // gives 3. It contains zero bytes, so a copy that treated the settings as text would stop
    // short.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    // The stream is a temporary that closes at the end of this statement, so the whole image is on
    // disk before the simulator is told to read it.
    std::ofstream(image, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    PlindoManager* m = MakeManager(false);
    Control("plug 0 product=6");
    Control("file 0 \\settings\\OstroSettings image=" + image.string());
    PlindoInterface* device = m->AddInterface(0, kInvalidLinkHandle, 6);
    ASSERT_NE(device, nullptr);
    m->SaveDataloggerSettings(device);
    ASSERT_NE(m->GetSavedSettings(), nullptr);
    PlindoDriver& driver = device->Driver();
    // Removed from the device so that what is read back below can only come from the copy the
    // manager kept.
    ASSERT_TRUE(driver.FileDelete(u"\\settings\\OstroSettings"));
    device->CopySensorFilesToDevice(m->GetSavedSettings());
    const uint16_t h = driver.FileOpen(u"\\settings\\OstroSettings", 0, 0, false);
    ASSERT_NE(h, 0);
    // The buffer is larger than the 3000 bytes expected, so surplus bytes would be read as well
    // and fail the comparison once the text is cut to the count.
    std::string back(4096, '\0');
    uint32_t count = 0;
    EXPECT_TRUE(driver.FileRead(h, back.data(), uint32_t(back.size()), &count));
    driver.FileClose(h);
    back.resize(count);
    EXPECT_EQ(back, bytes);
}
