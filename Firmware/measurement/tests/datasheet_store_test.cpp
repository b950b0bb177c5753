// The datasheet store filled from an installation made of the staged sheets, its index with and without
// the language file, translating sheets, writing sheets, the classic database read from the store, and the
// exchange of sheets with a plugged-in sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fake_sensor_link.h"
#include "fw/graphics/canvas.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/host.h"
#include "fw/platform/port_links.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/startup.h"
#include "platform/file.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Exercises the datasheet store on disks created for each test, with a temporary folder posing as
// the PC installation and a fake host answering for the sensors. InstallDataSheetsFromPc copies
// the sheets over, RebuildDataSheetIndex then reads their ids and names in the current language,
// and sheets are loaded by id. Changing the language or the language file does not show in the
// index until it is rebuilt. The transfer tests put the bytes of a sheet into a channel of the
// fake host, run TransferSensorDataSheet and then compare the sensor object, the store and the
// channel. Disks, language, index and host are global, so SetUp and TearDown have to bracket each
// test.
constexpr uint16_t kGerman = 0x0407, kEnglish = 0x0409, kArabic = 0x0401;
constexpr uint16_t kTemperatureId = 136;

// Two string classes meet in these tests, the firmware's fw::WString and the global WString that
// the sheet classes use. Both are turned into std::u16string so that they can be compared and
// printed.
std::u16string Text(const fw::WString& s) { return s.c_str(); }
std::u16string Text(const WString& s) { return s.c_str(); }

// Little-endian "datasheet.lang" records.
struct LangBytes {
    std::vector<uint8_t> v;
    // The low byte goes first. Returning the object lets the records be chained into one
    // expression that ends with .v.
    LangBytes& U16(uint16_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
        return *this;
    }
    // A zero type marks the start of a section, so entries need a nonzero type. The name has one
    // byte per letter and no padding: "Arabic" with its zero takes 7 bytes, which leaves the
    // records after it at an odd offset that a reader must cope with.
    LangBytes& Section(uint16_t lcid, const char* name) {
        U16(0).U16(lcid);
        for (const char* c = name; *c; ++c) v.push_back(uint8_t(*c));
        v.push_back(0);
        return *this;
    }
    // The text has two bytes per unit and ends with a zero unit. Entry(1, 136, u"T") gives the
    // bytes 01 00 88 00 54 00 00 00.
    LangBytes& Entry(uint16_t type, uint16_t id, const std::u16string& text) {
        U16(type).U16(id);
        for (char16_t c : text) U16(c);
        return U16(0);
    }
};

class FwDataSheetStore : public ::testing::Test {
protected:
    // The disks come first, since installing sheets needs somewhere to put them. The host is set
    // last, when the installation folder it points to is filled.
    void SetUp() override {
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
        ASSERT_TRUE(fw::CreateFlashDisk());
        // The language is global and some tests end in German, so it is put back to English for
        // each one.
        fw::SetLanguageId(kEnglish);
        // The installation: the staged sheets, a sheet named like the store's own files, the German
        // language file and the English classic database.
        fs::create_directories(install_ / "datasheets");
        // A sheet a sensor wrote into the stage tree ("Sensor<id>.sds", by Wayvin Ostro in a test run there)
        // is not one that ships.
        static const std::regex kWrittenBySensor("Sensor[0-9]+\\.sds");
        for (const auto& e : fs::directory_iterator(VX_DATASHEET_DIR))
            if (e.path().extension() == ".sds" && !std::regex_match(e.path().filename().string(), kWrittenBySensor)) {
                fs::copy_file(e.path(), install_ / "datasheets" / e.path().filename());
                // Counts the sheets that should arrive in the store; the first test compares the
                // size of the index with it.
                ++staged_;
            }
        // A copy of a good sheet under a name of the form the store itself gives to written
        // sheets. It is not added to staged_, because installing must pass it over for its name
        // alone.
        fs::copy_file(fs::path(VX_DATASHEET_DIR) / "Temperature.sds", install_ / "datasheets" / "Sensor77.sds");
        fs::create_directories(install_ / "lang" / "deu");
        fs::create_directories(install_ / "lang" / "enu");
        // One file holds several languages: the index test reads both German and French names from
        // it.
        fs::copy_file(VX_TEST_LANG_FILE, install_ / "lang" / "deu" / "datasheet.lang");
        fs::copy_file(VX_QKR_FILE, install_ / "lang" / "enu" / "QXSensors_enu.qkr");
        host_.SetInstallationFolder(install_.path());
        fw::SetHost(&host_);
    }
    // The host is detached first because host_ is a member and dies with the fixture. The index
    // describes files on the disks, so it is emptied before they are freed.
    void TearDown() override {
        fw::SetHost(nullptr);
        fw::ClearDataSheetIndex();
        fw::FreeDisks();
    }

