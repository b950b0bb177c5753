// The shipped datasheets in the stage tree and the German test language file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "SheetDescription.h"
#include "acquisition/link/SensorDataSheet.h"
#include "base/LanguageResources.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool ParseFile(const fs::path& p, SensorDataSheet& sheet) {
    std::vector<uint8_t> bytes = ReadFile(p);
    return sheet.Parse(bytes.data(), bytes.size());
}

TEST(DataSheetStaged, EverySheetParsesAndEveryNamedSensorHasOne) {
    std::map<uint16_t, fs::path> byId;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(VX_DATASHEET_DIR)) {
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        // Beside the sheets lie only the sensors' icon module and the datalogger's upgrade images.
        if (name == "SensorIcons.so" || name == "ostro.srec" || name == "ostrofpga.rbf" || name == "ostromsp430.srec" ||
            name == "ostrobootx.srec")
            continue;
        EXPECT_EQ(entry.path().extension(), ".sds");
        // "Sensor<digit>..." files belong to the datasheet store and never reach a datalogger.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_FALSE(lower.size() > 6 && lower.rfind("sensor", 0) == 0 &&
                     isdigit(static_cast<unsigned char>(lower[6])));
        SensorDataSheet sheet;
        ASSERT_TRUE(ParseFile(entry.path(), sheet)) << std::hex << sheet.error;
        EXPECT_LE(sheet.size + sheet.extensionSize, sheet.maximumSize);
        EXPECT_TRUE(byId.emplace(sheet.sensorId, entry.path()).second) << "two sheets for " << sheet.sensorId;
        // Every computed measurement's source is a measurement of the same sheet.
        for (int i = 0; i < sheet.measurementCount; ++i) {
            const DataSheetMeasurement* m = sheet.MeasurementAt(i);
            for (int s = 0; s < m->parameters.sourceCount; ++s)
                EXPECT_NE(sheet.FindMeasurement(static_cast<uint16_t>(m->parameters.sourceIds[s])), nullptr)
                    << "measurement " << m->id;
        }
        ++count;
    }
    EXPECT_GT(count, 0);
    for (uint16_t id :
         {136, 148, 1128, 1129, 1130, 1131, 221, 207, 235, 243, 3000, 2001, 2002, 2003, 2004, 2005, 2006, 2007})
        EXPECT_TRUE(byId.count(id)) << "no sheet for sensor " << id;

    SensorDataSheet temperature, heart, motion, rotary, photogate;
    ASSERT_TRUE(ParseFile(byId[136], temperature));
    EXPECT_NE(temperature.FindMeasurement(0), nullptr);
    EXPECT_NE(temperature.FindMeasurement(1), nullptr);
    ASSERT_TRUE(ParseFile(byId[148], heart));
    EXPECT_NE(heart.FindMeasurement(0), nullptr);
    EXPECT_NE(heart.FindMeasurement(2), nullptr);
    ASSERT_TRUE(ParseFile(byId[1130], motion));
    EXPECT_NE(motion.FindMeasurement(1), nullptr);
    ASSERT_TRUE(ParseFile(byId[1131], rotary));
    EXPECT_NE(rotary.FindMeasurement(7), nullptr);
    ASSERT_TRUE(ParseFile(byId[1128], photogate));
    uint8_t reg = 0;
    EXPECT_TRUE(photogate.LookupPair(64, &reg));
}

TEST(DataSheetStaged, GermanLanguageFileThroughTheLanguageResources) {
    LanguageResources& res = LanguageResources::Instance();
    res.SetResourceFolder(WString(VX_TEST_LANG_DIR));
    res.SetLanguages(WString(u"deu"), WString(u"enu"));

    SensorDataSheet temperature;
    ASSERT_TRUE(ParseFile(fs::path(VX_DATASHEET_DIR) / "Temperature.sds", temperature));
    LocalizeDataSheet(temperature, 7, 1);
    EXPECT_EQ(temperature.textLanguage, 7);
    EXPECT_EQ(temperature.localizedName.View(), u"Temperatursensor");
    EXPECT_EQ(temperature.FindMeasurement(0)->localizedName.View(), u"Temperatur");
    EXPECT_EQ(temperature.FindMeasurement(0)->localizedExtraText.View(), u"Fühlertemperatur");
    EXPECT_EQ(temperature.FindMeasurement(0)->flags[4], 1);
    char16_t shown[64];
    PickLocalizedText(temperature.FindMeasurement(0)->units, temperature.FindMeasurement(0)->localizedUnits, shown, 64);
    EXPECT_EQ(std::u16string_view(shown), u"°C");  // no German units: the sheet's own

    SensorDataSheet voltage;  // no German texts in the file
    ASSERT_TRUE(ParseFile(fs::path(VX_DATASHEET_DIR) / "Voltage.sds", voltage));
    LocalizeDataSheet(voltage, 7, 1);
    EXPECT_TRUE(voltage.localizedName.IsEmpty());
    EXPECT_TRUE(voltage.FindMeasurement(0)->localizedName.IsEmpty());

    // The English program puts the German texts aside again.
    LocalizeDataSheet(temperature, 9, 1);
    EXPECT_TRUE(temperature.localizedName.IsEmpty());
    EXPECT_EQ(temperature.FindMeasurement(0)->flags[4], 0);

    res.SetResourceFolder(WString(u"/nonexistent"));
    SensorDataSheet untouched;
    ASSERT_TRUE(ParseFile(fs::path(VX_DATASHEET_DIR) / "Temperature.sds", untouched));
    LoadDataSheetTexts(untouched);  // no file: nothing changes
    EXPECT_TRUE(untouched.localizedName.IsEmpty());
}

