// What is measured and how it is shown: the Sensors screen (the experiment's sensors, their rates, averaging,
// options and visible measurements), the Calibrate Sensors dialog (two-point calibrations with a live
// reading), the Data Properties dialog (a column's name, units and number format) and the Timing screen
// (photogate timing setups with their constants and measurements).
//
// The windows read and change the sensor manager's objects directly; what they change lives there and is
// saved with the sensor records. Both screens register with the application core's factory by app type,
// the Sensors screen also as the place where a classic sensor is chosen, the Timing screen as the timing
// type chooser; the Data Properties dialog fills the core's "Data Properties..." slot.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/NumberFormat.h"
#include "fw/apps/settings.h"
#include "fw/string/wstring.h"
#include "fw/ui/form_list.h"
#include "fw/ui/menu.h"
#include "fw/ui/window.h"

class QXSensor;
struct QXSensorIndexEntry;

namespace fw {

class LoggerDataSource;
class Sensor;
class SensorBase;
class TimerSensor;

// The form lists' control id in all four windows.
inline constexpr uint16_t kSensorsListId = 10;
// Sensor IDs with rows of their own.
inline constexpr uint16_t kSensorIdSoundSensor = 2001, kSensorIdLinearPosition = 1131;
// Picture of a sensor that is on no port, and of a timing setup whose inputs are missing.
inline constexpr uint16_t kIconNotConnected = 1039;

// The display unit of a sample period: 0 samples per second (below 1 s), 1 seconds (below 60 s), 2 minutes
// (below an hour), 3 hours.
int32_t RateUnitForPeriod(float seconds);

// ---------------------------------------------------------------- Sensors screen

class SensorsApp : public GuiWindow, public FormObserver {
public:
    // Soft-key and command ids.
    enum : uint16_t {
        kMenuContinuous = 1,
        kMenuManual = 2,
        kMenuMode = 5,
        kMenuProperties = 6,
        kMenuMicrophone = 7,
        kMenuSoundSensor = 8,
        kMenuSoundLevel = 9,
        kMenuAudioNotes = 10,
        kMenuSensors = 11,
        kMenuAdd = 12,
        kMenuRemove = 13,
        kMenuCalibrate = 14,
        kMenuPrint = 15,
        kMenuPrintAll = 16,
        kMenuRebuild = 17,
        kMenuFirstDataSheet = 100,
        kMenuFirstClassic = 200,
    };
    // Row ids.
    enum : uint16_t {
        kRowRate = 1,
        kRowRateUnit = 2,
        kRowAveraging = 3,
        kRowScale = 4,
        kRowResolution = 5,
        kRowMicrophone = 6,
        kRowAdapter = 7,
        kRowZero = 9,
        kRowChannel = 10,
        kRowFirstMeasurement = 100,
    };
    static constexpr int32_t kZeroNow = 99;

    // One measurement group's row: the first measurement's id and whether any of the group is visible.
    struct MeasurementRow {
        int32_t id = 0;
        int32_t visible = 0;
    };

    GuiRect header;
    FormList* list = nullptr;  // child kSensorsListId
    std::vector<Sensor*> sensors;
    int16_t selected = -1;
    int32_t rateValue = 10;
    int32_t rateUnit = 0;
    int32_t averaging = 0;
    int32_t scaleIndex = 0;
    int32_t resolution = 0;
    int32_t microphoneSensitivity = 0;
    int32_t adapterSensitivity = 0;
    int32_t zeroSetting = 0;
    int32_t channelRanges[4] = {};
    // Row 100 + k binds entry k; a deque keeps the bound entries in place as it grows with the sensor.
    std::deque<MeasurementRow> measurementRows;
    std::vector<QXSensorIndexEntry*> classicEntries;
    std::unique_ptr<GuiMenu> classicMenu;

    SensorsApp() { focusMode = 1; }
    bool OnCreate() override;
    bool OnActivate() override;
    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    void OnSensorAttached() override;
    void OnSensorDetached(uint32_t key) override;
    void OnFormItemChanged(uint16_t id) override;

    void SelectSensor(int16_t index);
    void ReloadSensors();
    void UpdateMenu();
    // The classic sensor the user picks from the classic-sensor list; null when none.
    std::unique_ptr<QXSensor> ChooseQXSensor();
    Sensor* SelectedSensor() const;
    // The left edge of sensor i's 16 × 32 box.
    int BoxX(int i) const;

private:
    void BuildRows(Sensor* s);
    void ApplyRate(Sensor* s);
    void SetRateChoices(Sensor* s, FormItem* row);
    void SetSamplingMode(uint16_t mode);
    void RemoveSelected();
    void AddFromDataSheet(uint16_t id);

    std::vector<FormChoice> rateChoices_;
};

// ---------------------------------------------------------------- Data Properties dialog

// Closing keys of EditDataProperties beside OK and Cancel ("No Data" with the extra keys).
inline constexpr int16_t kDataPropertiesGraph = 100;
// The fixed style choice of geographic angles.
inline constexpr int32_t kNotationGeographic = 5;

// The values the dialog edits: one set for the whole firmware, so one dialog at a time.
struct DataPropertiesValues {
    static constexpr size_t kFieldChars = 256;
    char16_t name[kFieldChars] = {};
    char16_t units[kFieldChars] = {};
    ::NumberFormat format;
    int32_t notation = 0, digits = 0, exponentLow = 0, exponentHigh = 0;
    float zeroBand = 0;
    FormChoice styles[6];  // NumericStyleChoices and its end entry
};
DataPropertiesValues& SharedDataProperties();

class DataPropertiesDialog : public FormDialog {
public:
    enum : uint16_t { kRowName = 1, kRowUnits, kRowStyle, kRowDigits, kRowLow, kRowHigh, kRowZero };

