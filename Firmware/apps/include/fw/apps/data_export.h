// The table's data export: the dialog that lists the columns with "Export" / "Don't Export", adds further
// data, names the file and chooses its format, and the writer of the five formats (tab-separated 8-bit or
// UTF-16 text, ArcGIS text, GPX and KML from the GPS sensor). The Table's export goes to the USB stick; in
// the simulator the finished file is also offered for copying to the PC (an export to the RAM volume is
// removed from it afterwards).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "base/NumberFormat.h"
#include "fw/apps/settings.h"
#include "fw/platform/file_stream.h"
#include "fw/string/wstring.h"

namespace fw {

class DataSourceGroup;
class LoggerDataSource;
class UserDataSource;
class Volume;

enum TableExportFormat : int32_t {
    kExportAscii = 1,
    kExportUnicode = 2,
    kExportArcGis = 3,
    kExportGpx = 4,
    kExportKml = 5
};

inline constexpr int kMaxExportColumns = 20;
inline constexpr int kExportNameChars = 64;
inline constexpr uint16_t kGpsSensorId = 237;
inline constexpr uint16_t kNoExportIndex = 0xFFFD;

// One column as the export sees it: a value of the group's rows, or a user column.
struct ExportColumn {
    DataSourceGroup* group = nullptr;
    uint16_t valueIndex = kNoExportIndex;
    uint16_t memberIndex = kNoExportIndex;
    int32_t partner = -1;
    UserDataSource* user = nullptr;
    uint8_t text = 0;
    ::NumberFormat format;
    WString name, units;  // units in parentheses, empty without

    bool IsEmpty() const { return !group && !user; }
};

// The measurements of the GPS sensor the export uses, in table order: latitude and longitude degrees,
// elevation, latitude and longitude minutes, satellite count.
inline constexpr uint16_t kGpsMeasurements[6] = {0, 1, 4, 5, 6, 7};

struct GpsEntry {
    LoggerDataSource* source = nullptr;
    int32_t column = 0;
};

// Degrees and minutes as signed decimal degrees.
double DegreesMinutesToDecimal(float degrees, float minutes);

// The ArcGIS field name of a heading, made unique against the names already given.
WString ArcGisFieldName(const WString& name, const WString* given, int count);

class TableExportDialog : public FormDialog {
public:
    enum : uint16_t { kListId = 100, kRowFileName = 100, kRowFormat = 101, kRowTimeZone = 102, kRowDaylight = 103 };
    enum : uint16_t { kCommandAddData = 10, kCommandAddAll = 11 };

    ExportColumn columns[kMaxExportColumns];
    int32_t exportFlags[kMaxExportColumns] = {};
    int32_t columnCount = 0;
    std::unique_ptr<DataSourceGroup> group;
    LoggerDataSource* nameSource = nullptr;
    uint8_t dateTime = 0;
    Volume* volume = nullptr;  // none: the USB stick plugged in when OK is pressed
    char16_t fileName[kExportNameChars + 1] = {};
    int32_t format = kExportUnicode;
    int32_t timeZone = -1;
    int32_t daylightSaving = 2;
    GpsEntry gps[kMaxExportColumns];
    bool gpsPresent = false;

    TableExportDialog(const ExportColumn* tableColumns, int tableCount, const DataSourceGroup* tableGroup,
                      bool dateTimeFlag, Volume* target);
    ~TableExportDialog() override;

    bool OnCreate() override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    void OnFormItemChanged(uint16_t id) override;

    bool SetUpGpsColumns();
    uint16_t FirstRun(LoggerDataSource* source) const;
    bool WriteExportFile(FileStream& file);
    // False when there is no target: no stick plugged in (said to the user; nothing is written).
    bool ExportAllData();

    // The choice lists, their texts set at every creation (the format list ends after "ASCII" without GPS).
    FormChoice formats_[6];
    FormChoice exportChoices_[3];
    FormChoice daylightChoices_[4];

    // The export's outcome, for the caller and the tests: 0 none, 1 complete, 2 cancelled, 3 failed.
    int outcome = 0;
    // Whether the save dialog was offered, and whether the PC file was then written whole.
    bool pcOffered = false, pcSaved = false;

private:
    WString TargetPath() const;
    bool IsExported(int i) const { return !columns[i].IsEmpty() && exportFlags[i] == 1; }
    bool IsTextFormat() const { return format >= kExportAscii && format <= kExportArcGis; }
    void AddColumnRow(int i);
    int AddGroupColumn(LoggerDataSource* source, uint16_t run);
    void FinishAddedColumn(int i);
    void AddUserColumn(UserDataSource* user);
    bool AddData();
    bool AddAll();
    bool WriteLine(FileStream& file, const WString& line);
    WString HeaderLine();
    // The column's text at row n; *present tells whether the column has an entry there at all.
    WString ValueText(int i, uint32_t n, const float* row, bool groupHasRows, bool* present = nullptr);
    bool ReadRow(uint32_t n, float* row, uint16_t valuesPerRow);
    void WritePositionRow(FileStream& file, int pass, uint32_t n, const float* row, uint32_t runStart, int32_t zone);
    void CopyToPc(bool keepOnUnit);

    bool writeFailed_ = false;
    bool gpsReady_ = false;  // the last GPS set-up found all six columns
};

// Runs the export dialog on the table's columns and group, with the USB stick as target.
void RunExportDialog(const ExportColumn* columns, int count, const DataSourceGroup* group, bool dateTime);

// The same for a table whose column records carry the export's fields under the same names (the Table app's
// columns): the fields the export reads are copied.
template <class Column>
void RunExportDialog(const Column* columns, int count, const DataSourceGroup* group, bool dateTime) {
    ExportColumn copies[kMaxExportColumns];
    const int n = count < 0 ? 0 : count > kMaxExportColumns ? kMaxExportColumns : count;
    for (int i = 0; i < n; ++i) {
        ExportColumn& c = copies[i];
        c.group = columns[i].group;
        c.valueIndex = columns[i].valueIndex;
        c.memberIndex = columns[i].memberIndex;
        c.partner = columns[i].partner;
        c.user = columns[i].user;
        c.text = columns[i].text;
        c.format = columns[i].format;
        c.name = columns[i].name;
        c.units = columns[i].units;
    }
    RunExportDialog(copies, n, group, dateTime);
}

}  // namespace fw
