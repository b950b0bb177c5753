// The firmware state block, the tick's schedule, the status word and the calls that go to the host.
#include "fw/platform/kernel.h"

#include <algorithm>
#include <bit>

#include "platform/context.h"

namespace fw {

namespace {
const char kKernelKey = 0;

// A divider fires when its value before the step equals its limit, and starts again from 0: a limit
// of 10 fires every 11th call.
bool Step(uint16_t& divider, uint16_t limit) {
    if (divider == limit) {
        divider = 0;
        return true;
    }
    ++divider;
    return false;
}
}  // namespace

KernelState& Kernel() { return platform::ContextState<KernelState>(&kKernelKey); }

FirmwareHost& Host() {
    static FirmwareHost none;
    FirmwareHost* h = Kernel().host;
    return h ? *h : none;
}

namespace {
uint8_t* MappedAt(uint32_t address, uint32_t size, uint8_t* own) {
    KernelState& k = Kernel();
    if (uint8_t* p = k.memory.At(address, size)) return p;
    return k.memory.Map(address, size, own) ? own : nullptr;
}
}  // namespace

uint8_t* FrameBuffer() { return MappedAt(kLcdFrameBufferAddress, kFrameBufferBytes, Kernel().lcd); }
uint8_t* PointerLayer() { return MappedAt(kPointerLayerAddress, kPointerBlockBytes, Kernel().pointerLayer); }

bool UpdatePointerBlock() {
    PointerLayer();
    KernelState& k = Kernel();
    uint8_t* block = k.memory.At(kPointerLayerAddress, kPointerBlockBytes);
    if (!block) return false;
    const int16_t row = k.inputs.pointerLayerRow.load(std::memory_order_relaxed);
    block[kPointerBlockRowByte] = row >= 0 && row < kLcdHeight ? uint8_t(row) : 0;
    // The key held: bit n of the key word stands for KeyCode n + 1; the lowest one when several are held.
    const uint32_t word = k.inputs.keyWord.load(std::memory_order_relaxed);
    block[kPointerBlockKeyByte] = word ? uint8_t(std::countr_zero(word) + 1) : 0;
    return true;
}

void SetHost(FirmwareHost* host) { Kernel().host = host; }

// The canvas reads the counter through a plain pointer; an atomic of 32 bits is one lock-free word.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

TickSourceLink::TickSourceLink(const std::atomic<uint32_t>& counter) {
    SetTickSource(reinterpret_cast<const volatile uint32_t*>(&counter));
}

TickSourceLink::~TickSourceLink() { SetTickSource(nullptr); }

void EndFirmwareThread() {
    Host().OnFirmwareThreadEnding();
    throw FirmwareThreadEnd{};
}

namespace {
// The free-running microsecond timer (it counts down); this device has none, so it reads 0.
uint32_t ReadMicrosecondTimer() { return 0; }

// The averages of the period that ends, then a fresh period.
void CloseStatisticsPeriod(TickStatistics& st) {
    st.intervalAverage = st.tickCount ? st.intervalSum / st.tickCount : 0;
    st.durationAverage = st.tickCount ? st.durationSum / st.tickCount : 0;
    st.intervalSum = st.intervalMax = st.durationSum = st.durationMax = st.tickCount = 0;
}

void RunTickJobs(KernelState& k, bool statistics) {
    k.millisecondCounter.fetch_add(1, std::memory_order_relaxed);
    if (k.millisecondInSecond.fetch_add(1, std::memory_order_relaxed) + 1 >= 1000) {
        k.millisecondInSecond.store(0, std::memory_order_relaxed);
        const uint32_t seconds = k.systemSeconds.fetch_add(1, std::memory_order_relaxed) + 1;
        if (seconds % 3600 == 0) k.hourFlag.store(1, std::memory_order_relaxed);
    }
    const PlatformHooks& hooks = k.hooks;
    if (hooks.usbTick) hooks.usbTick();
    if (hooks.generatorTick) hooks.generatorTick();
    if (hooks.portsSampling && hooks.servicePorts && hooks.portsSampling()) hooks.servicePorts();
    // The free-resource low-water marks read counters this device does not have.
    if (!Step(k.scanDivider, 10)) return;
    ScanKeys(k.inputs, k.keyScan, k.events);
    ScanPointer(k.inputs, k.pointerScan, k.events);
    if (!Step(k.batteryDivider, 10)) return;
    k.battery.Tick();
    if (Step(k.blinkDivider, 3)) k.blinkDue.store(1, std::memory_order_relaxed);
    if (Step(k.statisticsDivider, 5) && statistics) CloseStatisticsPeriod(k.tickStatistics);
}
}  // namespace

void SystemTick() {
    KernelState& k = Kernel();
    TickStatistics& st = k.tickStatistics;
    const bool statistics = st.enabled.load(std::memory_order_relaxed) != 0;
    const uint32_t start = statistics ? ReadMicrosecondTimer() : 0;
    if (statistics) {
        const uint32_t between = st.lastTimer - start;
        st.intervalSum += between;
        st.intervalMax = std::max(st.intervalMax, between);
        st.lastTimer = start;
        ++st.tickCount;
    }
    RunTickJobs(k, statistics);
    if (statistics) {
        const uint32_t spent = start - ReadMicrosecondTimer();
        st.durationSum += spent;
        st.durationMax = std::max(st.durationMax, spent);
    }
}

void SetStatusFlags(uint32_t mask) { Kernel().statusFlags.fetch_or(mask, std::memory_order_relaxed); }
void ClearStatusFlags(uint32_t mask) { Kernel().statusFlags.fetch_and(~mask, std::memory_order_relaxed); }
uint32_t GetStatusFlags() { return Kernel().statusFlags.load(std::memory_order_relaxed); }

void SleepMs(uint32_t ms) { Host().SleepMs(static_cast<uint16_t>(ms)); }

bool DeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply, uint16_t replyLength,
                   uint16_t* got) {
    return Host().ForwardDeviceCommand(wait, code, data, length, reply, replyLength, got);
}

}  // namespace fw