    // Replaces a file that is already there, which the Arabic test relies on for "datasheet.lang".
    // The size is narrowed to 16 bits, so the contents must stay below 65536 bytes. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    static void PutStoreFile(const char16_t* name, const std::vector<uint8_t>& bytes) {
        fw::WString path = fw::DataSheetFolder(true);
        path += name;
        fw::FileStream s;
        ASSERT_TRUE(s.Create(path.c_str(), 4, 0, true));
        ASSERT_TRUE(s.Write(bytes.data(), uint16_t(bytes.size())));
    }
    static bool StoreHas(const char16_t* name) {
        fw::WString path = fw::DataSheetFolder(true);
        path += name;
        fw::FileStream s;
        return s.Open(path.c_str());
    }
    // Returns null for an unknown id. The pointer leads into the index itself, so the tests look
    // an entry up again after each rebuild instead of keeping it.
    static const fw::DataSheetIndexEntry* Entry(uint16_t id) {
        for (const auto& e : fw::DataSheetIndex())
            if (e.sensorId == id) return &e;
        return nullptr;
    }

    class Host : public fwtest::FakeSensorLinks {
    public:
        // Failures are collected and not shown, so that a test can assert that installing reported
        // none.
        void ReportFailure(const std::string& message) override { failures.push_back(message); }
        std::vector<std::string> failures;
    };
    testsupport::TempFolder install_{"fwstore"};
    Host host_;
    int staged_ = 0;
};

TEST_F(FwDataSheetStore, TheInstallationFillsTheStoreAndEverySheetLoads) {
    PutStoreFile(u"Stale.sds", std::vector<uint8_t>(200, 0));  // a store from before is replaced whole
    fw::InstallDataSheetsFromPc();
    fw::RebuildDataSheetIndex();
    EXPECT_FALSE(StoreHas(u"Stale.sds"));
    EXPECT_FALSE(StoreHas(u"Sensor77.sds"));
    EXPECT_TRUE(StoreHas(u"datasheet.lang"));
    EXPECT_TRUE(host_.failures.empty());
    // The count also proves that "Sensor77.sds", the stale file and the language file did not
    // become entries.
    ASSERT_EQ(int(fw::DataSheetIndex().size()), staged_);
    for (const auto& e : fw::DataSheetIndex()) {
        // Each entry must lead to a sheet that parses and agrees with it, so an index that mixed
        // up names and files would fail here.
        auto sheet = fw::LoadDataSheetById(e.sensorId);
        ASSERT_TRUE(sheet) << Text(e.fileName).size();
        EXPECT_EQ(sheet->sensorId, e.sensorId);
        EXPECT_EQ(Text(sheet->name), Text(e.sensorName));
        // The icon id is the sensor id with the top bit set: 136 = 0x0088 becomes 0x8088.
        EXPECT_EQ(e.iconId, e.sensorId | 0x8000u);
        EXPECT_EQ(Text(sheet->FilePath()), Text(fw::DataSheetFolder(true)) + Text(e.fileName));
    }
    for (uint16_t id : {136, 148, 1130, 1131, 2001, 2007, 235, 243, 3000}) EXPECT_TRUE(Entry(id)) << id;
    // An id that is not in the store gives null, not an empty sheet.
    EXPECT_EQ(fw::LoadDataSheetById(4711), nullptr);

    // The first bytes of a sheet for an internal port, and the Sensors application's list.
    uint8_t head[8] = {};
    uint16_t got = 0;
    ASSERT_TRUE(fw::ReadDataSheetBlock(kTemperatureId, head, 8, &got));
    EXPECT_EQ(got, 8);
    // A sheet begins with its sensor id, low byte first, so 136 is stored as 88 00.
    EXPECT_EQ(head[0] | head[1] << 8, kTemperatureId);
    EXPECT_FALSE(fw::ReadDataSheetBlock(4711, head, 8, &got));
    std::vector<fw::DataSheetIndexEntry> offered;
    fw::ListAvailableDataSheets(offered);
    size_t hidden = 0;
    // Three ids stay in the index but are not offered for choosing. Offered and hidden entries
    // must add up to the whole index, so no other sheet may be missing from the list.
    for (const auto& e : fw::DataSheetIndex()) hidden += e.sensorId == 221 || e.sensorId == 1128 || e.sensorId == 1129;
    // Guards the sum below: if none of the three sheets were installed, it would hold without
    // testing the filter.
    EXPECT_GT(hidden, 0u);
    EXPECT_EQ(offered.size() + hidden, fw::DataSheetIndex().size());
    for (const auto& e : offered) EXPECT_TRUE(e.sensorId != 221 && e.sensorId != 1128 && e.sensorId != 1129);

    // The classic database of the current language, read from the store.
    fw::LoadQXSensorDatabase();
    std::vector<QXSensorIndexEntry*> classic;
    fw::ListQXSensors(classic);
    ASSERT_FALSE(classic.empty());
    auto first = fw::FindQXSensor(classic.front()->sensorType);
    // The stop here matters, as the next line reads through the pointer.
    ASSERT_TRUE(first);
    EXPECT_EQ(Text(first->name), std::u16string(classic.front()->name));
    EXPECT_EQ(fw::FindQXSensor(-12345), nullptr);
}

