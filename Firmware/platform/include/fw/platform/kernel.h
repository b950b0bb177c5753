// The firmware's process-wide state and its heartbeat. The state (clocks, status word, event queue, the
// scanners' inputs and memories, tick dividers) lives in one block of the process context
// (platform/context.h), so every test starts a fresh firmware and the simulator's ends with its context.
#pragma once
#include <atomic>
#include <cstdint>

#include "fw/graphics/canvas.h"
#include "fw/platform/address_space.h"
#include "fw/platform/battery.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/host.h"

namespace fw {

class Volume;
class UsbSpectrometer;

// Calls from the platform up into layers built on it (USB controller, signal generator, sensor ports,
// application), filled by those layers at start. An empty entry skips its step.
struct PlatformHooks {
    void (*usbTick)() = nullptr;
    void (*generatorTick)() = nullptr;
    // True while sampling runs and the sensor manager is not sleeping between samples.
    bool (*portsSampling)() = nullptr;
    // The eleven sensor ports' service, the amplifier's generator and the periodic port command.
    void (*servicePorts)() = nullptr;
    // Whether a sensor sits on an external port (the sensor ports' own test); empty: the port link's
    // status answers.
    bool (*sensorPresent)(int port) = nullptr;
    // The application hears that the mains adapter came or went, and is asked to power down.
    void (*setExternalPower)(bool onAdapter) = nullptr;
    void (*requestShutdown)() = nullptr;
    // The USB device side folds its activity count into its maximum (on waking, and while the charger
    // is held off on the adapter).
    void (*foldUsbActivity)() = nullptr;
    // The USB controller starts again (after a timed sleep).
    void (*resetUsb)() = nullptr;
    // The application's start, its event loop (returns at power down) and the save of its state at the
    // end of the firmware's life.
    void (*initMainWindow)() = nullptr;
    void (*runEventLoop)() = nullptr;
    void (*saveState)() = nullptr;
    // The toolkit's popups for the platform's notices. A message box answers the chosen button (1 OK, 2 Yes,
    // 4 No, 8 Cancel); a progress popup shows `count` of `total` and its step answers false once the user
    // cancelled. Empty entries show nothing: the box answers 0, the steps true.
    int (*showMessage)(uint16_t buttons, const char16_t* text) = nullptr;
    bool (*beginProgress)(const char16_t* title, const char16_t* text, int32_t total) = nullptr;
    bool (*stepProgress)(int32_t count, const char16_t* status) = nullptr;
    void (*endProgress)() = nullptr;
    // The battery manager's hidden service screen, modal until it is closed.
    void (*showBatteryDebugScreen)() = nullptr;
    // A USB drive's volume was added to or is about to leave the volume list.
    void (*storageAttached)(Volume* volume) = nullptr;
    void (*storageDetached)(Volume* volume) = nullptr;
    // A USB mouse came (the application shows its pointer) or went (hides it).
    void (*showPointer)(bool shown) = nullptr;
    // The sensor manager as the computer link drives it: whether sampling runs, the start and the stop.
    bool (*isSampling)() = nullptr;
    void (*startSampling)() = nullptr;
    void (*stopSampling)() = nullptr;
    // A USB spectrometer started: the sensor manager binds its sensor (id 3000) to it; it went: the
    // sensor is unbound and removed.
    void (*spectrometerAttached)(UsbSpectrometer* device) = nullptr;
    void (*spectrometerDetached)() = nullptr;
};

inline constexpr uint32_t kFrameBufferBytes = kLcdBytes;  // the canvas's 240 rows of 80 bytes
inline constexpr int kPointerLayerRows = 16;
inline constexpr uint32_t kPointerLayerBytes = kLcdStride * kPointerLayerRows;  // 1280
// The pointer block a computer reads at kPointerLayerAddress to mirror the screen: the layer, then its top
// row and the key held (a KeyCode, 0 for none), then two spare bytes.
inline constexpr uint32_t kPointerBlockBytes = kPointerLayerBytes + 4;
inline constexpr uint32_t kPointerBlockRowByte = kPointerLayerBytes, kPointerBlockKeyByte = kPointerLayerBytes + 1;

// Lends the canvas (its timed layer flushes, the caret's blink) the kernel's millisecond counter while
// that kernel lives, and takes it back when the kernel goes.
class TickSourceLink {
public:
    explicit TickSourceLink(const std::atomic<uint32_t>& counter);
    ~TickSourceLink();
    TickSourceLink(const TickSourceLink&) = delete;
    TickSourceLink& operator=(const TickSourceLink&) = delete;
};

// The tick's timing statistics, kept only while `enabled` (a service chord switches it): intervals between
// ticks and the time spent in them, read from the free-running microsecond timer, and their averages over
// each statistics period. That timer reads 0 on this device, so only the tick count moves.
struct TickStatistics {
    std::atomic<uint8_t> enabled{0};
    uint32_t lastTimer = 0;
    uint32_t intervalSum = 0, intervalMax = 0;
    uint32_t tickCount = 0;
    uint32_t durationSum = 0, durationMax = 0;
    uint32_t intervalAverage = 0, durationAverage = 0;
};

struct KernelState {
    // Advanced only by the tick; read on every thread without the lock.
    std::atomic<uint32_t> systemSeconds{0};       // whole seconds since 2000-01-01 00:00 local time
    std::atomic<uint32_t> millisecondCounter{0};  // free running
    TickSourceLink tickSource{millisecondCounter};
    std::atomic<uint32_t> millisecondInSecond{0};  // 0..999
    std::atomic<uint8_t> hourFlag{0};
    std::atomic<uint8_t> blinkDue{0};  // every fourth battery period; the text caret clears it
    std::atomic<uint32_t> statusFlags{0};

