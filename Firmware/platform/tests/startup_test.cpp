// Start-up's version line as a power manager's reply makes it, and the debug line printer's placing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"

namespace fw {
namespace {

// Answers the power manager's version request with a fixed reply, or not at all.
class VersionHost : public FirmwareHost {
public:
    // Three bytes when set; null makes the request fail.
    const uint8_t* reply = nullptr;
    int requests = 0;
    bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t*, uint16_t, uint8_t* out, uint16_t outLength,
                              uint16_t* got) override {
        EXPECT_EQ(wait, 1000);
        EXPECT_EQ(code, kCommandPowerManagerVersion);
        // Counted before the refusal, so a request without an answer counts as well.
        ++requests;
        if (!reply) return false;
        // Never copies more than the caller's buffer takes, nor more than the three bytes of the
        // reply.
        std::memcpy(out, reply, outLength < 3 ? outLength : 3);
        if (got) *got = 3;
        return true;
    }
};

std::u16string Text(const WString& s) { return std::u16string(s.View()); }

TEST(FwStartup, VersionTextsFollowThePowerManagersReply) {
    const uint8_t pwrMgr[3] = {2, 5, 'M'};
    const uint8_t bootMgr[3] = {0xFF, 0x0C, 'B'};  // signed bytes
    struct Case {
        const uint8_t* reply;
        const char16_t* boot;
    } cases[] = {{nullptr, u"BootMgr=0.00"}, {pwrMgr, u"PwrMgr=2.05"}, {bootMgr, u"BootMgr=-1.12"}};
    // The first byte is the signed major number, the second the minor number in two digits, and
    // the letter selects the prefix: 2, 5, 'M' gives PwrMgr=2.05, and 0xFF, 0x0C, 'B' gives
    // BootMgr=-1.12. Without a reply the text falls back to BootMgr=0.00.
    for (const Case& c : cases) {
        VersionHost host;
        host.reply = c.reply;
        SetHost(&host);
        FirmwareMain();
        // The host is local to this pass of the loop, so it is taken out before it goes out of
        // scope.
        SetHost(nullptr);
        EXPECT_EQ(host.requests, 1);
        StartupState& s = Startup();
        EXPECT_EQ(Text(s.firmwareVersionText), u"Firmware=1.44");
        EXPECT_EQ(Text(s.coreVersionText), u"Core=0.00");
        EXPECT_EQ(Text(s.bootVersionText), c.boot);
        // The whole line stays on the screen, its last glyph whole before the right edge.
        const uint8_t* fb = FrameBuffer();
        // Four pixels share a byte, two bits each, the leftmost in the top bits: x = 5 is in byte
        // 1, shifted down by 4.
        int right = -1;
        for (int y = 220; y < 220 + s.screen.GetFontHeight(); ++y)
            for (int x = 0; x < kLcdWidth; ++x)
                if ((fb[y * kLcdStride + x / 4] >> (6 - 2 * (x % 4)) & 3) != 0) right = std::max(right, x);
        // The lower bound proves that the line was drawn to its far part; the upper one keeps the
        // last two columns blank, so a glyph cut off at the edge would show.
        EXPECT_GT(right, 250);
        EXPECT_LE(right, kLcdWidth - 3);
    }
}

TEST(FwStartup, EndsWithTheApplicationsLoopAndItsSave) {
    // Static because the hooks are lambdas without captures, and because they stay installed after
    // the test, when a local string would be gone. Cleared for the case that the test runs again
    // in the same process.
    static std::string order;
    order.clear();
    Kernel().hooks.initMainWindow = [] { order += "init "; };
    // Drains the events start-up has queued and returns, which lets FirmwareMain go on to the
    // save. The countdown flag is noted here because it must already be set when the loop runs.
    Kernel().hooks.runEventLoop = [] {
        GuiEvent e;
        while (Kernel().events.Get(e)) order += std::to_string(e.type) + ":" + std::to_string(e.code) + " ";
        order += Startup().showSleepCountdown ? "loop " : "loop-without-countdown ";
    };
    Kernel().hooks.saveState = [] { order += "save"; };
    // Start-up has to use up the marker: it is set before and must read 0 afterwards.
    Startup().warmStart.marker = kWarmStartMarker;
    FirmwareMain();
    EXPECT_EQ(order, "init 4:65518 18:0 loop save");
    EXPECT_EQ(Startup().warmStart.marker, 0u);
    // Masked, as other status bits may be set too.
    EXPECT_EQ(GetStatusFlags() & kStatusDisksMounted, kStatusDisksMounted);
    EXPECT_EQ(Kernel().hourFlag.load(), 1);
}

TEST(FwStartup, ScreenPrintfPlacesLinesFromTheTopOrTheBottom) {
    FirmwareMain();  // attaches the screen canvas
    GuiCanvas& c = Startup().screen;
    const int h = c.GetFontHeight();
    c.Clear();
    struct Case {
        int16_t line;
        int top;
    } cases[] = {{0, 20}, {3, 3 * h + 20}, {-1, 240 - h}};
    // Lines from 0 up are placed at line * h + 20, and negative ones count from the bottom edge,
    // so -1 starts one font height above 240.
    for (const Case& k : cases) {
        c.Clear();
        ScreenPrintf(k.line, u"%s %d", u"W", 7);
        EXPECT_EQ(Text(Startup().printBuffer), u"W 7");
        // The first inked row is inside the line's cell and nothing is drawn above it.
        const uint8_t* fb = FrameBuffer();
        int first = -1;
        // Only the row matters, so whole bytes are tested. The inner break leaves just the column
        // loop, and the condition on first ends the outer one.
        for (int y = 0; y < kLcdHeight && first < 0; ++y)
            for (int x = 0; x < kLcdStride; ++x)
                if (fb[y * kLcdStride + x]) {
                    first = y;
                    break;
                }
        EXPECT_GE(first, k.top) << k.line;
        EXPECT_LT(first, k.top + h) << k.line;
    }
}

// The inked columns of one text row of the screen: the first and last, -1 when none.
std::pair<int, int> InkedColumns(int top, int height) {
    const uint8_t* fb = FrameBuffer();
    int first = -1, last = -1;
    for (int y = top; y < top + height; ++y)
        for (int x = 0; x < kLcdWidth; ++x)
            if ((fb[y * kLcdStride + x / 4] >> (6 - 2 * (x % 4))) & 3) {
                // Rows are scanned one after another, so a later row can still move first to the
                // left; -1 stands for no ink so far.
                if (first < 0 || x < first) first = x;
                last = std::max(last, x);
            }
    return {first, last};
}

TEST(FwStartup, ScreenPrintfGoesOnOverTheNextLinesInsteadOfPastTheScreen) {
    FirmwareMain();
    GuiCanvas& c = Startup().screen;
    const int h = c.GetFontHeight();
    struct Case {
        const char16_t* text;
        int lines;
    } cases[] = {
        {u"short     ", 1},
        // Padding wider than the screen is no second line.
        {u"NAC=0000 SAE=0000 DCR=00 LMD=0                                                      ", 1},
        {u"Brik=1, LED=0blnk stable=12345 chdn=1 chgen=0 chg=0 and the rest of a long line     ", 2},
    };
    for (int i = 0; i < 3; ++i) {
        const Case& k = cases[i];
        c.Clear();
        EXPECT_EQ(ScreenPrintf(2, u"%s", k.text), k.lines) << i;
        // Checks one row more than the longest case fills, so text running on too far is noticed.
        for (int row = 0; row < 3; ++row) {
            const auto [first, last] = InkedColumns(2 * h + 20 + row * h, h);
            if (row < k.lines) {
                // A blank row fails here as well, because its first column is -1. Both sides keep
                // a margin of 10 pixels.
                EXPECT_GE(first, 10) << row;
                EXPECT_LT(last, kLcdWidth - 10) << i << " row " << row << " runs into the right margin";
            } else {
                EXPECT_EQ(first, -1) << i << " row " << row;
            }
        }
    }
}

}  // namespace
}  // namespace fw
