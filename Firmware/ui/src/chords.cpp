// The service chords the application object runs itself: the help pages that list them, the service
// screens, the simulated shut-downs, the flash test and the simulator's commands. A chord this table does
// not consume goes on to the current window.
#include "fw/ui/chords.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/archive.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/host.h"
#include "fw/platform/info_memory.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/platform/usb_host.h"
#include "fw/platform/usb_remote_unit.h"
#include "fw/platform/volume.h"
#include "fw/ui/app.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/popup.h"
#include "fw/ui/settings.h"
#include "fw/ui/status_bar.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// Relies on the digit keys having consecutive codes, so n must be 0 to 9: Digit(7) is kKeyDigit0 +
// 7. It has to stay constexpr because the case labels below are built from it.
constexpr uint8_t Digit(int n) { return uint8_t(kKeyDigit0 + n); }

// The chords the help pages list, in the order of the pages.
struct ChordHelp {
    // Both members are display text only. The chords are matched by the cases of
    // HandleDebugKeyChord, so a chord changed there must be changed here by hand.
    const char16_t* chord;
    const char16_t* text;
};
constexpr ChordHelp kPage1[] = {
    {u"esc,7,1", u"Powerdown info screen"},  {u"esc,7,2", u"Battery manager debug screen"},
    {u"esc,7,3", u"Status bar normal mode"}, {u"esc,7,4", u"Status bar debug mode 2"},
    {u"esc,7,5", u"Show data file tree"},    {u"esc,7,6", u"Font debug screen"},
    {u"esc,7,7", u"Simulate Auto Shutdown"}, {u"esc,7,8", u"Simulate Low Battery Shutdown"},
};
constexpr ChordHelp kPage2[] = {
    {u"esc,7,9", u"Test Window for factory tests"},
    {u"esc,8,1", u"Show USB device tree"},
    {u"esc,8,2", u"Show flash FS sector map"},
    {u"esc,8,3", u"Destructive flash FS erase test"},
    {u"esc,8,4", u"Dump the debug log cache to a file"},
    {u"esc,8,5", u"Sleep for 5 seconds"},
    {u"esc,8,6", u"Toggle simulated sleep mode"},
    {u"esc,8,7", u"Simulate connection to USB disk"},
    {u"esc,8,8", u"Simulate connection to remote filesys"},
};
constexpr ChordHelp kPage3[] = {
    {u"esc,8,9", u"Toggle ISR Stats"},
    {u"esc,4,4,4", u"Reset max idle timer"},
    {u"esc,=,.,*", u"Toggle audio debug mode"},
    {u"esc,=,.,/", u"Record/Play an audio file"},
};

// One help page; true when it was closed with OK.
template <size_t N>
bool ShowHelpPage(const ChordHelp (&page)[N]) {
    // Builds one line per chord, such as "esc,7,1 - Powerdown info screen", with line breaks
    // between lines but none at the end.
    WString text;
    for (size_t i = 0; i < N; ++i) {
        if (i) text += u"\n";
        text += page[i].chord;
        text += u" - ";
        text += page[i].text;
    }
    // The text goes in as an argument, not as the format, so a percent sign in a help line would
    // be shown as it is.
    return ShowMessageF(u"%ls", text.c_str()) == kButtonOk;
}

void RedrawCurrentWindow() {
    if (GuiWindow* w = CurrentWindow()) w->Draw();
}

// OK leads to the next page and any other answer ends the help. The window is redrawn in between
// so that the closed page does not stay behind the next one.
void ShowHelpPages() {
    if (!ShowHelpPage(kPage1)) return;
    RedrawCurrentWindow();
    if (!ShowHelpPage(kPage2)) return;
    RedrawCurrentWindow();
    ShowHelpPage(kPage3);
}

// Writes zeros over the flash volume's first two megabytes, then erases them sector by sector, and shows
// the volume's page map with every non-blank page marked.
void RunFlashTest() {
    // Nothing is written before this question is answered with OK; any other answer leaves the
    // flash as it is.
    if (ShowMessageF(u"This test will erase the contents of your flash filesystem.  Would you like to continue?") !=
        kButtonOk)
        return;
    FlashVolume* flash = FlashDisk();
    if (!flash) return;
    const uint32_t base = flash->RegionAddress();
    static const uint8_t kZeros[kFlashTestWriteStep] = {};
    bool written = true;
    for (uint32_t offset = 0; offset < kFlashTestEnd; offset += kFlashTestWriteStep) {
        // The first failed write ends the loop and clears `written`, which also skips the erase.
        if (!FlashProgram(base + offset, kZeros, kFlashTestWriteStep)) {
            written = false;
            App().RunEventLoopFor(1000);
            break;
        }
    }
    // Erasing starts only after the whole range was written. Each FlashErase call gets just an
    // address, so the step has to match the sector that one call erases.
    if (written) {
        for (uint32_t offset = 0; offset < kFlashTestEnd; offset += kFlashTestEraseStep) {
            if (!FlashErase(base + offset)) {
                App().RunEventLoopFor(1000);
                break;
            }
        }
    }
    // The map is drawn after a failure too, so it shows how far the test got. Running the event
    // loop afterwards keeps it on the screen for a while before the chord returns.
    flash->DrawPageMap(ScreenCanvas(), true);
    App().RunEventLoopFor(3000);
}

void ShowUsbDeviceTree() {
    std::vector<WString> lines;
    // Both controllers append to the same vector, so the lines of controller 0 come before those
    // of controller 1.
    for (int sie = 0; sie < 2; ++sie) UsbController::Sie(sie).Describe(lines);
    GuiStringList rows;
    for (const WString& line : lines) rows.AddRow(line.c_str(), 0);
    PopupMenuWindow popup;
    // The list is only for reading: no row is preselected and the result is dropped.
    popup.RunList(&rows, {10, 30, 300, 180}, 0, -1, kFocusTimeoutMs);
}

}  // namespace

