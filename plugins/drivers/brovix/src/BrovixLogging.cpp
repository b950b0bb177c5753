// The Brovix driver's remote logging: the experiment's set-up block kept in the box, starting the box
// logging on its own, and the upload of what it logged, block by block with checksums and retries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "brovix/BrovixInterface.h"
#include "BrovixTexts.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "drivers/ByteText.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"

namespace bt = brovix_texts;

namespace {

// The retry message: the text's printf fields filled in (the text is plain ASCII).
std::u16string BrovixRetryText(int attempt, int got, int expected, int computed, int last) {
    // The format is narrowed because snprintf takes a char string. Its fields have to take the
    // five values in this order, three as int and two as unsigned; output beyond 255 characters is
    // cut.
    const WString format = driver_module::Text(bt::kTextStateReadError);
    std::string narrow;
    for (char16_t c : format.ToU16()) narrow.push_back(c < 0x80 ? char(c) : '?');
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, narrow.c_str(), attempt, got, expected, unsigned(computed), unsigned(last));
    std::u16string text;
    for (const char* c = buffer; *c; ++c) text.push_back(char16_t(uint8_t(*c)));
    return text;
}

}  // namespace

// The box confirms the block with 255 minus its byte sum: bytes 0x10 and 0x20 add up to 0x30, so
// 0xCF has to come back. Length 0 may come with a null block; then just the three head bytes go
// out and 255 is expected.
int32_t BrovixInterface::WriteRemoteSetup(const void* block, int32_t length) {
    if (length < 0 || length > brovix::kSetupSize || (length > 0 && !block)) return -1;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    line_.FlushInput();
    const uint8_t sum = brovix::Sum8(bytes, length);
    uint8_t head[3] = {brovix::kCmdWriteSetup, 0, 0};
    PutU16BigEndian(head + 1, uint16_t(length));
    if (line_.WriteBlock(head, 3) != 0) return -1;
    if (length > 0 && line_.WriteBlock(bytes, length) != 0) return -1;
    uint8_t reply = 0;
    if (line_.ReadByte(2000, &reply) != 0) return -1;
    return reply == uint8_t(255 - sum) ? 0 : -1;
}

// One try of the set-up read: 0 with *length, or -1 after telling the host what failed.
int BrovixInterface::ExchangeSetup(uint8_t* block, int* length, int attempt, bool* sendFailed) {
    *sendFailed = false;
    // Drops what is left of a failed try, so that its bytes are not read as the count of this one.
    line_.FlushInput();
    // A failed send is kept apart from a bad reply: it shows no message, and ReadRemoteSetup gives
    // up instead of trying again.
    if (line_.SendCommand(brovix::kCmdReadSetup) != 0) {
        *sendFailed = true;
        return -1;
    }
    uint8_t countBytes[2] = {};
    int got = 2;
    int expected = 0, computed = 0, last = 0;
    if (line_.ReadTimed(countBytes, &got, 80) == 0 && got == 2) {
        // n is the announced length plus one for the checksum, so the block needs room for
        // kSetupSize + 1 bytes.
        const int n = brovix::SetupReplyLength(countBytes);
        if (n > 0) {
            expected = n;
            got = n;
            const bool read = line_.ReadTimed(block, &got, 2000) == 0;
            last = got > 0 ? block[got - 1] : 0;
            if (read && got == n) {
                computed = brovix::SetupChecksum(countBytes, block, n);
                if (computed == block[n - 1]) {
                    *length = n;
                    return 0;
                }
            }
        } else {
            last = countBytes[1];
        }
    } else {
        last = got > 0 ? countBytes[got - 1] : 0;
    }
    ShowText(BrovixRetryText(attempt, got, expected, computed, last), 5);
    return -1;
}

// Tries up to five times, pausing after each bad reply. On success *length counts the checksum
// byte too; on failure it is 0, though the block may hold bytes of a bad reply.
int32_t BrovixInterface::ReadRemoteSetup(void* block, int32_t* length) {
    *length = 0;
    uint8_t* bytes = static_cast<uint8_t*>(block);
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool sendFailed = false;
        int n = 0;
        if (ExchangeSetup(bytes, &n, attempt, &sendFailed) == 0) {
            if (attempt > 0) ShowText(driver_module::Text(bt::kTextReestablished).ToU16(), 5);
            *length = n;
            return 0;
        }
        if (sendFailed) return -1;
        platform::Sleep(1000);
    }
    return -1;
}