// Each language change is followed by a rebuild, because the names are stored in the index when it
// is built. Where no text is found the name falls back to the one in the sheet.
TEST_F(FwDataSheetStore, IndexNamesWithAndWithoutTheLanguageFile) {
    fw::InstallDataSheetsFromPc();
    fw::SetLanguageId(kGerman);
    fw::RebuildDataSheetIndex();
    ASSERT_TRUE(Entry(kTemperatureId));
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Temperatursensor");
    // This makes the search pass over a whole section before it finds its own.
    fw::SetLanguageId(0x040C);  // French: its section follows the German one
    fw::RebuildDataSheetIndex();
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Capteur de température");
    fw::SetLanguageId(0x0411);  // no section: the sheets' own names
    fw::RebuildDataSheetIndex();
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Temperature Sensor");
    fw::SetLanguageId(kGerman);
    // The language stays German, so a missing file and not a missing section is what brings back
    // the sheet's own name here.
    ASSERT_TRUE(fw::FlashDisk()->DeletePath(u"\\datasheets\\datasheet.lang", false));
    fw::RebuildDataSheetIndex();
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Temperature Sensor");
    auto sheet = fw::LoadDataSheetById(kTemperatureId);
    // With no language file there is nothing to apply, and the call reports it with false.
    EXPECT_FALSE(fw::ApplyDataSheetLanguage(sheet.get()));
}

// The return value tells whether the texts changed, not whether a translation exists. A second
// call in the same language therefore gives false and leaves the texts as they are.
TEST_F(FwDataSheetStore, LocalizingFollowsTheLanguageAndEnglishBringsBackTheOwnTexts) {
    fw::InstallDataSheetsFromPc();
    fw::RebuildDataSheetIndex();
    auto sheet = fw::LoadDataSheetById(kTemperatureId);
    ASSERT_TRUE(sheet);
    // Fetched once and used to the end: localizing changes the measurement in place, so the new
    // texts show through this pointer.
    const DataSheetMeasurement* m0 = sheet->FindMeasurement(0);
    ASSERT_TRUE(m0);
    EXPECT_FALSE(fw::LocalizeDataSheet(sheet.get()));  // English, nothing to undo
    fw::SetLanguageId(kGerman);
    EXPECT_TRUE(fw::LocalizeDataSheet(sheet.get()));
    EXPECT_EQ(Text(sheet->localizedName), u"Temperatursensor");
    EXPECT_EQ(Text(m0->localizedName), u"Temperatur");
    EXPECT_EQ(Text(m0->localizedExtraText), u"Fühlertemperatur");
    EXPECT_FALSE(fw::LocalizeDataSheet(sheet.get()));  // already German: applied again, nothing new
    EXPECT_EQ(Text(m0->localizedName), u"Temperatur");
    fw::SetLanguageId(kEnglish);
    EXPECT_TRUE(fw::LocalizeDataSheet(sheet.get()));
    EXPECT_TRUE(sheet->localizedName.IsEmpty());
    EXPECT_TRUE(m0->localizedName.IsEmpty());
    // Zero means that the sheet shows its own texts and no translation is applied.
    EXPECT_EQ(sheet->textLanguage, 0);
    EXPECT_FALSE(fw::LocalizeDataSheet(nullptr));
}

