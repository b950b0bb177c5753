// Start-up and shut-down of the firmware, timed sleeps, and the debug line printer.
#include "fw/platform/startup.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/archive.h"
#include "fw/platform/date_time.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/info_memory.h"
#include "fw/platform/kernel.h"
#include "platform/context.h"

namespace fw {

namespace {
const char kStartupKey = 0;

constexpr uint16_t kBootPictureBitmap = 9000;  // 300 x 200, shown while the firmware starts
constexpr int kBootPictureX = 10, kBootPictureY = 20;
constexpr int kVersionLineX = 10, kVersionLineY = 220;
constexpr int kBlankWidth = 4;  // a blank of the version line; its glyphs stand one pixel apart
constexpr int kStartupMessageX = 10, kStartupMessageY = 5;
constexpr int kScreenPrintX = 10;  // the left margin of ScreenPrintf's lines, kept on the right too
constexpr int kBootPictureMs = 1500;
constexpr int kStartupFailurePauseMs = 1000;
// A sleep first blanks the screen's top 224 rows at once; the canvas then clears the rest.
constexpr uint32_t kSleepBlankBytes = 17920;
constexpr int16_t kShuttingDownLine = 4, kCountdownLine = 5;
enum : uint8_t { kWakeByKey = 1, kWakeByUsb = 2 };

// The device's font 1 is proportional; this build's has 8-pixel cells, in which the version line would run
// off the screen. The line is therefore set by its glyphs' own ink, as the device's font sets it.
void DrawInkSpaced(GuiCanvas& c, const char16_t* text, int x, int y) {
    c.EraseRect({int16_t(x), int16_t(y), int16_t(kLcdWidth - x), int16_t(c.GetFontHeight())});
    const uint8_t transparent = c.transparentText;
    c.transparentText = 1;
    for (const char16_t* p = text; *p; ++p) {
        const FontPage* page = c.font ? c.font->pages[*p >> 8] : nullptr;
        const uint8_t low = uint8_t(*p);
        int left = -1, right = -1;
        for (int col = 0; page && col < PageAdvance(page, low); ++col)
            for (int row = 0; row < PageHeight(page); ++row)
                if (PageInk(page, low, row, col)) {
                    if (left < 0) left = col;
                    right = col;
                    break;
                }
        if (left < 0) {
            x += kBlankWidth;
            continue;
        }
        c.DrawGlyph(*p, x - left, y);
        x += right - left + 2;
    }
    c.transparentText = transparent;
}

void AttachScreen() {
    GuiCanvas& c = Startup().screen;
    c.Attach(FrameBuffer(), kLcdWidth, kLcdHeight);
    c.SetPenColor(3);
    c.SetTextColor(3);
    c.SetBackColor(0);
    c.SetClipRect({0, 0, kLcdWidth, kLcdHeight});
    c.Clear();
    c.DrawBitmap(kBootPictureBitmap, kBootPictureX, kBootPictureY, false, false, 3);
}

void BuildVersionTexts() {
    StartupState& s = Startup();
    // A missing unit leaves the reply zeroed: the boot manager then reads 0.00.
    uint8_t reply[3] = {0, 0, 0};
    DeviceCommand(1000, kCommandPowerManagerVersion, nullptr, 0, reply, sizeof reply);
    s.powerManagerVersion = uint16_t(reply[0] << 8 | reply[1]);
    s.firmwareVersionText.Format(u"Firmware=%d.%02d", kFirmwareMajor, kFirmwareMinor);
    s.coreVersionText.Format(u"Core=%d.%02d", s.logicVersion >> 8, s.logicVersion & 0xFF);
    s.bootVersionText.Format(u"%s=%d.%02d", reply[2] == 'M' ? u"PwrMgr" : u"BootMgr", int(int8_t(reply[0])),
                             int(int8_t(reply[1])));
    WString line;
    line.Format(u"%s:   %s  %s  %s", GetUiText(texts::kTextVersion), s.firmwareVersionText.c_str(),
                s.coreVersionText.c_str(), s.bootVersionText.c_str());
    DrawInkSpaced(s.screen, line.c_str(), kVersionLineX, kVersionLineY);
}
}  // namespace

StartupState& Startup() { return platform::ContextState<StartupState>(&kStartupKey); }

void DrawStartupMessage(const char16_t* text) {
    // Set as the version line is, so that the device's messages fit the screen in this build's font.
    DrawInkSpaced(Startup().screen, text, kStartupMessageX, kStartupMessageY);
}

int ScreenPrintf(int16_t line, const char16_t* format, ...) {
    StartupState& s = Startup();
    va_list args;
    va_start(args, format);
    s.printBuffer.FormatV(format, args);
    va_end(args);
    GuiCanvas& c = s.screen;
    c.SetBackColor(0);
    c.SetTextColor(3);
    const int h = c.GetFontHeight();
    int y = line * h + (line >= 0 ? 20 : kLcdHeight);
    const char16_t* text = s.printBuffer.c_str();
    constexpr int kRoom = kLcdWidth - 2 * kScreenPrintX;
    if (c.TextWidth(text) <= kRoom) {
        c.DrawString(text, kScreenPrintX, y);
        return 1;
    }
    // Wider than the screen: the padding blanks give way to erasing up to the right margin, and what still does
    // not fit goes on the following lines, broken between words.
    std::u16string rest(text);
    while (!rest.empty() && rest.back() == u' ') rest.pop_back();
    int rows = 0;
    for (;;) {
        size_t n = rest.size();
        if (c.TextWidth(rest.c_str()) > kRoom) n = size_t(std::max(1, c.WrapPoint(rest.c_str(), kRoom)));
        const std::u16string part = rest.substr(0, n);
        const int w = c.TextWidth(part.c_str());
        c.DrawString(part.c_str(), kScreenPrintX, y);
        c.EraseRect({int16_t(kScreenPrintX + w), int16_t(y), int16_t(std::max(0, kRoom - w)), int16_t(h)});
        ++rows;
        const size_t next = rest.find_first_not_of(u' ', n);
        if (next == std::u16string::npos) return rows;
        rest.erase(0, next);
        y += h;
    }
}

void EnterSleep(uint32_t seconds) {
    StartupState& s = Startup();
    uint8_t* fb = FrameBuffer();
    std::memcpy(s.warmStart.screen, fb, kLcdBytes);
    s.warmStart.marker = kWarmStartMarker;
    std::memset(fb, 0, kSleepBlankBytes);
    s.warmStart.wakeTime = Kernel().systemSeconds.load(std::memory_order_relaxed) + seconds;
    s.screen.Clear();
    ScreenPrintf(kShuttingDownLine, u"               Shutting Down...");
    ClearStatusFlags(kStatusDisksMounted);
    if (!s.showSleepCountdown) return;
    for (uint32_t i = 0; i < seconds; ++i) {
        ScreenPrintf(kCountdownLine, u"               Wake Up in %d seconds...", int(seconds - 1 - i));
        SleepMs(1000);
    }
}

void SleepAndWake(uint32_t seconds) {
    EnterSleep(seconds);
    StartupState& s = Startup();
    KernelState& k = Kernel();
    std::memcpy(FrameBuffer(), s.warmStart.screen, kLcdBytes);
    std::memset(PointerLayer(), 0, kPointerLayerBytes);
    SetStatusFlags(kStatusAwake);
    if (Host().HoldsSystemLock()) Host().ReleaseSystemLock();
    k.systemSeconds.store(s.warmStart.wakeTime, std::memory_order_relaxed);
    SyncClockWithPc();
    SyncClockWithPc();
    uint8_t reason = 0;
    DeviceCommand(1000, kCommandWakeReason, nullptr, 0, &reason, 1);
    if ((reason == kWakeByKey || reason == kWakeByUsb) && k.hooks.foldUsbActivity) k.hooks.foldUsbActivity();
    if (k.hooks.resetUsb) k.hooks.resetUsb();
}

void FirmwareMain() {
    KernelState& k = Kernel();
    StartupState& s = Startup();
    s.warmStart.marker = 0;
    s.showSleepCountdown = 1;
    InitFlashDriver();

    AttachScreen();
    BuildVersionTexts();
    if (!CreateRamDisk()) {
        DrawStartupMessage(u"Not enough memory for the RAM disk: stopped.        ");
        return;
    }

    SleepMs(kBootPictureMs);  // the boot picture stays up
    SetStatusFlags(kStatusDisksMounted);
    if (!CreateFlashDisk()) {
        DrawStartupMessage(u"Not enough memory for the flash disk: stopped.        ");
        FreeDisks();
        return;
    }

    // Keys pressed while the boot picture showed are not meant for the application.
    k.events.Init();

    if (!Info().Load()) SleepMs(kStartupFailurePauseMs);

    if (!k.battery.Start()) {
        DrawStartupMessage(u"Battery Manager did not initialize properly...        ");
        SleepMs(kStartupFailurePauseMs);
    }
    PrepareDisks();

    k.hourFlag.store(1, std::memory_order_relaxed);

    const PlatformHooks& hooks = k.hooks;
    if (hooks.initMainWindow) hooks.initMainWindow();
    k.events.Post(kEventMenuCommand, 0xFFEE, 0);  // to the Home application
    k.events.Post(kEventSnapshotRecovery, 0, 0);
    if (hooks.runEventLoop) hooks.runEventLoop();

    s.warmStart.marker = 0;
    if (hooks.saveState) hooks.saveState();
    // A save the user had tried again (in the same or another folder) that then works is told: the last
    // they heard was that their files were not kept.
    for (bool retried = false;;) {
        std::string error;
        if (SaveFileSysArchive(&error)) {
            if (retried) Host().ArchiveSavedAfterRetry(ArchivePath());
            break;
        }
        if (error.empty() || !Host().RetryArchiveSave(error)) break;
        retried = true;
    }
    FreeDisks();
}

}  // namespace fw