    uint16_t scanDivider = 0;
    uint16_t batteryDivider = 0;
    uint16_t blinkDivider = 0;
    uint16_t statisticsDivider = 0;
    TickStatistics tickStatistics;
    // The simulated sleep mode a service chord switches; nothing on this device acts on it.
    std::atomic<uint8_t> simulateSleep{0};

    ShellInputs inputs;
    EventQueue events;
    KeyScanState keyScan;
    PointerScanState pointerScan;
    BatteryManager battery;
    PlatformHooks hooks;
    AddressSpace memory;
    FirmwareHost* host = nullptr;
    // The memory behind the LCD frame buffer and the pointer layer (mapped by FrameBuffer and PointerLayer).
    uint8_t lcd[kFrameBufferBytes] = {};
    uint8_t pointerLayer[kPointerBlockBytes] = {};
};

// The current firmware's state (made on first use in the current process context).
KernelState& Kernel();

// The firmware's address space (Kernel().memory).
inline AddressSpace& Memory() { return Kernel().memory; }

// The LCD frame buffer at kLcdFrameBufferAddress and the pointer layer at kPointerLayerAddress: the
// kernel's own memory, mapped there on first use (a test may have mapped its own instead). The layer is
// mapped as the whole pointer block.
uint8_t* FrameBuffer();
uint8_t* PointerLayer();
// Brings the pointer block's row and key bytes up to date (before a computer reads it); false when the
// block is not mapped whole.
bool UpdatePointerBlock();

// One millisecond of firmware time; called only while the system lock is held (the shell calls it up to
// 200 times in a row).
void SystemTick();

// The shared status word.
void SetStatusFlags(uint32_t mask);
void ClearStatusFlags(uint32_t mask);
uint32_t GetStatusFlags();

// Status bits the platform owns.
inline constexpr uint32_t kStatusDisksMounted = 0x4;
inline constexpr uint32_t kStatusChargerOff = 0x10;
inline constexpr uint32_t kStatusAwake = 0xA004;

// The calling thread sleeps; the argument is cut to 16 bits as the device's call takes it.
void SleepMs(uint32_t ms);

// A hardware request (power manager, board), answered only by a real unit connected to the computer:
// false without one, the reply left as the caller preset it.
bool DeviceCommand(int wait, uint16_t code, const uint8_t* data = nullptr, uint16_t length = 0,
                   uint8_t* reply = nullptr, uint16_t replyLength = 0, uint16_t* got = nullptr);

// Device command codes.
inline constexpr uint16_t kCommandPowerManagerVersion = 257;
inline constexpr uint16_t kCommandChargeEnable = 273;
inline constexpr uint16_t kCommandWakeReason = 276;

}  // namespace fw
