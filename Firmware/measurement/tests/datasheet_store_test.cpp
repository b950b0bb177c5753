// The datasheet store filled from an installation made of the staged sheets, its index with and without
// the language file, translating sheets, writing sheets and the classic database read from the store.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fw/graphics/canvas.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/host.h"
#include "fw/platform/ram_volume.h"
#include "platform/file.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kGerman = 0x0407, kEnglish = 0x0409, kArabic = 0x0401;
constexpr uint16_t kTemperatureId = 136;

std::u16string Text(const fw::WString& s) { return s.c_str(); }
std::u16string Text(const WString& s) { return s.c_str(); }

// Little-endian "datasheet.lang" records.
struct LangBytes {
    std::vector<uint8_t> v;
    LangBytes& U16(uint16_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
        return *this;
    }
    LangBytes& Section(uint16_t lcid, const char* name) {
        U16(0).U16(lcid);
        for (const char* c = name; *c; ++c) v.push_back(uint8_t(*c));
        v.push_back(0);
        return *this;
    }
    LangBytes& Entry(uint16_t type, uint16_t id, const std::u16string& text) {
        U16(type).U16(id);
        for (char16_t c : text) U16(c);
        return U16(0);
    }
};

class FwDataSheetStore : public ::testing::Test {
protected:
    void SetUp() override {
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
        ASSERT_TRUE(fw::CreateFlashDisk());
        fw::SetLanguageId(kEnglish);
        // The installation: the staged sheets, a sheet named like the store's own files, the German
        // language file and the English classic database.
        fs::create_directories(install_ / "datasheets");
        for (const auto& e : fs::directory_iterator(VX_DATASHEET_DIR))
            if (e.path().extension() == ".sds") {
                fs::copy_file(e.path(), install_ / "datasheets" / e.path().filename());
                ++staged_;
            }
        fs::copy_file(fs::path(VX_DATASHEET_DIR) / "Temperature.sds", install_ / "datasheets" / "Sensor77.sds");
        fs::create_directories(install_ / "lang" / "deu");
        fs::create_directories(install_ / "lang" / "enu");
        fs::copy_file(VX_TEST_LANG_FILE, install_ / "lang" / "deu" / "datasheet.lang");
        fs::copy_file(VX_QKR_FILE, install_ / "lang" / "enu" / "QXSensors_enu.qkr");
        host_.SetInstallationFolder(install_.path());
        fw::SetHost(&host_);
    }
    void TearDown() override {
        fw::SetHost(nullptr);
        fw::ClearDataSheetIndex();
        fw::FreeDisks();
    }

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
    static const fw::DataSheetIndexEntry* Entry(uint16_t id) {
        for (const auto& e : fw::DataSheetIndex())
            if (e.sensorId == id) return &e;
        return nullptr;
    }

    class Host : public fw::FirmwareHost {
    public:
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
    ASSERT_EQ(int(fw::DataSheetIndex().size()), staged_);
    for (const auto& e : fw::DataSheetIndex()) {
        auto sheet = fw::LoadDataSheetById(e.sensorId);
        ASSERT_TRUE(sheet) << Text(e.fileName).size();
        EXPECT_EQ(sheet->sensorId, e.sensorId);
        EXPECT_EQ(Text(sheet->name), Text(e.sensorName));
        EXPECT_EQ(e.iconId, e.sensorId | 0x8000u);
        EXPECT_EQ(Text(sheet->FilePath()), Text(fw::DataSheetFolder(true)) + Text(e.fileName));
    }
    for (uint16_t id : {136, 148, 1130, 1131, 2001, 2007, 235, 243, 3000}) EXPECT_TRUE(Entry(id)) << id;
    EXPECT_EQ(fw::LoadDataSheetById(4711), nullptr);

    // The first bytes of a sheet for an internal port, and the Sensors application's list.
    uint8_t head[8] = {};
    uint16_t got = 0;
    ASSERT_TRUE(fw::ReadDataSheetBlock(kTemperatureId, head, 8, &got));
    EXPECT_EQ(got, 8);
    EXPECT_EQ(head[0] | head[1] << 8, kTemperatureId);
    EXPECT_FALSE(fw::ReadDataSheetBlock(4711, head, 8, &got));
    std::vector<fw::DataSheetIndexEntry> offered;
    fw::ListAvailableDataSheets(offered);
    size_t hidden = 0;
    for (const auto& e : fw::DataSheetIndex()) hidden += e.sensorId == 221 || e.sensorId == 1128 || e.sensorId == 1129;
    EXPECT_GT(hidden, 0u);
    EXPECT_EQ(offered.size() + hidden, fw::DataSheetIndex().size());
    for (const auto& e : offered) EXPECT_TRUE(e.sensorId != 221 && e.sensorId != 1128 && e.sensorId != 1129);