TEST_F(FwDataSheetStore, ArabicTextsEndBeforeTheirBracketExceptTheThirdText) {
    fw::InstallDataSheetsFromPc();
    // Overwrites the installed file with two small sections. Type 1 carries the sensor id; types 2
    // to 4 follow it with the measurement's number, 0, and hold its name, units and extra text.
    PutStoreFile(u"datasheet.lang", LangBytes()
                                        .Section(0x0407, "Deutsch")
                                        .Entry(1, kTemperatureId, u"Temp [de]")
                                        .Section(kArabic, "Arabic")
                                        .Entry(1, kTemperatureId, u"Sensor [ar]")
                                        .Entry(2, 0, u"Name [x]")
                                        .Entry(3, 0, u"Units[y]")
                                        .Entry(4, 0, u"Extra [z]")
                                        .v);
    fw::RebuildDataSheetIndex();
    auto sheet = fw::LoadDataSheetById(kTemperatureId);
    ASSERT_TRUE(sheet);
    fw::SetLanguageId(kArabic);
    EXPECT_TRUE(fw::LocalizeDataSheet(sheet.get()));
    const DataSheetMeasurement* m0 = sheet->FindMeasurement(0);
    // The cut falls exactly at the bracket, so the blank before it stays: "Sensor [ar]" becomes
    // "Sensor " with its space, while "Units[y]" has none to keep.
    EXPECT_EQ(Text(sheet->localizedName), u"Sensor ");
    EXPECT_EQ(Text(m0->localizedName), u"Name ");
    EXPECT_EQ(Text(m0->localizedUnits), u"Units");
    EXPECT_EQ(Text(m0->localizedExtraText), u"Extra [z]");
    // The index reads the language file on its own way, so the cut is checked there as well as in
    // the sheet.
    fw::RebuildDataSheetIndex();
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Sensor ");
    fw::SetLanguageId(kGerman);  // the cut is the Arabic section's alone
    fw::RebuildDataSheetIndex();
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Temp [de]");
}

TEST_F(FwDataSheetStore, WritingASheetNamesNewFilesByIdAndRewritesStoredOnes) {
    fw::InstallDataSheetsFromPc();
    fw::RebuildDataSheetIndex();
    const size_t before = fw::DataSheetIndex().size();
    auto sheet = fw::LoadDataSheetById(kTemperatureId);
    ASSERT_TRUE(sheet);
    // A changed id and name make the loaded sheet a different one.
    sheet->sensorId = 4711;
    sheet->name = u"Copy";
    // The loaded sheet still carries the path of "Temperature.sds". With the path emptied and no
    // stored sheet passed in, the file name is made from the id.
    sheet->SetFilePath(WString(u""));
    ASSERT_TRUE(fw::WriteDataSheetFile(nullptr, sheet.get()));
    EXPECT_EQ(fw::DataSheetIndex().size(), before + 1);
    ASSERT_TRUE(Entry(4711));
    EXPECT_EQ(Text(Entry(4711)->fileName), u"Sensor4711.sds");
    fw::FileStream s;
    ASSERT_TRUE(s.Open(u"\\\\__flash\\datasheets\\Sensor4711.sds"));
    // The sensor id is also kept in the attributes of the file, beside its type.
    EXPECT_EQ(s.GetAttributes(), 4711u);
    EXPECT_EQ(s.GetType(), 4u);
    s.Close();
    auto back = fw::LoadDataSheetById(4711);
    ASSERT_TRUE(back);
    EXPECT_EQ(Text(back->name), u"Copy");

    // Over a stored sheet: its file, no new entry.
    back->name = u"Changed";
    // The first argument is the stored sheet to be replaced, the second the one to write; here one
    // object is both. The number of entries must not grow.
    ASSERT_TRUE(fw::WriteDataSheetFile(back.get(), back.get()));
    EXPECT_EQ(fw::DataSheetIndex().size(), before + 1);
    EXPECT_EQ(Text(fw::LoadDataSheetById(4711)->name), u"Changed");
    EXPECT_FALSE(fw::WriteDataSheetFile(nullptr, nullptr));
}

