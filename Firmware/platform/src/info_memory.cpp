// The information memory through the power manager's device commands.
#include "fw/platform/info_memory.h"

#include <cstring>

#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "platform/bytes.h"
#include "platform/context.h"

namespace fw {

namespace {
const char kInfoMemoryKey = 0;
constexpr int16_t kInfoMessageLine = 1;
constexpr uint32_t kInfoMessageMs = 1000;
constexpr uint32_t kBlankSignature = 0xFFFFFFFF;

bool ValidLength(uint16_t length) { return length >= 1 && length <= kInfoMemoryBytes; }

bool Signed(const uint8_t* block) { return platform::LoadLe32(block) == kInfoMemorySignature; }

// Whether a write of `length` bytes at `offset` leaves the signature's bytes as the signature.
bool KeepsSignature(uint16_t offset, const uint8_t* data, uint16_t length) {
    uint8_t mark[4];
    platform::StoreLe32(mark, kInfoMemorySignature);
    for (uint32_t i = offset; i < sizeof mark && i < uint32_t(offset) + length; ++i)
        if (data[i - offset] != mark[i]) return false;
    return true;
}

// 'M' (the power manager's own firmware, not its boot loader) newer than 1.02.
bool PowerManagerKeepsInfoMemory() {
    uint8_t version[3] = {0, 0, 0};
    if (!DeviceCommand(kInfoCommandWait, kCommandPowerManagerVersion, nullptr, 0, version, sizeof version))
        return false;
    const int major = version[0], minor = version[1];
    return version[2] == 'M' && (major > 1 || (major == 1 && minor > 2));
}
}  // namespace

InfoMemory& Info() { return platform::ContextState<InfoMemory>(&kInfoMemoryKey); }

bool InfoMemory::Read(uint16_t offset, uint16_t length, uint8_t* buffer) {
    if (!ValidLength(length) || !buffer) return false;
    uint8_t request[4];
    platform::StoreLe16(request, offset);
    platform::StoreLe16(request + 2, length);
    uint16_t got = 0;
    return DeviceCommand(kInfoCommandWait, kCommandInfoRead, request, sizeof request, buffer, length, &got) &&
           got == length;
}

bool InfoMemory::Write(uint16_t offset, const uint8_t* data, uint16_t length) {
    // A block without its signature is never written: the unit would take it as foreign from then on.
    if (!ValidLength(length) || !data || !KeepsSignature(offset, data, length)) return false;
    uint8_t request[2 + kInfoMemoryBytes];
    platform::StoreLe16(request, offset);
    std::memcpy(request + 2, data, length);
    return DeviceCommand(kInfoCommandWait, kCommandInfoWrite, request, uint16_t(2 + length));
}

bool InfoMemory::Erase() {
    uint8_t request[4];
    platform::StoreLe16(request, 0);
    platform::StoreLe16(request + 2, kInfoMemoryBytes);
    return DeviceCommand(kInfoCommandWait, kCommandInfoErase, request, sizeof request);
}

bool InfoMemory::Fail(const char16_t* text) {
    ScreenPrintf(kInfoMessageLine, u"%s", text);
    SleepMs(kInfoMessageMs);
    return false;
}

bool InfoMemory::Load() {
    if (!Host().HasRealUnit()) {
        loaded_ = 1;
        return true;
    }
    loaded_ = 0;
    if (!PowerManagerKeepsInfoMemory()) return false;
    for (int round = 0; round < 2; ++round) {
        if (!Read(0, kInfoMemoryBytes, block_)) return Fail(u"Could not read MSP430 Info Memory");
        const uint32_t signature = platform::LoadLe32(block_);
        if (Signed(block_)) {
            loaded_ = 1;
            return true;
        }
        if (signature != kBlankSignature) return Fail(u"Invalid Info Memory Signature");
        for (uint8_t b : block_)
            if (b != 0xFF) return Fail(u"MSP430 Info Memory is not blank");
        uint8_t mark[4];
        platform::StoreLe32(mark, kInfoMemorySignature);
        if (!Write(0, mark, sizeof mark)) return Fail(u"Could not write MSP430 Info Memory signature");
    }
    return false;  // signed twice and still not read back signed
}

int InfoMemory::GetDefaultContrast() const {
    const uint8_t stored = block_[kInfoContrastOffset];
    if (!loaded_ || stored > 63) return kNoDefaultContrast;
    return int(stored) - 32;
}

bool InfoMemory::SetDefaultContrast(int contrast) {
    // The empty block that counted as loaded while no unit answered stands for no block at all: a unit that
    // came since gives its own first (a blank one signed).
    if (loaded_ && !Signed(block_) && Host().HasRealUnit()) Load();
    if (!loaded_) return false;
    // Only a signed block is written back; an unsigned one (no unit, or a foreign block) leaves the unit's as
    // it is.
    if (!Signed(block_)) return Fail(u"Invalid Info Memory Signature");
    block_[kInfoContrastOffset] = uint8_t(contrast + 32);
    if (!Erase()) {
        loaded_ = 0;
        return Fail(u"Could not erase the MSP430 Info Memory");
    }
    if (!Write(0, block_, kInfoMemoryBytes)) {
        loaded_ = 0;
        return Fail(u"Could not write MSP430 Info Memory for default contrast");
    }
    return Load();
}

}  // namespace fw