// What every shipped sheet says, as its stored 16.16 values hold it: a constant may move by no more than
// its measurement's resolution allows at the far end of the measurement's limits (relative change times
// the larger limit), a limit by no more than the resolution, and a resolution written must not be stored
// as 0. A failure names the sheet, the measurement and the field.
TEST(DataSheetStaged, EverySheetsValuesSurviveTheStoredFormat) {
    int sheets = 0;
    for (const auto& entry : fs::directory_iterator(VX_SHEET_SOURCE_DIR)) {
        if (entry.path().extension() != ".txt") continue;
        const std::string file = entry.path().filename().string();
        SensorDataSheet written;
        sheet_description::ReadSheetDescription(entry.path().string(), written);
        std::vector<uint8_t> image(kMaxDataSheetSize);
        size_t produced = 0;
        ASSERT_TRUE(written.Serialize(image.data(), image.size(), &produced)) << file;
        SensorDataSheet stored;
        ASSERT_TRUE(stored.Parse(image.data(), produced)) << file;
        ASSERT_EQ(stored.measurementCount, written.measurementCount) << file;
        for (int i = 0; i < written.measurementCount; ++i) {
            const DataSheetMeasurement& w = *written.MeasurementAt(i);
            const DataSheetMeasurement& s = *stored.MeasurementAt(i);
            const std::string where =
                file + " measurement " + std::to_string(w.id) + " (" + platform::Utf16ToUtf8(w.name.View()) + ") ";
            EXPECT_FALSE(w.resolution > 0 && s.resolution <= 0)
                << where << "resolution " << w.resolution << " is stored as " << s.resolution;
            const double span = std::max(std::fabs(w.lowerLimit), std::fabs(w.upperLimit));
            EXPECT_LE(std::fabs(s.lowerLimit - w.lowerLimit), w.resolution)
                << where << "lower limit " << w.lowerLimit << " is stored as " << s.lowerLimit;
            EXPECT_LE(std::fabs(s.upperLimit - w.upperLimit), w.resolution)
                << where << "upper limit " << w.upperLimit << " is stored as " << s.upperLimit;
            ASSERT_EQ(s.parameters.constantCount, w.parameters.constantCount) << where;
            for (int k = 0; k < w.parameters.constantCount; ++k) {
                const double c = w.parameters.constants[static_cast<size_t>(k)];
                const double kept = s.parameters.constants[static_cast<size_t>(k)];
                if (c == kept) continue;
                const double moved = c == 0 ? std::fabs(kept) : std::fabs(kept - c) / std::fabs(c) * span;
                EXPECT_LE(moved, w.resolution) << where << "constant " << k << " " << c << " is stored as " << kept
                                               << ": " << moved << " off at the limits, resolution " << w.resolution;
            }
        }
        ++sheets;
    }
    EXPECT_GT(sheets, 0);
}

}  // namespace

// The installation's language file (sent to a datalogger with the sheets) names every shipped sensor in
// each language it holds; an English program keeps the sheets' own names.
TEST(DataSheetStaged, TheShippedLanguageFileNamesEverySensor) {
    const std::vector<uint8_t> lang = ReadFile(VX_STAGED_LANG_FILE);
    ASSERT_FALSE(lang.empty());
    for (const auto& entry : fs::directory_iterator(VX_DATASHEET_DIR)) {
        if (entry.path().extension() != ".sds") continue;
        SCOPED_TRACE(entry.path().filename().string());
        for (const auto& [primary, sub] : {std::pair{7u, 1u}, std::pair{12u, 1u}}) {
            SensorDataSheet sheet;
            ASSERT_TRUE(ParseFile(entry.path(), sheet));
            ApplyDataSheetTexts(sheet, lang.data(), lang.size(), primary, sub);
            EXPECT_FALSE(sheet.localizedName.IsEmpty()) << "language " << primary;
            EXPECT_NE(sheet.localizedName.View(), sheet.name.View()) << "language " << primary;
        }
        SensorDataSheet english;
        ASSERT_TRUE(ParseFile(entry.path(), english));
        ApplyDataSheetTexts(english, lang.data(), lang.size(), 9, 1);
        EXPECT_TRUE(english.localizedName.IsEmpty());
    }
}