// A sensor as the datasheet exchange sees it: its port and id, and the sheet that configured it.
class TestSensor : public fw::DataSheetSensor {
public:
    // The id starts at 0, which stands for a sensor not yet identified; a test that needs a known
    // id sets it before the transfer.
    explicit TestSensor(int32_t port) : port_(port) {}
    int32_t Port() const override { return port_; }
    uint16_t SensorId() const override { return id; }
    void SetSensorId(uint16_t v) override { id = v; }
    // An id that is already set is kept, and the sheet's id is taken only in place of 0. Name,
    // version and calibration are copied out, because the sheet may not live longer than this
    // call. The calibration is the first four constants of the first block, or empty if the sheet
    // has none.
    bool ConfigureFromDataSheet(const SensorDataSheet& sheet, int32_t, int32_t) override {
        if (id == 0) id = sheet.sensorId;
        name = sheet.name.c_str();
        version = sheet.ParseVersion();
        DataSheetParams* blocks[kMaxDataSheetMeasurements];
        const int n = sheet.CollectCalibrations(blocks, kMaxDataSheetMeasurements);
        calibration = n ? std::vector<double>(blocks[0]->constants.begin(), blocks[0]->constants.begin() + 4)
                        : std::vector<double>{};
        // Lets a test tell a sensor that was never configured from one that was given empty
        // values.
        ++configured;
        return true;
    }
    uint16_t id = 0;
    std::u16string name;
    uint32_t version = 0;
    std::vector<double> calibration;
    int configured = 0;

private:
    int32_t port_;
};

class FwDataSheetTransfer : public FwDataSheetStore {
protected:
    // The base class has to run first, since it creates the disks and the host that binding and
    // installing use. The index is built in English, also for the test that switches to German
    // afterwards.
    void SetUp() override {
        FwDataSheetStore::SetUp();
        ASSERT_EQ(fw::PortLinks().BindLink(0, 4), 4);
        fw::InstallDataSheetsFromPc();
        fw::RebuildDataSheetIndex();
    }
    // The link is released while the host and disks still exist, in the reverse order of SetUp.
    void TearDown() override {
        fw::PortLinks().UnbindLink(0);
        FwDataSheetStore::TearDown();
    }
    // The stored temperature sheet changed into what a sensor holds.
    static std::vector<uint8_t> SensorImage(const char* version, const char16_t* name, std::vector<double> points,
                                            uint16_t id = kTemperatureId) {
        // Starts from whatever the store holds now and changes only version, name, id and the
        // leading constants. The result therefore stays a valid sheet that differs from the stored
        // one in known places.
        auto sheet = fw::LoadDataSheetById(kTemperatureId);
        EXPECT_TRUE(sheet);
        // Exactly four characters are copied, so a version such as "2.10" must have at least that
        // many.
        std::copy_n(version, 4, sheet->version.begin());
        sheet->name = name;
        sheet->sensorId = id;
        DataSheetParams* blocks[kMaxDataSheetMeasurements];
        // The sheet has one calibration block, and the points overwrite its first constants.
        EXPECT_EQ(sheet->CollectCalibrations(blocks, kMaxDataSheetMeasurements), 1);
        std::copy(points.begin(), points.end(), blocks[0]->constants.begin());
        // Serialize needs room in advance and reports what it used. The surplus is cut off, so the
        // channel holds the sheet and no trailing zeros.
        std::vector<uint8_t> bytes(8192);
        size_t produced = 0;
        EXPECT_TRUE(sheet->Serialize(bytes.data(), bytes.size(), &produced));
        bytes.resize(produced);
        return bytes;
    }
    // An empty result means no such sheet or no calibration block, so it cannot be mistaken for
    // four real constants.
    static std::vector<double> StoredCalibration(uint16_t id = kTemperatureId) {
        auto sheet = fw::LoadDataSheetById(id);
        if (!sheet) return {};
        DataSheetParams* blocks[kMaxDataSheetMeasurements];
        if (sheet->CollectCalibrations(blocks, kMaxDataSheetMeasurements) < 1) return {};
        return {blocks[0]->constants.begin(), blocks[0]->constants.begin() + 4};
    }
    // The first byte of each request sent names its kind. The list grows over a whole test, so a
    // test that has already caused a write clears it before asking again.
    bool SensorWritten() const {
        return std::any_of(host_.sent.begin(), host_.sent.end(),
                           [](const std::vector<uint8_t>& r) { return r[0] == fw::kLinkPortWrite; });
    }
    // The stored temperature sheet becomes version 2.10.
    static void MakeStoredNewer() {
        // Only the version changes. Name and calibration stay as installed, which lets the tests
        // see by them which copy a sensor was given.
        auto sheet = fw::LoadDataSheetById(kTemperatureId);
        ASSERT_TRUE(sheet);
        std::copy_n("2.10", 4, sheet->version.begin());
        ASSERT_TRUE(fw::WriteDataSheetFile(sheet.get(), sheet.get()));
    }
    // The buffer holds the last message shown, so when several appear during a transfer, only the
    // final one is compared.
    static std::u16string LastScreenText() { return fw::Startup().printBuffer.c_str(); }
};

