// The setup window's pages for the selected sensor: sampling (rate, unit, gain or option, zeroing),
// measurements (rows of six: on/off and unit), constants, the motion sensor's speed of sound and the
// rotary motion sensor's resolution and linear scale. Each page edits the set-up record the setup window
// lends it (`setup`, null when none) and passes every edit on at once through the record; the pages
// keep no settings of their own.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "datamodel/manager/DataManagerSlave.h"
#include "datamodel/store/SetupRecords.h"
#include "platform/gui/propsheet.h"

// The common base: after the page operations, what the setup window calls on every page.
class SetupPropertyPage : public platform::gui::PropertyPage {
public:
    explicit SetupPropertyPage(uint32_t templateId);
    // Enables or disables what must not change during a run.
    virtual void SetRunning(bool /*running*/) {}
    // Shows the current record.
    virtual void Refresh() = 0;

    SensorSetupRecord* setup = nullptr;  // borrowed

protected:
    // Filling controls sends their change notices; handlers act only on the user's edits.
    bool filling_ = false;
};

class SetupSamplingPage : public SetupPropertyPage, public DataManagerSlave {
public:
    SetupSamplingPage();
    void SetRunning(bool running) override;
    void Refresh() override;
    void SampleRateChanged(double hz) override;

    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

private:
    bool running_ = false;
};

class SetupMeasurementPage : public SetupPropertyPage {
public:
    static constexpr int kRows = 6;
    static constexpr uint32_t kCheckIds[kRows] = {1039, 1040, 1043, 1046, 1048, 1050};
    static constexpr uint32_t kComboIds[kRows] = {1037, 1041, 1044, 1047, 1049, 1051};

    SetupMeasurementPage();
    bool OnInitDialog() override;
    void Refresh() override;
    int PageCount() const;
    void ShowPage(int page);
    // Every command passes here first: the row is found from the id being routed.
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

    std::unique_ptr<std::vector<MeasurementGroup>> groups;
    int firstGroup = 0;
    uint32_t lastCommandId = 0;

private:
    std::vector<uint32_t> checkIds_, comboIds_;
};

class SetupConstantPage : public SetupPropertyPage {
public:
    static constexpr int kRows = 5;
    static constexpr uint32_t kNameIds[kRows] = {1715, 1719, 1722, 1725, 1728};
    static constexpr uint32_t kValueIds[kRows] = {1716, 1718, 1721, 1724, 1727};
    static constexpr uint32_t kUnitIds[kRows] = {1717, 1720, 1723, 1726, 1729};

    SetupConstantPage();
    bool OnInitDialog() override;
    void Refresh() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

    uint32_t lastCommandId = 0;

private:
    void TakeConstant(int row);
    std::vector<uint32_t> nameIds_, valueIds_, unitIds_;
    double values_[kRows] = {};  // each taken whole when its field is left
};

class SetupMotionSensorPage : public SetupPropertyPage {
public:
    static constexpr uintptr_t kTimerId = 99;
    static constexpr uint32_t kTimerPeriod = 333;

    SetupMotionSensorPage();
    void Refresh() override;
    void SetRunning(bool running) override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
    // One tick of the live distance.
    void OnTimerTick();
    bool TimerRunning() const { return timerRunning_; }

    double echoTime = 0.0;

private:
    void StartTimer();
    void StopTimer();
    bool timerRunning_ = false;
    double knownDistance_ = 1.0;  // judged whole at Calibrate
};

class SetupRotaryMotionPage : public SetupPropertyPage {
public:
    // The custom distance's range, in the units of the presets.
    static constexpr double kLowestCustomDistance = 0.0001, kHighestCustomDistance = 10;

    SetupRotaryMotionPage();
    void Refresh() override;
    void SetRunning(bool running) override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

private:
    void TakeCustomDistance();
    double customDistance_ = 0;  // taken whole when its field is left
};

// Whether a run is going on (recording or waiting for its start condition).
bool SetupRunActive();
