// The board model's device commands.
#include "ostro/board_model.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"
#include "platform/file.h"

namespace ostro {

// Stands in for the unit's board: takes device commands by code, keeps the state they change and
// holds their replies. ForwardDeviceCommand hands a command to Execute, which counts it, lets a
// planned failure swallow it or passes it to Take, then writes a six-byte status block. The reply
// bytes stay in reply_ until the next command clears them. The info memory starts erased (0xFF),
// and a saved file replaces that only when it has exactly the full size; a write or erase saves
// the whole memory again.
BoardModel::BoardModel(std::filesystem::path dataFolder) : folder_(std::move(dataFolder)) {
    std::memset(info_, 0xFF, sizeof info_);
    std::string bytes;
    // Not through another user's link or file where others can write: the unit would take their contents
    // for its own and save into them.
    const std::filesystem::path file = folder_ / kInfoMemoryFile;
    const platform::Result read = platform::ReadWholeFile(file, kInfoMemoryBytes, &bytes, platform::Trust::Own);
    if (read.ok() && bytes.size() == kInfoMemoryBytes)
        std::memcpy(info_, bytes.data(), kInfoMemoryBytes);
    else if (!read.ok() && read.code() != platform::FileError::NotFound &&
             read.code() != platform::FileError::PathNotFound)
        loadError_ = read.message();
}

int BoardModel::commandCount(uint16_t code) const {
    auto it = counts_.find(code);
    return it == counts_.end() ? 0 : it->second;
}

void BoardModel::SaveInfoMemory() {
    const platform::Result r = platform::SaveFileAtomically(
        folder_ / kInfoMemoryFile, std::string_view(reinterpret_cast<const char*>(info_), kInfoMemoryBytes), 0600,
        platform::Trust::Own);
    saveError_ = r.message();
}

bool BoardModel::Execute(uint16_t code, const uint8_t* data, uint16_t length) {
    ++counts_[code];
    reply_.clear();
    bool ok = false;
    auto failure = failures_.find(code);
    // A planned failure skips Take, so the command is counted but changes nothing on the board.
    // With 2 planned for a code, its next two commands fail and the third reaches Take.
    if (failure != failures_.end() && failure->second > 0) {
        --failure->second;
    } else {
        ok = Take(code, data, length);
    }
    // The block is seen flag, zero, result word and reply length, both words low byte first: a
    // successful version request with its three reply bytes gives 01 00 01 00 03 00.
    state_[0] = 1;  // the command was seen
    state_[1] = 0;
    platform::StoreLe16(state_ + 2, ok ? 1 : 0);
    platform::StoreLe16(state_ + 4, uint16_t(reply_.size()));
    return ok;
}

bool BoardModel::Take(uint16_t code, const uint8_t* data, uint16_t length) {
    // Past this check a nonzero length means data is there, so the cases below test only the
    // length before they read.
    if (length && !data) return false;
    switch (code) {
        case kPowerManagerVersion: reply_.assign(version_, version_ + 3); return true;
        case kRestart:
            if (length < 4 || data[0] != 1) return false;
            restart_ = data[1] == 1 ? kRestartBootLoader : kRestartNormal;
            pendingRestart_ = restart_;
            return true;
        case kProgramStart:
            powerManagerProgramming_ = true;
            version_[2] = 'B';
            return true;
        case kProgramDone:
            // Refused unless a start came before; the mode letter in the version reply is 'B'
            // between the two commands and 'M' after.
            if (!powerManagerProgramming_) return false;
            powerManagerProgramming_ = false;
            version_[2] = 'M';
            return true;
        case kSetClock:
            if (length < 6) return false;
            clock_.assign(data, data + 6);
            return true;
        case kChargeEnable:
            if (length < 1) return false;
            chargeEnabled_ = data[0] != 0;
            return true;
        case kWakeReason: reply_.push_back(wakeReason_); return true;
        case kDisconnectBattery: batteryDisconnected_ = true; return true;
        case kInfoRead: {
            if (length < 4) return false;
            const uint16_t offset = platform::LoadLe16(data), count = platform::LoadLe16(data + 2);
            // The offset is checked first, so the subtraction cannot go below zero; at the last
            // byte a count of 1 is the most that passes.
            if (count == 0 || offset >= kInfoMemoryBytes || count > kInfoMemoryBytes - offset) return false;
            reply_.assign(info_ + offset, info_ + offset + count);
            return true;
        }
        case kInfoWrite: {
            if (length < 3) return false;
            // The first two bytes are the offset, so the shortest accepted command, 3 bytes,
            // writes one byte.
            const uint16_t offset = platform::LoadLe16(data), count = uint16_t(length - 2);
            if (offset >= kInfoMemoryBytes || count > kInfoMemoryBytes - offset) return false;
            // Flash programming only clears bits: a block is erased before it is written again.
            for (uint16_t i = 0; i < count; ++i) info_[offset + i] &= data[2 + i];
            // A failed save does not fail the command: the memory has changed, and only saveError_
            // tells.
            SaveInfoMemory();
            return true;
        }
        case kInfoErase:
            std::memset(info_, 0xFF, sizeof info_);
            SaveInfoMemory();
            return true;
        default: return false;
    }
}

bool BoardModel::ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                                      uint16_t replyLength, uint16_t* got) {
    const bool ok = Execute(code, data, length);
    if (!wait) return true;  // nothing is read back: the command went out
    if (!ok) return false;
    // A reply longer than the caller's buffer is cut to it, and without a buffer the count is 0.
    const auto n = static_cast<uint16_t>(std::min<size_t>(reply_.size(), reply ? replyLength : 0));
    if (n) std::memcpy(reply, reply_.data(), n);
    if (got) *got = n;
    return true;
}

}  // namespace ostro
