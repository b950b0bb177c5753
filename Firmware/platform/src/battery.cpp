// The battery manager's period and gauge update.
#include "fw/platform/battery.h"

#include "fw/platform/date_time.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"

namespace fw {

namespace {
constexpr uint32_t kChargerLedBit = 0x8;
constexpr uint32_t kGaugePeriodMs = 3000;
}  // namespace

// Debounces the charger LED bit. A change puts chargeState at 2 and restarts the count, so a
// blinking LED stays at 2; only the 31st unchanged call in a row moves it to 0 or 1. The count
// goes on climbing because Update waits for 600.
void BatteryManager::Tick() {
    const uint32_t led = (ReadInputWord() & kChargerLedBit) ? 1 : 0;
    if (led == lastLedBit_) {
        if (++stableCount > 30) chargeState = static_cast<int>(led);
    } else {
        chargeState = 2;
        stableCount = 0;
    }
    lastLedBit_ = led;
}

void BatteryManager::SetChargeEnable(bool on) {
    chargeEnabled = on ? 1 : 0;
    const uint8_t byte = chargeEnabled;
    DeviceCommand(500, kCommandChargeEnable, &byte, 1);
}

void BatteryManager::SetChargerAllowed(bool allowed) {
    if (allowed)
        ClearStatusFlags(kStatusChargerOff);
    else
        SetStatusFlags(kStatusChargerOff);
}

bool BatteryManager::IsChargerAllowed() const { return (GetStatusFlags() & kStatusChargerOff) == 0; }

void BatteryManager::Update() {
    KernelState& k = Kernel();
    const bool onAc = IsOnAcPower();
    // Only a change of power source gets in here. Charging stops on either edge, and a return to
    // AC restarts stableCount, so the wait for 600 starts afresh.
    if (onAc != (lastOnAc != 0)) {
        SetChargeEnable(false);
        SetChargerAllowed(onAc);
        if (onAc) stableCount = 0;
        lastOnAc = onAc ? 1 : 0;
        if (k.hooks.setExternalPower) k.hooks.setExternalPower(onAc);
    }
    // An equality test, so the enable command belongs to the moment the count stands at 600 and is
    // not repeated for higher counts.
    if (onAc && stableCount == 600 && chargeState == 1) SetChargeEnable(true);

    const uint32_t now = k.millisecondCounter.load(std::memory_order_relaxed);
    // Unsigned subtraction survives the counter's wrap: from 0xFFFFFF00 to 0x100 is 512 ms, still
    // too early. Everything below runs at the gauge period only.
    if (gaugeReadOnce_ && now - lastGaugeRead_ < kGaugePeriodMs) return;
    gaugeReadOnce_ = true;
    lastGaugeRead_ = now;
    gaugeCharging = (ReadGaugeRegister(1) & 0x80) ? 1 : 0;
    // The division comes first and truncates, so the result moves in steps of 10: a reading of 79
    // gives 4 * 10 - 20 = 20.
    temperature = ReadGaugeRegister(2) / 16 * 10 - 20;
    millivolts = ReadGaugeRegister(11) * 7200 / 256;
    if (const int full = ReadGaugeRegister(5); full > 0) {
        // With registers 3, 23 and 5 at 50, 128 and 100 this is 12928 * 100 / 25600 = 50. A zero
        // register 5 skips the division and leaves the old percent.
        const int pct = (ReadGaugeRegister(23) + ReadGaugeRegister(3) * 256) * 100 / (full * 256);
        percent = pct > 100 ? 100 : pct;
    }
    if (onAc && !chargeEnabled && k.hooks.foldUsbActivity) k.hooks.foldUsbActivity();

    // Without AC, at least 7000 mV is enough while percent is nonzero, otherwise 7100. Four low
    // gauge periods in a row request shutdown; the equality keeps the fifth from asking again.
    if (onAc || (percent != 0 && millivolts > 6999) || millivolts > 7099) {
        lowCount = 0;
    } else if (++lowCount == 4 && k.hooks.requestShutdown) {
        k.hooks.requestShutdown();
    }
    if (debugScreenOpen) DrawDebugLines();
}

void BatteryManager::DrawDebugLines() {
    const auto r = [this](int n) { return ReadGaugeRegister(n); };
    // From line 2 down; a line too long for the screen goes on over the next one and pushes the rest down.
    int line = 2;
    line += ScreenPrintf(int16_t(line), u"flg1=%02x flg2=%02x TMP=%02x PPD=%02x PPU=%02x     ", r(1), r(6), r(2), r(7),
                         r(8));
    line += ScreenPrintf(int16_t(line), u"NAC=%02x%02x SAE=%02x%02x DCR=%02x LMD=%x            ", r(3), r(23), r(15),
                         r(16), r(24), r(5));
    line += ScreenPrintf(int16_t(line), u"VSR=%02x%02x VSB=%02x CPI=%02x CACT=%02x CACD=%02x          ", r(18), r(19),
                         r(11), r(9), r(13), r(14));
    line +=
        ScreenPrintf(int16_t(line), u"RCAC=%02x PPFC=%02x INTSS=%02x VTS=%02x          ", r(17), r(30), r(56), r(12));
    line += ScreenPrintf(int16_t(line), u"mv=%d pct=%d temp=%d fgchg=%d", millivolts, percent, temperature,
                         int(gaugeCharging));
    line += ScreenPrintf(int16_t(line), u"mv430=%d (0x%x)       ", cachedReading * 1000 / 409, cachedReading);
    // Indexed by chargeState, so the order must match the values that Tick stores.
    static const char16_t* const kStates[] = {u"chg", u"done", u"blnk"};
    const char16_t* state = chargeState >= 0 && chargeState <= 2 ? kStates[chargeState] : u"???";
    ScreenPrintf(int16_t(line), u"Brik=%d, LED=%d%s stable=%d chdn=%d chgen=%d chg=%d     ", int(IsOnAcPower()),
                 int(lastLedBit_), state, stableCount / 10, int(chargeEnabled), int(IsChargerAllowed()),
                 int(IsGaugeCharging()));
}

void ShowBatteryDebugScreen() {
    if (auto show = Kernel().hooks.showBatteryDebugScreen) show();
}

}  // namespace fw
