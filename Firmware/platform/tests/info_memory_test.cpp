// The information memory in the unit's role: the headless host answers device commands with the board
// model, whose block lives in a scratch data folder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw/platform/info_memory.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "ostro/headless_host.h"
#include "testsupport/TempFolder.h"

namespace fw {
namespace {

using namespace std::string_view_literals;

// Keeps every device command's code and bytes on their way to the board.
class RecordingHost : public ostro::HeadlessHost {
public:
    // The failure test expects the kernel's millisecond counter to move by exactly 1000, which
    // relies on virtual time rather than the real clock.
    RecordingHost() : HeadlessHost(Time::Virtual) {}
    bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                              uint16_t replyLength, uint16_t* got) override {
        // Recorded before it is forwarded, so a command that the board refuses is listed too. The
        // bytes are copied, as the caller's buffer need not outlive the call.
        sent.push_back({wait, code, std::vector<uint8_t>(data, data + length)});
        return HeadlessHost::ForwardDeviceCommand(wait, code, data, length, reply, replyLength, got);
    }
    struct Sent {
        int wait;
        uint16_t code;
        std::vector<uint8_t> data;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;
};

// The folder is declared before the board model and so outlives it. The block file in that folder
// is what carries over from one board model to the next.
class FwInfoMemory : public ::testing::Test {
protected:
    void SetUp() override { Attach(); }
    // Stands for a new start of the unit: a fresh board model reads the same folder. The host
    // keeps a plain pointer, so it must be given the new model at once, before any further command
    // is sent.
    void Attach() {
        board_ = std::make_unique<ostro::BoardModel>(folder_.path());
        host_.SetBoardModel(board_.get());
    }
    std::u16string Said() const { return std::u16string(Startup().printBuffer.View()); }
    std::string Stored() const { return testsupport::ReadFile(folder_ / ostro::BoardModel::kInfoMemoryFile); }

