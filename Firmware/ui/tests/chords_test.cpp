// The service chords: which ones the application object consumes and which go on to the window, the help
// pages, the simulated shut-downs, the flash test and the end of the firmware thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "fw/platform/disks.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/host.h"
#include "fw/platform/info_memory.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/startup.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/chords.h"
#include "fw/ui/popup.h"
#include "fw/ui/settings.h"
#include "fw/ui/status_bar.h"
#include "fw/ui/text_edit.h"
#include "ostro/board_model.h"
#include "platform/context.h"
#include "testsupport/TempFolder.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

constexpr uint16_t D(int n) { return uint16_t(kKeyDigit0 + n); }

class ChordWindow : public fwtest::RecordingWindow {
public:
    std::vector<uint32_t> chords;
    bool OnKeyChord(uint16_t last, uint16_t previous, uint16_t first) override {
        chords.push_back(uint32_t(first) << 16 | uint32_t(previous) << 8 | last);
        return true;
    }
};

// Each test gets a fresh firmware: its context exists before the fixture's host installs itself.
struct FreshContext {
    platform::ProcessContext context;
};

class FwChords : public FreshContext, public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window.Create({0, 0, 320, 200}, false);
        window.Show();
        App().PumpEvents();
        Drain();
    }
    void TearDown() override {
        App().powerDown = nullptr;
        window.Hide();
        UiTest::TearDown();
    }
    // The chord typed as the keys do it: Esc held, the keys pressed and let go, Esc let go.
    static void Type(const std::vector<uint16_t>& keys) {
        Post(kEventKeyDown, kKeyEsc);
        for (uint16_t k : keys) {
            Post(kEventKeyDown, k);
            Post(kEventKeyUp, k);
        }
        Post(kEventKeyUp, kKeyEsc);
    }

    // The next message box is answered with the key.
    void AnswerMessage(uint16_t key) {
        host.onIdle = [key] {
            if (!dynamic_cast<MessagePopup*>(CurrentWindow())) return true;
            Press(key);
            return false;
        };
    }

    // The next message box's text goes into `shown`; the box is answered with Enter.
    void RecordMessage(std::vector<std::u16string>& shown) {
        host.onIdle = [&shown] {
            auto* m = dynamic_cast<MessagePopup*>(CurrentWindow());
            if (!m) return true;
            shown.push_back(m->message.c_str());
            Press(kKeyEnter);
            return false;
        };
    }

    ChordWindow window;
};

TEST_F(FwChords, ConsumedChordsStayWithTheApplicationAndOthersReachTheWindow) {
    const struct {
        const char* name;
        std::vector<uint16_t> keys;
        bool consumed;
    } cases[] = {
        {"esc,4,4,4 resets the longest idle time", {D(4), D(4), D(4)}, true},
        {"esc,8,4 dumps nothing and says nothing", {D(8), D(4)}, false},
        {"esc,=,.,* is the Output window's", {kKeyEquals, kKeyPoint, kKeyMultiply}, false},
        {"esc,9,9 is unknown here", {D(9), D(9)}, false},
        {"esc,4 alone is unknown", {D(4)}, false},
    };
    for (const auto& c : cases) {
        App().maxIdleSeconds = 77;
        window.chords.clear();
        Type(c.keys);
        App().PumpEvents();
        EXPECT_EQ(window.chords.empty(), c.consumed) << c.name;
        EXPECT_EQ(CurrentWindow(), &window) << c.name << ": no popup left open";
        if (!c.consumed) {
            uint32_t code = 0;
            for (uint16_t k : c.keys) code = code << 8 | k;
            EXPECT_EQ(window.chords, std::vector<uint32_t>{code}) << c.name;
        }
    }
    App().maxIdleSeconds = 77;
    Type({D(4), D(4), D(4)});
    App().PumpEvents();
    EXPECT_EQ(App().maxIdleSeconds, 0u);
}