    // The classic database of the current language, read from the store.
    fw::LoadQXSensorDatabase();
    std::vector<QXSensorIndexEntry*> classic;
    fw::ListQXSensors(classic);
    ASSERT_FALSE(classic.empty());
    auto first = fw::FindQXSensor(classic.front()->sensorType);
    ASSERT_TRUE(first);
    EXPECT_EQ(Text(first->name), std::u16string(classic.front()->name));
    EXPECT_EQ(fw::FindQXSensor(-12345), nullptr);
}

TEST_F(FwDataSheetStore, IndexNamesWithAndWithoutTheLanguageFile) {
    fw::InstallDataSheetsFromPc();
    fw::SetLanguageId(kGerman);
    fw::RebuildDataSheetIndex();
    ASSERT_TRUE(Entry(kTemperatureId));
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Temperatursensor");
    fw::SetLanguageId(0x040C);  // French: its section follows the German one
    fw::RebuildDataSheetIndex();
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Capteur de température");
    fw::SetLanguageId(0x0411);  // no section: the sheets' own names
    fw::RebuildDataSheetIndex();
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Temperature Sensor");
    fw::SetLanguageId(kGerman);
    ASSERT_TRUE(fw::FlashDisk()->DeletePath(u"\\datasheets\\datasheet.lang", false));
    fw::RebuildDataSheetIndex();
    EXPECT_EQ(Text(Entry(kTemperatureId)->sensorName), u"Temperature Sensor");
    auto sheet = fw::LoadDataSheetById(kTemperatureId);
    EXPECT_FALSE(fw::ApplyDataSheetLanguage(sheet.get()));
}

TEST_F(FwDataSheetStore, LocalizingFollowsTheLanguageAndEnglishBringsBackTheOwnTexts) {
    fw::InstallDataSheetsFromPc();
    fw::RebuildDataSheetIndex();
    auto sheet = fw::LoadDataSheetById(kTemperatureId);
    ASSERT_TRUE(sheet);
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
    EXPECT_EQ(sheet->textLanguage, 0);
    EXPECT_FALSE(fw::LocalizeDataSheet(nullptr));
}

TEST_F(FwDataSheetStore, ArabicTextsEndBeforeTheirBracketExceptTheThirdText) {
    fw::InstallDataSheetsFromPc();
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
    EXPECT_EQ(Text(sheet->localizedName), u"Sensor ");
    EXPECT_EQ(Text(m0->localizedName), u"Name ");
    EXPECT_EQ(Text(m0->localizedUnits), u"Units");
    EXPECT_EQ(Text(m0->localizedExtraText), u"Extra [z]");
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
    sheet->sensorId = 4711;
    sheet->name = u"Copy";
    sheet->SetFilePath(WString(u""));
    ASSERT_TRUE(fw::WriteDataSheetFile(nullptr, sheet.get()));
    EXPECT_EQ(fw::DataSheetIndex().size(), before + 1);
    ASSERT_TRUE(Entry(4711));
    EXPECT_EQ(Text(Entry(4711)->fileName), u"Sensor4711.sds");
    fw::FileStream s;
    ASSERT_TRUE(s.Open(u"\\\\__flash\\datasheets\\Sensor4711.sds"));
    EXPECT_EQ(s.GetAttributes(), 4711u);
    EXPECT_EQ(s.GetType(), 4u);
    s.Close();
    auto back = fw::LoadDataSheetById(4711);
    ASSERT_TRUE(back);
    EXPECT_EQ(Text(back->name), u"Copy");

    // Over a stored sheet: its file, no new entry.
    back->name = u"Changed";
    ASSERT_TRUE(fw::WriteDataSheetFile(back.get(), back.get()));
    EXPECT_EQ(fw::DataSheetIndex().size(), before + 1);
    EXPECT_EQ(Text(fw::LoadDataSheetById(4711)->name), u"Changed");
    EXPECT_FALSE(fw::WriteDataSheetFile(nullptr, nullptr));
}

}  // namespace
