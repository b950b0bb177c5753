// The self-description of a plug-and-play sensor: its binary datasheet image (main part and the
// extension of version 2.0 sheets), the in-memory model, and the "datasheet.lang" file whose texts
// replace the sheet's own in other user-interface languages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/WString.h"

class ByteCursor;
class SensorDataSheet;
struct DataSheetMeasurement;

// Error codes left in SensorDataSheet::error.
namespace DataSheetError {
inline constexpr uint32_t TooManyMeasurements = 0x81000001;
inline constexpr uint32_t SizeMismatch = 0x81000002;
inline constexpr uint32_t BadRecord = 0x81000003;  // a measurement or extension record, or a short image
inline constexpr uint32_t NoChecksum = 0x81000004;
inline constexpr uint32_t ChecksumMismatch = 0x81000005;
inline constexpr uint32_t BadSize = 0x81000006;
}  // namespace DataSheetError

inline constexpr int kMaxDataSheetMeasurements = 32;
inline constexpr size_t kMaxDataSheetSize = 8192;
// Longest text the model keeps; longer texts are cut when read or written.
inline constexpr int kMaxDataSheetText = 254;

// The decoded parameter block of a measurement.
struct DataSheetParams {
    DataSheetMeasurement* source = nullptr;  // types 3, 4, 5, 7: resolved by SensorDataSheet::LinkSources
    uint32_t type = 0;
    uint32_t rawSize = 0;  // 4 for type 0, the stored byte for types 1 and 2, else 0
    int sourceCount = 0;
    std::array<int, 16> sourceIds{};
    uint32_t subtype = 0;  // types 4 and 8
    std::array<int, 4> type7Flags{};
    WString text;  // type 6
    int constantCount = 0;
    std::array<double, 16> constants{};

    // Decodes a block of `type` from a cursor limited to its bytes; false when it runs short or
    // exceeds what the model holds.
    bool Read(ByteCursor& cursor, uint32_t type);
    void Write(ByteCursor& cursor) const;
    // Bytes Write produces (the parameter length written into the image).
    size_t EncodedSize() const;
};

struct DataSheetMeasurement {
    SensorDataSheet* owner = nullptr;
    uint16_t id = 0;
    WString name, units, extraText;
    WString localizedName, localizedUnits, localizedExtraText;
    uint8_t type = 0;
    uint8_t parameterLength = 0;
    std::vector<uint8_t> rawParameters;
    DataSheetParams parameters;
    std::array<int, 8> flags{};
    double resolution = 0.0;
    uint8_t decimals = 0;
    uint8_t displayKind = 0;  // 0 none, 1 digits, 2 graph, 3 table, 4 meter
    double lowerLimit = 0.0, upperLimit = 0.0;
    double extraValue1 = 0.0, extraValue2 = 0.0;

    bool Read(ByteCursor& cursor);
    bool Write(ByteCursor& cursor) const;
    // Old one-byte flag form: sheets of a version above 0 and below 2.0.
    bool UsesOldFlags() const;
};

class SensorDataSheet {
public:
    SensorDataSheet() = default;
    SensorDataSheet(const SensorDataSheet&) = delete;
    SensorDataSheet& operator=(const SensorDataSheet&) = delete;

    bool Parse(const uint8_t* bytes, size_t length);
    bool Read(ByteCursor& cursor);
    bool Serialize(uint8_t* buffer, size_t capacity, size_t* produced);
    bool Write(ByteCursor& cursor, size_t* produced);

    DataSheetMeasurement* FindMeasurement(uint16_t id) const;
    bool LookupPair(uint8_t key, uint8_t* value = nullptr) const;
    uint32_t ParseVersion() const;
    bool IsVersion2() const { return ParseVersion() > 0x1FFFF; }
    // The parameter blocks of the type-3 measurements in table order (at most capacity).
    int CollectCalibrations(DataSheetParams** out, int capacity) const;
    void ResetLocalizedTexts();
    void LinkSources();
    void SetFilePath(const WString& path) { filePath = path; }
    const WString& FilePath() const { return filePath; }

    // A new measurement at the end of the table (owner set); null when the table is full.
    DataSheetMeasurement* AddMeasurement();
    DataSheetMeasurement* MeasurementAt(int i) const {
        return i >= 0 && i < kMaxDataSheetMeasurements ? measurements[static_cast<size_t>(i)].get() : nullptr;
    }
    void SortMeasurements();

    uint16_t sensorId = 0;
    uint16_t maximumSize = 0;
    uint16_t size = 0;
    uint16_t extensionSize = 0;
    uint16_t rateGroup = 0;
    std::array<char, 4> version{};
    WString code;
    uint16_t measurementCount = 0;  // entries of the table in use
    std::array<uint8_t, 32> icon{};
    WString name;
    WString localizedName;
    uint16_t textLanguage = 0;
    uint16_t textSublanguage = 0;
    uint32_t slowestPeriod = 0;  // rate words: bit 31 set = whole seconds in bits 0..30, else hertz
    uint32_t fastestPeriod = 0;
    uint32_t defaultRate = 0;
    uint32_t spareWord1 = 0;
    uint32_t spareWord2 = 0;
    uint32_t checksum = 0;
    uint32_t error = 0;
    std::array<std::unique_ptr<DataSheetMeasurement>, kMaxDataSheetMeasurements> measurements;
    int pairCount = 0;
    std::vector<uint8_t> pairTable;  // key, value
    WString filePath;

private:
    bool ReadExtension(ByteCursor& cursor);
    void WriteExtension(ByteCursor& cursor);
    bool ReadExtensionRecord(uint8_t type, ByteCursor& body);
    bool IsFirstOfItsId(int i) const;
};

uint32_t DataSheetChecksum(const uint8_t* bytes, size_t length);

// Applies "datasheet.lang" (found through the language resources) for the program's language.
// A missing file changes nothing.
void LoadDataSheetTexts(SensorDataSheet& sheet);
// The language file's records for a program of that primary language and sublanguage; true when a
// measurement name was replaced. With cutArabicRemarks, sensor names, measurement names and units of an
// Arabic section end before their first '[' (the datalogger's screens).
bool ApplyDataSheetTexts(SensorDataSheet& sheet, const uint8_t* bytes, size_t length, unsigned programPrimary,
                         unsigned programSub, bool cutArabicRemarks = false);
// Chooses the texts a sheet shows in the program's language: an English program drops another
// language's localized texts, any other language loads them from "datasheet.lang".
void LocalizeDataSheet(SensorDataSheet& sheet);
void LocalizeDataSheet(SensorDataSheet& sheet, unsigned programPrimary, unsigned programSub);

// The localized text when it is not empty, else the sheet's own text; at most capacity - 1 characters.
void PickLocalizedText(const WString& own, const WString& localized, char16_t* out, int capacity);