TEST_F(FwChords, SimulatedShutDownsPostAFiveSecondPowerDown) {
    for (uint16_t key : {D(7), D(8)}) {
        std::vector<std::pair<uint16_t, uint16_t>> powerDowns;
        App().powerDown = [&](uint16_t code, uint16_t seconds) {
            powerDowns.emplace_back(code, seconds);
            return int16_t(kNextEvent);
        };
        App().powerDownPending = false;
        Type({D(7), key});
        App().PumpEvents();
        EXPECT_TRUE(App().powerDownPending);
        const uint16_t code = key == D(7) ? kPowerDownIdle : kPowerDownBattery;
        EXPECT_EQ(powerDowns, (std::vector<std::pair<uint16_t, uint16_t>>{{code, 5}}));
        EXPECT_TRUE(window.chords.empty());
    }
}

TEST_F(FwChords, TheHelpPagesFollowOneAnotherWhileClosedWithOk) {
    const std::vector<std::u16string> pages{
        u"esc,7,1 - Powerdown info screen\nesc,7,2 - Battery manager debug screen\nesc,7,3 - Status bar normal "
        u"mode\nesc,7,4 - Status bar debug mode 2\nesc,7,5 - Show data file tree\nesc,7,6 - Font debug "
        u"screen\nesc,7,7 - Simulate Auto Shutdown\nesc,7,8 - Simulate Low Battery Shutdown",
        u"esc,7,9 - Test Window for factory tests\nesc,8,1 - Show USB device tree\nesc,8,2 - Show flash FS sector "
        u"map\nesc,8,3 - Destructive flash FS erase test\nesc,8,4 - Dump the debug log cache to a file\nesc,8,5 - "
        u"Sleep for 5 seconds\nesc,8,6 - Toggle simulated sleep mode\nesc,8,7 - Simulate connection to USB "
        u"disk\nesc,8,8 - Simulate connection to remote filesys",
        u"esc,8,9 - Toggle ISR Stats\nesc,4,4,4 - Reset max idle timer\nesc,=,.,* - Toggle audio debug "
        u"mode\nesc,=,.,/ - Record/Play an audio file",
    };
    for (size_t cancelAt : {size_t(0), size_t(1), size_t(3)}) {
        std::vector<std::u16string> shown;
        host.onIdle = [&] {
            auto* m = dynamic_cast<MessagePopup*>(CurrentWindow());
            if (!m) return true;
            if (shown.empty() && cancelAt == 3) {
                EXPECT_TRUE(ScreenMatches("chord_help_page1"));
            }
            shown.push_back(m->message.c_str());
            Press(shown.size() - 1 == cancelAt ? kKeyEsc : kKeyEnter);
            return shown.size() < pages.size() && shown.size() - 1 != cancelAt;
        };
        Type({D(7)});
        App().RunEventLoopFor(100);
        const size_t count = std::min(cancelAt + 1, pages.size());
        EXPECT_EQ(shown, std::vector<std::u16string>(pages.begin(), pages.begin() + long(count))) << cancelAt;
        EXPECT_TRUE(window.chords.empty());
        Drain();
    }
}

// A person reading the help: on each page the lines the box shows, Down while more lie below, then OK. Every
// line of every page comes on screen, whole, and with it every chord the pages list.
TEST_F(FwChords, EveryHelpLineComesOnScreenPageByPage) {
    std::vector<std::u16string> seen;  // the visible lines, in the order they came on screen
    int pages = 0;
    std::vector<bool> pageDone;
    bool fitsScreen = true;
    host.onIdle = [&] {
        auto* m = dynamic_cast<MessagePopup*>(CurrentWindow());
        TextEditControl* text = m ? m->Text() : nullptr;
        if (!text) return true;
        if (pageDone.empty() || pageDone.back()) {
            ++pages;
            pageDone.push_back(false);
        }
        const GuiRect box = m->rect;
        if (box.y < StatusBar::GetHeight() || box.y + box.height > kLcdHeight - SoftKeyBar::GetHeight())
            fitsScreen = false;
        // The lines whose whole height lies inside the text box.
        for (int i = text->topLine; i < text->LineCount(); ++i) {
            const int bottom = text->topInset + (i - text->topLine + 1) * text->lineHeight;
            if (bottom > text->rect.height) break;
            const std::u16string line(text->text.c_str() + text->LineStart(i), text->LineLength(i));
            if (std::find(seen.begin(), seen.end(), line) == seen.end()) seen.push_back(line);
        }
        if (text->topLine + text->linesPerPage < text->LineCount()) {
            Press(kKeyDown);
            return true;
        }
        pageDone.back() = true;
        Press(kKeyEnter);
        return pages < 3;
    };
    Type({D(7)});
    App().RunEventLoopFor(100);
    EXPECT_EQ(pages, 3);
    EXPECT_TRUE(fitsScreen) << "each box between the bars";
    std::u16string all;
    for (const std::u16string& line : seen) all += line + u"\n";
    const char16_t* chords[] = {u"esc,7,1",   u"esc,7,2",   u"esc,7,3",  u"esc,7,4", u"esc,7,5", u"esc,7,6",
                                u"esc,7,7",   u"esc,7,8",   u"esc,7,9",  u"esc,8,1", u"esc,8,2", u"esc,8,3",
                                u"esc,8,4",   u"esc,8,5",   u"esc,8,6",  u"esc,8,7", u"esc,8,8", u"esc,8,9",
                                u"esc,4,4,4", u"esc,=,.,*", u"esc,=,.,/"};
    for (const char16_t* chord : chords)
        EXPECT_NE(all.find(std::u16string(chord) + u" - "), std::u16string::npos)
            << std::string(chord, chord + std::char_traits<char16_t>::length(chord));
    // The texts' last words, which a box cut at its lower edge would hide.
    for (const char16_t* end : {u"Shutdown\n", u"filesys\n", u"file\n"}) EXPECT_NE(all.find(end), std::u16string::npos);
    Drain();
}