    testsupport::TempFolder folder_{"fwinfo"};
    RecordingHost host_;
    std::unique_ptr<ostro::BoardModel> board_;
    InfoMemory info_;
};

// On a blank block, Load sends four commands: 257, a read of all 128 bytes (0x80), a write of the
// four signature bytes at offset 0, and a second read. Once the block is signed, the first two are
// enough.
TEST_F(FwInfoMemory, ABlankBlockIsSignedOnceThenLoads) {
    ASSERT_TRUE(info_.Load());
    EXPECT_TRUE(info_.IsLoaded());
    using S = RecordingHost::Sent;
    const std::vector<S> wire = {
        {1000, 257, {}},
        {1000, 279, {0x00, 0x00, 0x80, 0x00}},
        {1000, 280, {0x00, 0x00, 0x30, 0xCE, 0xA7, 0x24}},
        {1000, 279, {0x00, 0x00, 0x80, 0x00}},
    };
    EXPECT_EQ(host_.sent, wire);
    const std::string stored = Stored();
    ASSERT_EQ(stored.size(), 128u);
    EXPECT_EQ(stored.substr(0, 5), std::string("\x30\xCE\xA7\x24\xFF", 5));
    EXPECT_EQ(info_.GetDefaultContrast(), kNoDefaultContrast);  // byte 36 still 0xFF

    // A later start reads the signed block from the data folder and writes nothing.
    host_.sent.clear();
    Attach();
    InfoMemory again;
    ASSERT_TRUE(again.Load());
    // The count belongs to the board model that Attach just made, so the signing write of the
    // first load is not in it.
    EXPECT_EQ(board_->commandCount(kCommandInfoWrite), 0);
    EXPECT_EQ(host_.sent.size(), 2u);
}

// The major number is compared first: 2.0 passes although its minor is 0, and 0.9 fails although
// its minor is 9. Kind 'B' is refused even at 1.5.
TEST_F(FwInfoMemory, OnlyAPowerManagerAbove102KeepsTheBlock) {
    struct Case {
        uint8_t major, minor, kind;
        bool loads;
    } cases[] = {{1, 2, 'M', false}, {1, 3, 'M', true}, {2, 0, 'M', true}, {0, 9, 'M', false}, {1, 5, 'B', false}};
    for (const Case& c : cases) {
        // The board stays the same through the loop, so the load at 1.3 signs the blank block and
        // the one at 2.0 finds it signed.
        board_->SetVersion(c.major, c.minor, c.kind);
        InfoMemory info;
        EXPECT_EQ(info.Load(), c.loads) << int(c.major) << "." << int(c.minor) << char(c.kind);
        EXPECT_EQ(info.IsLoaded(), c.loads);
    }
}

// Contrasts from -32 to 31 are stored as 0 to 63. The range is judged when reading: setting 32
// succeeds and stores 64, but it reads back as no default, just like an unwritten 0xFF.
TEST_F(FwInfoMemory, DefaultContrastIsStoredPlus32AndReadBackWhenValid) {
    ASSERT_TRUE(info_.Load());
    struct Case {
        int contrast;
        uint8_t stored;
        int readBack;
    } cases[] = {{31, 63, 31}, {-32, 0, -32}, {0, 32, 0}, {32, 64, kNoDefaultContrast}};
    for (const Case& c : cases) {
        ASSERT_TRUE(info_.SetDefaultContrast(c.contrast)) << c.contrast;
        EXPECT_EQ(uint8_t(Stored().at(kInfoContrastOffset)), c.stored) << c.contrast;
        EXPECT_EQ(board_->InfoMemory()[kInfoContrastOffset], c.stored);
        EXPECT_EQ(info_.GetDefaultContrast(), c.readBack) << c.contrast;
        EXPECT_EQ(Stored().substr(0, 4), std::string("\x30\xCE\xA7\x24", 4));  // the rest rewritten unchanged
    }
}

// The block texts are string views because the one for "not blank" ends in a zero byte, which a
// plain C string would drop. There the signature bytes are blank but the fifth byte is not, so the
// block may not be signed.
TEST_F(FwInfoMemory, FailuresAreShownOnLineOneForASecondAndLeaveItUnloaded) {
    struct Case {
        const char* name;
        uint16_t failing;        // a command the board refuses once, 0 for none
        std::string_view block;  // the first bytes of the data folder's block (0xFF after them)
        bool loadFirst;          // the failure comes in SetDefaultContrast after a good load
        const char16_t* text;
    } cases[] = {
        {"read", kCommandInfoRead, {}, false, u"Could not read MSP430 Info Memory"},
        {"sign", kCommandInfoWrite, {}, false, u"Could not write MSP430 Info Memory signature"},
        {"foreign", 0, "\x01\x02\x03\x04"sv, false, u"Invalid Info Memory Signature"},
        {"not blank", 0, "\xFF\xFF\xFF\xFF\x00"sv, false, u"MSP430 Info Memory is not blank"},
        {"erase", kCommandInfoErase, {}, true, u"Could not erase the MSP430 Info Memory"},
        {"rewrite", kCommandInfoWrite, {}, true, u"Could not write MSP430 Info Memory for default contrast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string block(128, '\xFF');
        block.replace(0, c.block.size(), c.block);
        testsupport::WriteFile(folder_ / ostro::BoardModel::kInfoMemoryFile, block);
        // The file has to be in place before the board model is made anew, or the case would run
        // on the block left by the previous one.
        Attach();
        InfoMemory info;
        if (c.loadFirst) {
            ASSERT_TRUE(info.Load());
        }
        // Armed after the good load, because signing a blank block also uses the write command and
        // would otherwise take the failure meant for SetDefaultContrast.
        if (c.failing) board_->FailNext(c.failing);
        const uint32_t before = Kernel().millisecondCounter.load();
        Startup().printBuffer = u"";
        EXPECT_FALSE(c.loadFirst ? info.SetDefaultContrast(5) : info.Load());
        EXPECT_EQ(Said(), c.text);
        EXPECT_EQ(Kernel().millisecondCounter.load() - before, 1000u);
        // This holds for the cases that loaded first as well: a failed erase or rewrite drops the
        // loaded state, and the contrast reads as not set.
        EXPECT_FALSE(info.IsLoaded());
        EXPECT_EQ(info.GetDefaultContrast(), kNoDefaultContrast);
    }
}

// Without a unit, Load succeeds with a contrast byte of 0, which reads as 0 - 32 = -32. That
// differs from an object never loaded, which reports no default.
TEST(FwInfoMemoryAlone, WithoutAUnitItLoadsEmptyAndSendsNothing) {
    RecordingHost host;  // no board, no real unit
    InfoMemory info;
    EXPECT_TRUE(info.Load());
    EXPECT_EQ(info.GetDefaultContrast(), -32);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(Info().GetDefaultContrast(), kNoDefaultContrast);  // the global one was never loaded
}

// Bad lengths and null buffers are turned away before anything reaches the host. Block access
// needs no Load first, as the reads here show.
TEST_F(FwInfoMemory, BlockAccessTakesLengthsOneTo128Only) {
    uint8_t buffer[130] = {};
    for (uint16_t length : {0, 129}) {
        EXPECT_FALSE(info_.Read(0, length, buffer));
        EXPECT_FALSE(info_.Write(0, buffer, length));
    }
    EXPECT_FALSE(info_.Read(0, 4, nullptr));
    EXPECT_FALSE(info_.Write(0, nullptr, 4));
    EXPECT_TRUE(host_.sent.empty());
    // Bytes 120 to 127 end exactly at the block's end. The next read has a valid length but would
    // run to byte 131, so it is the board that refuses it.
    ASSERT_TRUE(info_.Read(120, 8, buffer));
    EXPECT_FALSE(info_.Read(124, 8, buffer));  // the board refuses to read past its block
}

}  // namespace
}  // namespace fw