TEST_F(FwDataSheetTransfer, ANewerSensorSheetConfiguresTheSensorAndReplacesTheStoredOne) {
    // Taken before the transfer, for the last check of this test: it proves that the sensor's
    // constants were not the stored ones from the start.
    const std::vector<double> stored = StoredCalibration();
    host_.channels[1].memory = SensorImage("2.10", u"Newer", {0, 0, 1, 30});
    TestSensor sensor(1);
    EXPECT_EQ(fw::TransferSensorDataSheet(&sensor), 1);
    EXPECT_EQ(sensor.id, kTemperatureId);
    EXPECT_EQ(sensor.name, u"Newer");
    EXPECT_EQ(sensor.calibration, (std::vector<double>{0, 0, 1, 30}));
    auto now = fw::LoadDataSheetById(kTemperatureId);
    ASSERT_TRUE(now);
    EXPECT_EQ(std::u16string(now->name.c_str()), u"Newer");
    // The stored sheet keeps its file even though the new contents came from the sensor; a second
    // file for the same id would be ambiguous.
    EXPECT_EQ(std::u16string(now->FilePath().c_str()), u"\\\\__flash\\datasheets\\Temperature.sds");  // over it
    EXPECT_FALSE(StoreHas(u"Sensor136.sds"));
    EXPECT_FALSE(SensorWritten());
    EXPECT_TRUE(host_.slept == std::vector<uint16_t>{100});  // no message, no pause

    // The same version again: the sensor's copy is used, nothing is written anywhere.
    host_.channels[1].memory = SensorImage("2.10", u"Same", {0, 0, 1, 30});
    TestSensor again(1);
    EXPECT_EQ(fw::TransferSensorDataSheet(&again), 1);
    EXPECT_EQ(again.name, u"Same");
    // The two copies differ in name on purpose: the store still says "Newer", so equal versions
    // caused no write.
    EXPECT_EQ(std::u16string(fw::LoadDataSheetById(kTemperatureId)->name.c_str()), u"Newer");
    EXPECT_FALSE(SensorWritten());
    EXPECT_NE(stored, (std::vector<double>{0, 0, 1, 30}));
}

// The newer sheet wins as a whole except for the calibration, which belongs to the single sensor
// and must survive the rewrite.
TEST_F(FwDataSheetTransfer, AnOlderSensorIsRewrittenFromTheStoreKeepingItsCalibrations) {
    const std::vector<double> own = {0, -1.5, 1, 26.25};
    host_.channels[2].memory = SensorImage("2.00", u"Older", own);
    // Comes after the image is made, so the sensor holds 2.00 and the store 2.10.
    MakeStoredNewer();
    TestSensor sensor(2);
    EXPECT_EQ(fw::TransferSensorDataSheet(&sensor), 1);
    EXPECT_EQ(sensor.name, u"Temperature Sensor");
    // The version is packed with the major number in the upper 16 bits and the minor in the lower:
    // 2.10 is 2 * 65536 + 10 = 0x2000A.
    EXPECT_EQ(sensor.version, 0x2000Au);
    EXPECT_EQ(sensor.calibration, own);
    // The sensor now holds the stored version with its own calibration; the store is unchanged.
    SensorDataSheet written;
    // Parsed from the bytes in the channel and not taken from the sensor object, so this shows
    // what was really written.
    ASSERT_TRUE(written.Parse(host_.channels[2].memory.data(), host_.channels[2].memory.size()));
    EXPECT_EQ(written.ParseVersion(), 0x2000Au);
    DataSheetParams* blocks[kMaxDataSheetMeasurements];
    ASSERT_EQ(written.CollectCalibrations(blocks, kMaxDataSheetMeasurements), 1);
    EXPECT_EQ(std::vector<double>(blocks[0]->constants.begin(), blocks[0]->constants.begin() + 4), own);
    // The sensor's calibration must not leak into the stored sheet, which serves other sensors of
    // the same kind too.
    EXPECT_NE(StoredCalibration(), own);
    EXPECT_EQ(std::u16string(fw::LoadDataSheetById(kTemperatureId)->name.c_str()), u"Temperature Sensor");
    EXPECT_EQ(host_.slept, (std::vector<uint16_t>{100, 100}));  // before reading, before reading back
}