TEST_F(FwChords, TheFlashTestAsksThenZeroesAndErasesTheFirstTwoMegabytes) {
    InitFlashDriver();
    ASSERT_TRUE(CreateFlashDisk());
    FlashVolume* flash = FlashDisk();
    const uint32_t base = flash->RegionAddress();
    uint8_t* region = Memory().At(base, FlashVolume::kRegionBytes);
    ASSERT_NE(region, nullptr);
    std::memset(region, 0x5A, kFlashTestEnd + 16);

    AnswerMessage(kKeyEsc);
    Type({D(8), D(3)});
    App().RunEventLoopFor(100);
    EXPECT_EQ(region[0], 0x5A) << "cancelled: the flash is untouched";

    AnswerMessage(kKeyEnter);
    Type({D(8), D(3)});
    App().RunEventLoopFor(100);
    const std::vector<uint8_t> erased(kFlashTestEnd, 0xFF);
    EXPECT_EQ(std::memcmp(region, erased.data(), kFlashTestEnd), 0) << "written with zeros, then erased";
    EXPECT_EQ(region[kFlashTestEnd], 0x5A) << "nothing beyond the test's range";
    EXPECT_TRUE(window.chords.empty());
    FreeDisks();
}

TEST_F(FwChords, SleepModeAndTickStatisticsToggleAndTheChordsGoOnToTheWindow) {
    std::vector<std::u16string> shown;
    const std::atomic<uint8_t>& sleep = Kernel().simulateSleep;
    const std::atomic<uint8_t>& statistics = Kernel().tickStatistics.enabled;
    const struct {
        std::vector<uint16_t> keys;
        uint8_t sleep, statistics;
        std::vector<std::u16string> shown;
    } steps[] = {
        {{D(8), D(6)}, 1, 0, {u"Simulate Sleep Mode: On"}},
        {{D(8), D(9)}, 1, 1, {}},
        {{D(8), D(6)}, 0, 1, {u"Simulate Sleep Mode: Off"}},
        {{D(8), D(9)}, 0, 0, {}},
    };
    for (const auto& step : steps) {
        shown.clear();
        window.chords.clear();
        RecordMessage(shown);
        Type(step.keys);
        App().RunEventLoopFor(100);
        EXPECT_EQ(sleep.load(), step.sleep);
        EXPECT_EQ(statistics.load(), step.statistics);
        EXPECT_EQ(shown, step.shown);
        EXPECT_EQ(window.chords, std::vector<uint32_t>{ChordCode(uint8_t(step.keys[0]), uint8_t(step.keys[1]))});
    }
}

