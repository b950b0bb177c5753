// The calibration dialog: calibrates a measurement of a connected sensor by one or two points against
// reference values while it shows the live reading and the calibrated value, and optionally every
// other ready sensor that measures in the same units with it (the linked calibration). It works on
// copies of the sensors' set-up records; only OK hands the points back (change 6 for every record).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/NumberFormat.h"
#include "datamodel/store/SetupRecords.h"
#include "platform/gui/dialog.h"

class CommonCalDlg : public platform::gui::Dialog {
public:
    static constexpr uintptr_t kTimerId = 10;
    static constexpr uint32_t kTimerPeriod = 500 / 16;
    static constexpr int kAverageCount = 16;

    // Calibration types (the entry's `kind`).
    enum : int32_t { kTwoPoints = 1, kSlopeOnly = 2, kOffsetOnly = 3 };

    // The line of an entry: raw reading = slope × reference + offset. `valid` is false while the two
    // points share a reference or a reading; the slope and offset then keep their last values.
    struct Line {
        double slope = 0.0;
        double offset = 0.0;
        double initialSlope = 0.0;
        double initialOffset = 0.0;
        bool valid = false;
        bool initialValid = false;
        bool changed = false;  // the user changed its points
    };

    CommonCalDlg();
    ~CommonCalDlg() override;

    // Runs the dialog modally; answers 1.
    static int RunCalibrationDialog();

    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    void SelectSensor(int index);
    void SelectMeasurement(int index);
    void ApplyType(uint32_t radioId);
    void Recompute();
    void TakeReading(int point);
    void OnTimerTick();

    // The calibrated value of a raw reading under an entry's line (NaN while the line is undefined).
    static double CalibratedValue(const SensorCalibrationDef& entry, double raw);
    // Applies the entry's type to its points and computes its line.
    void RecomputeEntry(SensorCalibrationDef& entry);
    const Line& LineOf(const SensorCalibrationDef* entry) { return lines_[entry]; }

    std::unique_ptr<SensorSetupRecordList> setups;
    SensorSetupRecord* currentSetup = nullptr;
    SensorCalibrationDef* currentEntry = nullptr;
    double lastReading = 0.0;
    SensorSetupRecord* readSetup = nullptr;
    SensorCalibrationDef* readEntry = nullptr;
    double sum = 0.0;
    int count = 0;
    int averageCount = kAverageCount;
    int sweepIndex = -1;
    int sweepPoint = 1;
    std::vector<SensorSetupRecord*> linkedSetups;
    std::vector<SensorCalibrationDef*> linkedEntries;
    NumberFormat format;
    bool editsLive = false;
    bool timerRunning = false;

private:
    std::u16string FormatNumber(double value);
    void ShowNumber(uint32_t id, double value);
    void ShowPointEdit(uint32_t id, double value);
    void StartTimer();
    void StopTimer();
    bool Ready(const SensorSetupRecord* setup) const { return setup && setup->connected; }
    std::map<const SensorCalibrationDef*, Line> lines_;
};