TEST_F(FwDataSheetTransfer, ASensorWithoutAReadableSheetGivesItsCalibrationFromItsBlock) {
    // A sheet that does not parse: the store's copy is used, the calibration read from the sensor's block
    // as 16.16 words, unless the sheet's size word is 1536.
    std::vector<uint8_t> broken = SensorImage("2.00", u"Broken", {0, 0, 1, 25});
    // Spoils the sheet behind its first eight bytes. Id and size word stay readable, so the sensor
    // is still recognised although its sheet does not parse.
    broken[20] ^= 0xFF;
    auto word = [](int32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)};
    };
    std::vector<uint8_t> block;
    // Divided by 65536 these give 0.5, -1, 2 and 26.25; in the last, 0x1A is 26 and 0x4000 is a
    // quarter. The negative value checks that the sign survives.
    for (int32_t v : {0x8000, -0x10000, 0x20000, 0x1A4000}) {
        const auto w = word(v);
        block.insert(block.end(), w.begin(), w.end());
    }
    struct Case {
        uint16_t sizeWord;
        std::vector<uint8_t> calibration;
        std::vector<double> expected;
        std::u16string lastText;
    };
    // What the sensor should get when its own block is too short or is not asked for.
    const std::vector<double> stored = StoredCalibration();
    const Case cases[] = {
        {0, block, {0.5, -1, 2, 26.25}, u"Failed to parse the sensor data sheet."},
        {0, {1, 2, 3}, stored, u"Failed to read cal data!"},  // short
        {1536, block, stored, u"Failed to parse the sensor data sheet."},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> image = broken;
        // A size word of 0 in the table means that the image keeps its own size.
        if (k.sizeWord) {
            image[4] = uint8_t(k.sizeWord);
            image[5] = uint8_t(k.sizeWord >> 8);
            image[6] = image[7] = 0;  // no extension
            image.resize(k.sizeWord);
        }
        host_.channels[3].memory = image;
        host_.channels[3].calibration = k.calibration;
        // The fake host is shared by the cases, so the requests and pauses of the previous one are
        // dropped first.
        host_.ins.clear();
        host_.slept.clear();
        TestSensor sensor(3);
        EXPECT_EQ(fw::TransferSensorDataSheet(&sensor), 1) << k.sizeWord;
        EXPECT_EQ(sensor.calibration, k.expected) << k.sizeWord;
        EXPECT_EQ(LastScreenText(), k.lastText) << k.sizeWord;
        const bool blockRead = std::any_of(host_.ins.begin(), host_.ins.end(), [](const std::vector<uint8_t>& r) {
            return r[0] == fw::kLinkSensorCommandIn && r[3] == 16;
        });
        // With 1536 the block must not even be requested, although the channel offers a valid one.
        EXPECT_EQ(blockRead, k.sizeWord != 1536) << k.sizeWord;
        EXPECT_EQ(host_.slept.back(), 1000) << k.sizeWord;  // messages were shown: a pause
    }
}