// Without a real unit on the link the simulated remote unit's volumes are this unit's own disks; a second
// chord makes nothing new.
TEST_F(FwChords, TheRemoteUnitComesOnceAndShowsTheOwnDisks) {
    InitFlashDriver();
    ASSERT_TRUE(CreateRamDisk());
    RamDisk()->Format();
    ASSERT_TRUE(CreateFlashDisk());
    ASSERT_TRUE(FileStream().Create(u"\\\\__ram\\mine.txt", 0, 0, false));
    const size_t before = Volumes().size();
    for (int i = 0; i < 2; ++i) {
        Type({D(8), D(8)});
        App().PumpEvents();
        EXPECT_EQ(Volumes().size(), before + 2) << i;
    }
    EXPECT_TRUE(PathExists(u"\\\\__rram0\\mine.txt"));
    EXPECT_EQ(window.chords.size(), 2u);
    FreeDisks();
}

// esc,7,9 stores the contrast as the unit's factory default. A unit whose block is not signed (all zeros, or
// another device's signature), or no unit at all, gets nothing written and the box says the store failed; a
// blank block on a unit that came after start-up is signed and takes the contrast.
TEST_F(FwChords, TheFactoryContrastIsStoredOnlyInASignedBlock) {
    const struct {
        const char* name;
        int first;             // the first four bytes of the unit's block, -1 for no unit
        uint8_t rest;          // the block's other bytes
        bool unitAtStart;      // the unit answers the start-up's load, else it comes after
        const char16_t* line;  // the debug line the chord leaves (the start-up's said it already)
        bool stores;
    } cases[] = {
        {"zeros, unit comes later", 0, 0x00, false, u"Invalid Info Memory Signature", false},
        {"zeros, unit at start", 0, 0x00, true, u"", false},
        {"foreign signature", 0x04030201, 0x00, true, u"", false},
        {"no unit", -1, 0x00, false, u"Invalid Info Memory Signature", false},
        {"blank, unit comes later", -2, 0xFF, false, u"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder folder("fwchordinfo");
        std::string block(kInfoMemoryBytes, char(c.rest));
        if (c.first >= 0)
            for (int i = 0; i < 4; ++i) block[size_t(i)] = char(uint32_t(c.first) >> (8 * i));
        testsupport::WriteFile(folder / ostro::BoardModel::kInfoMemoryFile, block);
        ostro::BoardModel board(folder.path());
        host.SetBoardModel(c.unitAtStart ? &board : nullptr);
        Info() = InfoMemory{};
        Info().Load();
        host.SetBoardModel(c.first == -1 ? nullptr : &board);
        Settings().contrast = 5;
        Startup().printBuffer = u"";

        std::vector<std::u16string> shown;
        RecordMessage(shown);
        Type({D(7), D(9)});
        App().RunEventLoopFor(100);
        host.onIdle = nullptr;
        host.SetBoardModel(nullptr);

        const std::string stored = testsupport::ReadFile(folder / ostro::BoardModel::kInfoMemoryFile);
        EXPECT_EQ(std::u16string(Startup().printBuffer.View()), c.line);
        if (!c.stores) {
            EXPECT_EQ(shown, std::vector<std::u16string>{u"Failed to store factory default contrast (5)"});
            EXPECT_EQ(board.commandCount(kCommandInfoErase), 0);
            EXPECT_EQ(board.commandCount(kCommandInfoWrite), 0);
            EXPECT_EQ(stored, block) << "the unit's block as it was";
        } else {
            EXPECT_TRUE(shown.empty());
            ASSERT_EQ(stored.size(), kInfoMemoryBytes);
            EXPECT_EQ(stored.substr(0, 4), std::string("\x30\xCE\xA7\x24", 4));
            EXPECT_EQ(uint8_t(stored[kInfoContrastOffset]), 5 + 32);
            EXPECT_EQ(Info().GetDefaultContrast(), 5);
        }
    }
    Info() = InfoMemory{};
}

TEST_F(FwChords, EndingTheThreadWritesTheSettingsFirst) {
    ASSERT_TRUE(CreateRamDisk());
    RamDisk()->Format();
    ASSERT_TRUE(CreateFlashDisk());
    Settings().contrast = 7;
    EXPECT_THROW(App().HandleDebugKeyChord(D(2), D(4), 0), FirmwareThreadEnd);
    EXPECT_EQ(host.debugLines, std::vector<std::string>{"Terminated Simulator Thread   "});
    DeviceSettings read;
    ASSERT_TRUE(LoadSettingsFile(kSettingsPath, read));
    EXPECT_EQ(read.contrast, 7);
    FreeDisks();
}

}  // namespace