bool LoggerApp::HandleDebugKeyChord(uint8_t last, uint8_t previous, uint8_t first) {
    // Packs the keys with the latest in the low byte. For 7 then 1, `previous` is Digit(7), `last`
    // is Digit(1) and `first` must be 0, or the two-key case does not match. ChordCode has to pack
    // its arguments the same way.
    const uint32_t chord = uint32_t(first) << 16 | uint32_t(previous) << 8 | last;
    switch (chord) {
        case ChordCode(Digit(7)): ShowHelpPages(); return true;
        case ChordCode(Digit(7), Digit(1)):
            // The services are optional. With none set nothing is shown, but the chord is still
            // consumed and does not reach the window.
            if (chordServices.shutdownInfo) chordServices.shutdownInfo();
            return true;
        case ChordCode(Digit(7), Digit(2)): {
            BatteryDebugPopup popup;
            popup.DoModal();
            return true;
        }
        case ChordCode(Digit(7), Digit(3)):
        case ChordCode(Digit(7), Digit(4)):
            if (statusBar) {
                // Two chords share this code and `last` tells them apart. Setting the mode is
                // followed by an explicit redraw to bring it to the screen.
                statusBar->mode = last == Digit(3) ? kBarClockAndDate : kBarDebug;
                statusBar->Draw();
            }
            return true;
        case ChordCode(Digit(7), Digit(5)):
            if (chordServices.fileTree) chordServices.fileTree();
            return true;
        case ChordCode(Digit(7), Digit(6)):
            if (chordServices.characterMap) chordServices.characterMap();
            return true;
        case ChordCode(Digit(7), Digit(7)):
        case ChordCode(Digit(7), Digit(8)):
            // The flag is set before the event is posted, so whoever handles the event already
            // finds it set. The two chords differ only in the reason they post: 7 for idle, 8 for
            // battery.
            powerDownPending = true;
            Kernel().events.Post(kEventPowerDown, last == Digit(7) ? kPowerDownIdle : kPowerDownBattery, 5);
            return true;
        case ChordCode(Digit(7), Digit(9)): {
            // The contrast now in use is stored as the factory default before the factory test
            // opens. A failed store is reported but does not stop the test.
            const int contrast = Settings().contrast;
            if (!Info().SetDefaultContrast(contrast))
                ShowMessageOkF(u"Failed to store factory default contrast (%d)", contrast);
            if (chordServices.factoryTest) chordServices.factoryTest();
            if (statusBar) statusBar->Relayout();
            return true;
        }
        case ChordCode(Digit(8), Digit(1)): ShowUsbDeviceTree(); return true;
        case ChordCode(Digit(8), Digit(2)):
            if (FlashVolume* flash = FlashDisk()) flash->DrawPageMap(ScreenCanvas(), false);
            return true;
        case ChordCode(Digit(8), Digit(3)): RunFlashTest(); return true;
        // The debug log keeps no cache here: nothing to dump, so nothing is claimed.
        case ChordCode(Digit(8), Digit(4)): return false;
        // Returning false after the work is done lets the key go on to the current window as well;
        // several of the cases below do the same.
        case ChordCode(Digit(8), Digit(5)): SleepAndWake(5); return false;
        case ChordCode(Digit(8), Digit(6)): {
            std::atomic<uint8_t>& sleep = Kernel().simulateSleep;
            // Any nonzero value counts as on, so the toggle leaves exactly 0 or 1. The message
            // then reads the new state back.
            sleep = sleep ? 0 : 1;
            ShowMessageOkF(u"Simulate Sleep Mode: %ls", sleep ? u"On" : u"Off");
            return false;
        }
        case ChordCode(Digit(8), Digit(7)): UsbController::ToggleAttachedDevice(); return false;
        case ChordCode(Digit(8), Digit(8)): SimulateRemoteUnit(); return false;
        case ChordCode(Digit(8), Digit(9)): {
            std::atomic<uint8_t>& enabled = Kernel().tickStatistics.enabled;
            enabled = enabled ? 0 : 1;
            return false;
        }
        // The one three-key chord here. After the second 4 the code matches no case, so that key
        // falls to the default and goes on to the window.
        case ChordCode(Digit(4), Digit(4), Digit(4)): maxIdleSeconds = 0; return true;
        case ChordCode(Digit(4), Digit(1)):
            // Without a signal generator the chord does nothing.
            if (SignalGenerator* g = CurrentSignalGenerator()) g->RunAmplifierCalibration();
            return false;
        case ChordCode(Digit(4), Digit(2)):
            // The settings go first: the thread ends without the orderly shut-down that would write them.
            // The snapshot stays for the recovery at the next start.
            SaveSettingsFiles();
            // A failed save is reported only if it left an error text, and the thread ends either
            // way.
            if (std::string error; !SaveFileSysArchive(&error) && !error.empty()) Host().ReportFailure(error);
            Host().DebugOutput("Terminated Simulator Thread   ");
            // This case has no break or return of its own: it relies on the call not returning, or
            // control would run on into the port toggle below.
            EndFirmwareThread();
        case ChordCode(Digit(4), Digit(3)):
            // Flips the port's presence from its present state, so repeating the chord plugs and
            // unplugs in turn. A missing port is ignored.
            if (SensorPort* port = GetSensorPort(7)) port->SetPresence(!port->IsSensorPresent(), 0);
            return false;
        default: return false;
    }
}

}  // namespace fw
