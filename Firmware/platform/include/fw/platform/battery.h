// The battery manager: mains adapter, charger state from its LED line, charge enable and the gas gauge's
// readings. The simulated device always runs on its adapter and every gauge register and input line
// reads 0, so the status bar shows 50 % and, after 31 stable periods, "charging".
#pragma once
#include <cstdint>

namespace fw {

class BatteryManager {
public:
    bool Start() { return true; }
    // The battery period of the tick (every 121 ticks).
    void Tick();
    // The gauge update; nothing schedules it in this device, so the readings keep their start values.
    // While the debug screen is open it also draws the gauge's registers and the charger's state on
    // debug lines 2 to 8.
    void Update();

    // The simulated unit runs on its adapter; a test can take it off.
    bool IsOnAcPower() const { return onAcPower != 0; }
    void SetChargeEnable(bool on);
    void SetChargerAllowed(bool allowed);
    bool IsChargerAllowed() const;
    bool IsGaugeCharging() const { return false; }
    double GetCurrent() const { return 0.0; }
    void RefreshGauge() { cachedReading = 0; }
    int ReadGaugeRegister(int) const { return 0; }

    int percent = 50;
    int millivolts = 0;
    int temperature = 20;
    uint8_t gaugeCharging = 0;
    uint8_t onAcPower = 1;
    int stableCount = 0;
    int chargeState = 2;  // 0 charging, 1 charge done, 2 unknown
    uint8_t lastOnAc = 0;
    uint8_t chargeEnabled = 1;
    uint8_t debugScreenOpen = 0;
    int lowCount = 0;
    int cachedReading = 0;

private:
    void DrawDebugLines();

    uint32_t lastLedBit_ = 0;
    uint32_t lastGaugeRead_ = 0;
    bool gaugeReadOnce_ = false;
};

// The hidden service screen that toggles the charger lines (the toolkit's popup; nothing without it).
void ShowBatteryDebugScreen();

}  // namespace fw