int32_t BrovixInterface::GetRemoteDataInfo(int32_t* count, int32_t* flag) {
    *count = 0;
    *flag = 0;
    if (line_.SendCommand(brovix::kCmdDataInfo) != 0) return -1;
    uint8_t b[3] = {};
    int got = 3;
    if (line_.ReadTimed(b, &got, 200) != 0 || got < 3) return -1;
    *count = GetU16BigEndian(b);
    *flag = b[2];
    return 0;
}

// PrepareRun has to come first because it works out the timing_ that TimingCommand sends. No
// trigger or dual-plug command goes out, unlike in StartSampling, and the link is closed at the
// end.
int32_t BrovixInterface::StartRemoteLogging() {
    PrepareRun(true);
    const uint8_t channels[3] = {brovix::kCmdChannels, brovix::AnalogBits(analogMask_, gains_),
                                 brovix::DigitalBits(timerMask_, digitalMask_, echoPresent_ && echoPeriod_ != 0)};
    if (line_.WriteBlock(channels, 3) != 0) return -1;
    uint8_t timing[12];
    brovix::TimingCommand(timing, timing_, echoPeriod_);
    if (line_.WriteBlock(timing, 12) != 0) return -1;
    if (line_.SendCommand(brovix::kCmdStartLogging) != 0) return -1;
    platform::Sleep(250);
    line_.CloseLink();
    connected_ = 0;
    return 0;
}

// Fetches no log data itself: it sets up the range and the parser, and ProcessData then pulls the
// blocks through FetchBlock because uploadMode_ is set. The count is checked before it becomes the
// total that FetchBlock works towards.
int32_t BrovixInterface::UploadRemoteData() {
    carryCount_ = 0;
    uploadMode_ = 1;
    uploadPosition_ = 0;
    int32_t total = 0, flag = 0;
    if (int32_t r = GetRemoteDataInfo(&total, &flag); r != 0) return r;
    if (total > brovix::kLogSize) return -1;
    uploadTotal_ = uint32_t(total);
    line_.FlushInput();
    line_.ClearLineErrors();
    keepAliveSent_ = 0;
    PrepareRun(true);
    // Has to follow PrepareRun, which clears stream_. With both levels taken as high, the first
    // level record reports the plugs that are low: levels 01 differ in bit 1, giving 0 V for the
    // second plug and nothing for the first.
    stream_.lastLevels = 0xFF;
    lastDataTick_ = platform::TickCount();
    // Prepared: 0 (the host reads any other value as a failure).
    return 0;
}

// The position moves on once, before the tries, so each retry asks for the same start and end.
// With 100 bytes left and a larger block size, 100 are asked for and 101 awaited, the last being
// the checksum, which *fetched leaves out. At the end of the log it returns 0 with nothing
// fetched.
int BrovixInterface::FetchBlock(int* fetched) {
    *fetched = 0;
    const uint32_t remaining = uploadTotal_ - uploadPosition_;
    if (remaining == 0) return 0;
    const int n = int(std::min<uint32_t>(remaining, brovix::kBlockSize));
    const uint32_t start = uploadPosition_, end = start + uint32_t(n);
    uploadPosition_ = end;
    // ProcessData calls this with fewer than kBlockSize carried bytes, so carry, block and
    // checksum together fill at most 2 * kBlockSize bytes of receive_.
    uint8_t* area = receive_.data() + carryCount_;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) platform::Sleep(1000);
        line_.FlushInput();
        uint8_t command[5] = {brovix::kCmdBlock};
        PutU16BigEndian(command + 1, uint16_t(start));
        PutU16BigEndian(command + 3, uint16_t(end));
        if (line_.WriteBlock(command, 5) != 0) continue;
        int got = n + 1;
        if (line_.ReadTimed(area, &got, 1000) != 0 || !brovix::BlockReplyOk(area, got, n)) continue;
        *fetched = n;
        if (uploadPosition_ >= uploadTotal_) line_.SendCommand(brovix::kCmdUploadDone);
        if (attempt > 0) ShowText(driver_module::Text(bt::kTextReestablished).ToU16(), 5);
        return 0;
    }
    return brovix::kNoData;
}
