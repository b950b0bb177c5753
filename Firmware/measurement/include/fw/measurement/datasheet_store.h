// The datasheet store: the folder "datasheets" on the flash disk with one binary datasheet per sensor id,
// the language file "datasheet.lang" and the classic sensor databases; the index of its sheets, loading,
// writing and translating a sheet, and the classic database of the current language.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "acquisition/link/QXSensorDatabase.h"
#include "acquisition/link/SensorDataSheet.h"
#include "fw/string/wstring.h"

namespace fw {

struct DataSheetIndexEntry {
    WString fileName;
    uint16_t sensorId = 0;
    WString sensorName;   // the file's, or the current language's from "datasheet.lang"
    uint32_t iconId = 0;  // sensor id | 0x8000: the user glyph made from the sheet's icon
};

// Sheets larger than this are refused (read, serialized or written).
inline constexpr uint32_t kMaxStoredDataSheet = 8192;

// "\\__flash\datasheets", with a closing backslash where a file name follows.
WString DataSheetFolder(bool withSlash);

// Empties the store and fills it again from the installation (Host().InstallationFolder()): the sheets
// "datasheets/*.sds", the first "datasheet.lang" and every "*.qkr" below "lang". Files named
// "sensor<digit>..." are left out. A failed write is reported to the user and ends that file.
void InstallDataSheetsFromPc();
void InstallDataSheetsFromPc(const std::filesystem::path& installation);

void RebuildDataSheetIndex();
void ClearDataSheetIndex();
const std::vector<DataSheetIndexEntry>& DataSheetIndex();

// The first `length` bytes of the id's stored sheet; false when the index has none or the read fails.
bool ReadDataSheetBlock(uint16_t sensorId, uint8_t* buffer, uint16_t length, uint16_t* outLength);
// The id's stored sheet parsed, its file path remembered; null when there is none or it does not parse.
std::unique_ptr<SensorDataSheet> LoadDataSheetById(uint16_t sensorId);
// Writes the sheet over `existing`'s file, or as "Sensor<id>.sds" (the index then rebuilt). A failed
// write is drawn on screen line 6. Whether the write succeeded.
bool WriteDataSheetFile(const SensorDataSheet* existing, SensorDataSheet* sheet);

// The stored "datasheet.lang" applied to the sheet for the current language; true when a measurement
// name was replaced (false without the file).
bool ApplyDataSheetLanguage(SensorDataSheet* sheet);
// Gives the sheet the texts of the current language: English brings back its own texts, another
// language applies "datasheet.lang". True when texts were replaced.
bool LocalizeDataSheet(SensorDataSheet* sheet);

// What the datasheet exchange needs of a sensor: the port it sits on (-1: none), its id, and its set-up from
// the sheet chosen (the sensor keeps no pointer to it).
class DataSheetSensor {
public:
    virtual ~DataSheetSensor() = default;
    virtual int32_t Port() const = 0;
    virtual uint16_t SensorId() const = 0;
    virtual void SetSensorId(uint16_t id) = 0;
    virtual bool ConfigureFromDataSheet(const SensorDataSheet& sheet, int32_t mode, int32_t value) = 0;
};

// A plugged-in sensor's datasheet against the stored one: the newer configures the sensor, the other side
// is brought up to date (a sensor rewritten from the store keeps its own calibrations). Failures are drawn
// on the screen from line 0. 1, or 0 when neither the sensor nor the store has a sheet.
int TransferSensorDataSheet(DataSheetSensor* sensor);

// Every index entry the Sensors application offers to add (not 221, 1128, 1129).
void ListAvailableDataSheets(std::vector<DataSheetIndexEntry>& out);

// The classic database of the current language (UI text 589) read from the store.
void LoadQXSensorDatabase();
void ListQXSensors(std::vector<QXSensorIndexEntry*>& out);
// The classic sensor of that number (its sensor type) built from the stored database; null when none.
std::unique_ptr<QXSensor> FindQXSensor(int number);
// The classic sensor of one entry of ListQXSensors; null when its record does not load.
std::unique_ptr<QXSensor> LoadQXSensorEntry(const QXSensorIndexEntry& entry);

}  // namespace fw