TEST_F(FwDataSheetTransfer, UnknownSheetsAreStoredAndNoSheetAnywhereFails) {
    // A sensor the store does not know: its sheet configures it and is stored as "Sensor<id>.sds".
    host_.channels[0].memory = SensorImage("2.00", u"Brand new", {0, 0, 1, 25}, 4711);
    TestSensor fresh(0);
    EXPECT_EQ(fw::TransferSensorDataSheet(&fresh), 1);
    EXPECT_EQ(fresh.id, 4711);
    // The id comes from the sheet on the sensor, since the sensor object started with 0.
    EXPECT_TRUE(StoreHas(u"Sensor4711.sds"));
    ASSERT_TRUE(fw::LoadDataSheetById(4711));
    EXPECT_EQ(std::u16string(fw::LoadDataSheetById(4711)->name.c_str()), u"Brand new");

    // Nothing readable on the sensor and nothing stored for its id: not configured, the id kept.
    host_.channels[1].memory.clear();
    TestSensor lost(1);
    // An id that no stored sheet has, so falling back to the store fails as well.
    lost.id = 999;
    EXPECT_EQ(fw::TransferSensorDataSheet(&lost), 0);
    EXPECT_EQ(lost.configured, 0);
    EXPECT_EQ(lost.id, 999);
    EXPECT_EQ(LastScreenText(), u"Failed to read the sensor id and data sheet size.");

    // An internal port reads its sensor's sheet from the store: both copies agree, nothing is written.
    fw::GetSensorPort(4)->SetPresence(true, kTemperatureId);
    // Drops the pauses of the transfers above, so that the single wait before reading can be
    // compared exactly.
    host_.slept.clear();
    TestSensor internal(4);
    EXPECT_EQ(fw::TransferSensorDataSheet(&internal), 1);
    EXPECT_EQ(internal.id, kTemperatureId);
    EXPECT_EQ(internal.name, u"Temperature Sensor");
    EXPECT_EQ(host_.slept, std::vector<uint16_t>{100});

    // A sensor on no port uses the stored sheet of its id; there is nothing to rewrite.
    host_.sent.clear();
    // Port -1 leaves nothing to read from, so the id has to be given here for the stored sheet to
    // be found.
    TestSensor detached(-1);
    detached.id = kTemperatureId;
    EXPECT_EQ(fw::TransferSensorDataSheet(&detached), 1);
    EXPECT_EQ(detached.name, u"Temperature Sensor");
    EXPECT_FALSE(SensorWritten());
    // A null sensor is refused with the same 0 as a failed transfer.
    EXPECT_EQ(fw::TransferSensorDataSheet(nullptr), 0);
}

// The sensor has been configured by the time the write fails, so the transfer still returns 1 and
// the message alone tells of the failure.
TEST_F(FwDataSheetTransfer, RewritingASensorReportsEachFailure) {
    struct Case {
        bool refuse;
        bool corrupt;
        std::u16string text;
    };
    for (const Case& k : {Case{true, false, u"Failed to write data sheet to sensor."},
                          Case{false, true, u"Failed to verify data sheet after writing to sensor."}}) {
        // Gives the sensor an old sheet again in each pass, so that the newer one in the store
        // calls for a rewrite.
        host_.channels[1].memory = SensorImage("2.00", u"Old", {0, 0, 1, 25});
        MakeStoredNewer();
        // Both flags are set each time, which also switches off the one used in the pass before. A
        // refused write fails at once; a corrupted one is noticed when the sheet is read back.
        host_.refuseWrites = k.refuse;
        host_.corruptWrites = k.corrupt;
        TestSensor sensor(1);
        EXPECT_EQ(fw::TransferSensorDataSheet(&sensor), 1);
        EXPECT_EQ(LastScreenText(), k.text);
    }
}

// German texts replace the sheet's own: the sensor is rewritten with them although both are current.
TEST_F(FwDataSheetTransfer, ALocalizedSheetIsWrittenBackToTheSensor) {
    // Switched before the transfer, so that the sheet is translated on its way to the sensor.
    fw::SetLanguageId(kGerman);
    auto stored = fw::LoadDataSheetById(kTemperatureId);
    std::vector<uint8_t> bytes(8192);
    size_t produced = 0;
    ASSERT_TRUE(stored->Serialize(bytes.data(), bytes.size(), &produced));
    bytes.resize(produced);
    // The sensor holds the stored sheet itself with the same version, so the version gives no
    // reason to write.
    host_.channels[1].memory = bytes;
    TestSensor sensor(1);
    EXPECT_EQ(fw::TransferSensorDataSheet(&sensor), 1);
    EXPECT_TRUE(SensorWritten());
    SensorDataSheet written;
    ASSERT_TRUE(written.Parse(host_.channels[1].memory.data(), host_.channels[1].memory.size()));
    // The translated name is part of the serialized sheet and comes back from the sensor's bytes.
    EXPECT_EQ(std::u16string(written.localizedName.c_str()), u"Temperatursensor");
}

}  // namespace