    LoggerDataSource* source;
    ::NumberFormat display;  // the zero row's format: the edited one without zero snap and limit check
    FormItem* zeroRow = nullptr;
    FormItem* digitsRow = nullptr;
    bool extraKeys = false;

    explicit DataPropertiesDialog(LoggerDataSource* s);
    bool OnCreate() override;
    void OnFormItemChanged(uint16_t id) override;
    void RefreshZeroFormat();

private:
    void BindDigits(int32_t minimum, int32_t maximum);
};

// Runs the dialog on a column: 1 OK, 8 Cancel (or "No Data"), 100 "Graph"; 8 at once without a column.
// OK and "Graph" apply name, units and (for a column without text) the number format.
int16_t EditDataProperties(LoggerDataSource* source, bool extraKeys);

// ---------------------------------------------------------------- Calibrate Sensors dialog

struct CalibrationRow {
    LoggerDataSource* source = nullptr;
    uint16_t measurementId = 0;
    uint16_t rawId = 0;
    bool sensorActive = false;
    WString label, units, rawUnits;
    int32_t type = 1;  // 1 "2 Point", 2 "1 Point Slope", 3 "1 Point Offset"
    double cal1 = 0, raw1 = 0, cal2 = 0, raw2 = 0;
    double slope = 0, intercept = 0;  // raw units per calibrated unit; raw at calibrated 0

    // Whether the two points define a line (neither the calibrated nor the raw values equal).
    bool Defined() const { return cal1 != cal2 && raw1 != raw2; }
    // Type 2 keeps the raw reading at calibrated 0, type 3 the slope; then slope and intercept anew.
    void Recompute();
    // The calibrated value of a raw reading under the current points; false when they define no line.
    bool Calibrated(double raw, double* out) const;
};

struct CalibrationGroup {
    Sensor* sensor = nullptr;
    std::vector<CalibrationRow> rows;
};

class CalibrateSensorsDialog : public FormDialog {
public:
    enum : uint16_t { kReadPoint1 = 101, kReadPoint2 = 102 };
    enum : uint16_t { kRowGroup = 1, kRowMeasurement, kRowSimilar, kRowType, kRowCal1, kRowRaw1, kRowCal2, kRowRaw2 };
    static constexpr uint32_t kReadIntervalMs = 500;
    static constexpr int kLiveReadings = 16;

    int32_t selectedGroup = -1;
    int32_t selectedRow = -1;
    int32_t allSimilar = 0;
    std::vector<CalibrationGroup> groups;
    Sensor* initialSensor = nullptr;
    std::vector<FormChoice> groupChoices, rowChoices;
    ::NumberFormat numberFormat;
    GuiRect readout;
    bool firstReading = true;
    double liveAverage = 0;
    uint32_t lastRead = 0;
    bool readoutShown = false;
    bool sensorGone = false;  // a sensor went while the dialog was open: it ends as Cancel

    CalibrateSensorsDialog(const std::vector<Sensor*>& sensors, Sensor* initial);
    bool OnCreate() override;
    bool OnActivate() override;
    void OnIdle() override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    void OnSensorDetached(uint32_t key) override;
    void OnFormItemChanged(uint16_t id) override;
    void Draw() override;

    void BuildForm();
    CalibrationRow* SelectedRow();
    // The number as the dialog shows it (4 significant digits).
    WString FormatNumber(double v);

private:
    bool ReadAverage(Sensor* sensor, uint16_t rawId, bool start, double* out);
    void ReadPoint(int point);
    void ApplyToSimilar(int point);
    void DrawReadout(const CalibrationRow& row);
    void EraseReadout();
    bool WriteAll();
};

// Runs the dialog on the sensors with `initial` selected first (none: the first sensor that has rows);
// true when it ended with OK. Without a measurement to calibrate on any of them a message says so (naming
// `initial`) and no dialog opens.
bool RunCalibrateSensorsDialog(const std::vector<Sensor*>& sensors, Sensor* initial);

// ---------------------------------------------------------------- Timing screen

class TimingApp : public GuiWindow, public FormObserver {
public:
    enum : uint16_t { kMenuAdd = 1, kMenuRemove = 2, kMenuFirstType = 100 };
    static constexpr uint16_t kRowFirstConstant = 100, kRowFirstMeasurement = 150;

    struct MeasurementRow {
        int32_t key = 0;
        int32_t visible = 0;
    };

    std::vector<TimerSensor*> timers;
    int16_t selected = -1;
    GuiRect strip;
    std::unique_ptr<GuiMenu> addMenu, chooserMenu;
    FormList* list = nullptr;  // child kSensorsListId
    // Row 150 + k binds entry k; grows with the setup.
    std::deque<MeasurementRow> measurementRows;
    // The drawn cells of the strip, as the last drawing laid them out (pointer hits use them).
    std::vector<GuiRect> cells;

    bool OnCreate() override;
    bool OnActivate() override;
    void Draw() override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    void OnSensorAttached() override;
    void OnSensorDetached(uint32_t key) override;
    void OnFormItemChanged(uint16_t id) override;

    void RefreshTimers();
    void SelectTimer(int16_t index);
    // The timing type the user picks (0 for none): with motion sensors from the chooser menu, else from the
    // "Add" menu.
    int32_t ChooseTimingType(bool withMotionSensors);
    // The port label of an active setup: port numbers with subscript one and two for the channels used.
    static WString PortLabel(TimerSensor& timer);

private:
    void RemoveSelected();
    void LayOutCells();
};

// Registers the Sensors and Timing screens and the Data Properties dialog with the application core.
void RegisterSensorsApps();

}  // namespace fw
