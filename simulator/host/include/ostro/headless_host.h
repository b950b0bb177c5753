// The firmware's host without a window, for tests and benchmarks. In virtual time (a platform
// ManualClock installed for the host's life) time moves only while the firmware waits: a sleep of the
// firmware thread moves the clock on and runs the tick pump at every 100 ms timer firing it passes, so a
// run is exact and as fast as the firmware's own work. In real time a pump thread fires every 100 ms
// and sleeps are real.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "fw/platform/host.h"
#include "fw/platform/port_links.h"
#include "ostro/board_model.h"
#include "ostro/firmware_thread.h"
#include "ostro/real_unit.h"
#include "ostro/system_lock.h"
#include "ostro/tick_pump.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace ostro {

class HeadlessHost : public fw::FirmwareHost {
public:
    enum class Time { Real, Virtual };
    static constexpr uint32_t kTimerPeriodMs = 100;

    // Installs itself as the firmware's host (and, in virtual time, its clock) in the current process
    // context until it ends.
    explicit HeadlessHost(Time time);
    ~HeadlessHost() override;

    bool AcquireSystemLock() override { return lock_.Acquire(); }
    void ReleaseSystemLock() override { lock_.Release(); }
    bool HoldsSystemLock() override { return lock_.HeldByCurrentThread(); }
    void SleepMs(uint16_t ms) override;
    // Device commands go to the board model in the unit's role, else to the real unit when one is
    // attached (the caller keeps either), else fail.
    bool HasRealUnit() override { return board_ || realUnit_; }
    bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                              uint16_t replyLength, uint16_t* got) override {
        if (board_) return board_->ForwardDeviceCommand(wait, code, data, length, reply, replyLength, got);
        return realUnit_ && realUnit_->ForwardDeviceCommand(wait, code, data, length, reply, replyLength, got);
    }
    // The firmware's vendor requests as host of another unit go to the real unit when one is attached.
    int ForwardVendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
                             uint16_t* received) override {
        if (!realUnit_) return -1;
        return realUnit_->VendorRequest(in, request, value, index, data, length, received) ? 1 : 0;
    }
    // The printer on the real unit's SIE 2, through the printer pass-through.
    bool RealUnitPrinterWrite(const uint8_t* data, uint32_t length, const uint8_t* setup) override {
        return realUnit_ && realUnit_->PrinterWrite(data, length, setup);
    }
    bool RealUnitPrinterRead(uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup) override {
        return realUnit_ && realUnit_->PrinterRead(buffer, length, received, setup);
    }
    // With a real unit the firmware's USB host transfers go through it too (the caller keeps the unit).
    void SetRealUnit(RealUnit* unit) {
        realUnit_ = unit;
        transport_ = unit ? std::make_unique<RealUnitTransport>(*unit) : nullptr;
        fw::SetUsbTransport(transport_.get());
    }
    void SetBoardModel(BoardModel* board) { board_ = board; }
    // The sensor links that back the firmware's sensor ports (the caller keeps them).
    fw::SensorLinkTransport* SensorLinks() override { return sensorLinks_; }
    void SetSensorLinks(fw::SensorLinkTransport* links) { sensorLinks_ = links; }

    // Starts the firmware on its thread (and, in real time, the pump).
    bool Start(std::function<void()> firmwareMain);
    // Waits for the firmware thread to end; its exit code, or FirmwareThread::kStillActive after the
    // time-out.
    uint32_t WaitForEnd(uint32_t timeoutMs = platform::kInfinite);

    // Virtual time only: moves the clock on by `ms`, firing the pump at each timer period passed.
    void Advance(uint32_t ms);

    SystemLock& lock() { return lock_; }
    TickPump& pump() { return pump_; }
    FirmwareThread& thread() { return thread_; }

private:
    void StopPump();

    Time time_;
    SystemLock lock_;
    TickPump pump_{lock_};
    FirmwareThread thread_;
    std::unique_ptr<platform::ManualClock> clock_;
    RealUnit* realUnit_ = nullptr;
    std::unique_ptr<RealUnitTransport> transport_;
    BoardModel* board_ = nullptr;
    fw::SensorLinkTransport* sensorLinks_ = nullptr;
    uint32_t sinceFiring_ = 0;  // virtual milliseconds since the last timer firing
    std::atomic<bool> pumping_{false};
    platform::Event stop_{true};
    platform::Thread pumpThread_;
};

}  // namespace ostro
