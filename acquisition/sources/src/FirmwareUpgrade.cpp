// The upgrade sequence: per device type what to write, the questions, the progress and the messages.
// It runs on the UI thread and blocks it; its waits go through the platform clock.
#include "acquisition/sources/FirmwareUpgrade.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "VeltrixTexts.h"
#include "acquisition/link/PlindoDriver.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoManager.h"
#include "base/WString.h"
#include "platform/clock.h"
#include "platform/search.h"

namespace {

namespace vt = veltrix_texts;

constexpr uint16_t kUpgradeBareProduct = 0x2131;
constexpr uint16_t kUpgradePortlet = 256;

// The major number lies above bit 16 and the minor number in the lowest byte: 0x10014 gives 1 and
// 20. Bits 8 to 15 are dropped by both helpers.
int UpgradeMajor(int version) { return version >> 16; }
int UpgradeMinor(int version) { return version & 0xFF; }

// The program file's native path (its name matched without regard to case), as the player takes it.
std::string UpgradeNativePath(const WString& path) {
    // The exact path is tried first, and the folder is searched just when it does not exist. A
    // bare file name has an empty parent path, so the search then looks in the current directory.
    // Without a match the path is returned as given.
    std::filesystem::path native(path.ToU16());
    std::error_code ec;
    if (!std::filesystem::exists(native, ec)) {
        auto found = platform::ResolveNoCase(native.parent_path().empty() ? "." : native.parent_path(),
                                             native.filename().u16string());
        if (found) native = *found;
    }
    return native.string();
}

// One upgrade of one interface. Run opens or borrows the link, asks the person and hands over to
// the routine of the product. Those routines return 1 for done and 0 for a failure that has
// already been through Fail. The driver, the programmer with its image and the progress depth are
// shared by the steps, so their order matters.
class UpgradeRun {
public:
    UpgradeRun(PlindoManager& manager, int index) : m_(manager), index_(index), programmer_(&manager) {
        manager.GetDataSheetFolder(folder_);
    }
    ~UpgradeRun() {
        // This runs before driver_ is destroyed, so the driver no longer holds the borrowed handle
        // by then. A link that Run opened itself stays with the driver.
        if (attached_) driver_.Attach(index_, kInvalidLinkHandle);  // the handle stays its owner's
    }

    // An invalid handle makes the run open its own link; a valid one is borrowed. The result is 0
    // after a failure, and 1 both after a finished upgrade and after the person said no.
    int Run(LinkHandle handle) {
        if (handle == kInvalidLinkHandle) {
            if (!driver_.Open(index_)) return FailAlways(u"Failed to open USB connection to the interface.");
        } else {
            driver_.Attach(index_, handle);
            attached_ = true;
        }
        programmer_.device = &driver_;
        uint16_t vendor = 0, product = 0;
        if (!driver_.GetVendorProduct(&vendor, &product)) return FailAlways(u"Failed to get the interface vendor ID.");
        // A Cordvane that answers with major 0 or 1 takes the RAM path and never reaches the
        // question below. With another major number, or when the block cannot be read, it goes on
        // to the paged flash like a Portlet.
        if (product == PlindoInterface::kCordvane) {
            int8_t major = 0, minor = 0;
            if (driver_.GetVersionBlock(&major, &minor, nullptr, 0) && (major == 0 || major == 1)) return CordvaneRam();
        }
        if (!Ask(product)) return 1;
        // The two products that Wayvin() serves get no display here, because that routine begins
        // its own for the CPLD and for the main firmware.
        switch (product) {
            case PlindoInterface::kVoltvane: Begin(vt::kTextVoltvaneUpgrading); break;
            case PlindoInterface::kCordvane: Begin(vt::kTextCordvaneUpgrading); break;
            case kUpgradePortlet: Begin(vt::kTextPortletUpgrading); break;
            case PlindoInterface::kOstro: Begin(vt::kTextOstroUpgrading); break;
            default: break;
        }
        int result = 1;
        switch (product) {
            case PlindoInterface::kCordvane:
            case kUpgradePortlet: result = PagedFlash(product); break;
            case PlindoInterface::kVoltvane: result = Voltvane(); break;
            case PlindoInterface::kWayvin:
            case kUpgradeBareProduct: result = Wayvin(); break;
            case PlindoInterface::kOstro: result = Ostro(); break;
            default: break;
        }
        if (result == 0) return 0;
        End();
        // Ostro() sets this once its main firmware is in flash, so the message does not appear
        // when just the power manager or the FPGA was renewed.
        if (mainWritten_) {
            MessageOptions options{};
            CopyText(options.button1, LoadResString(vt::kTextOk).c_str());
            m_.ShowMessage(LoadResString(vt::kTextOstroFirmwareWritten).c_str(), 2, &options, nullptr);
        }
        return 1;
    }

private:
    // Folder and name are joined as they are, so the folder must already end with its separator.
    // Without a folder the path is empty, which ProgramCpld answers with 1 before it runs the
    // player.
    WString Path(const char16_t* name) const {
        if (folder_.IsEmpty()) return WString();
        WString path = folder_;
        path += name;
        return path;
    }
    // progress_ pairs EndProgress with Begin, so a second End() in a row does nothing. Steps can
    // therefore call it without knowing whether a display is up.
    void End() {
        if (progress_) m_.EndProgress();
        progress_ = false;
    }
    // A failure: the message (none for a null text), the progress display ended; 0.
    int Fail(const char16_t* text) {
        End();
        if (text) m_.ShowStatus(text);
        return 0;
    }
    // For failures before the first Begin: the manager's progress is ended although this run has
    // started none. Clearing progress_ keeps the End() inside Fail from ending it a second time.
    int FailAlways(const char16_t* text) {
        m_.EndProgress();
        progress_ = false;
        return Fail(text);
    }
    // A read's failure: error 1 and 2 have their own messages, other errors none.
    int FailRead(const char16_t* cannotRead, const char16_t* invalid) {
        if (programmer_.error == PlindoProgrammer::kErrorOpen) return Fail(cannotRead);
        if (programmer_.error == PlindoProgrammer::kErrorRecord) return Fail(invalid);
        return Fail(nullptr);
    }
    // The depth handed back goes with the later StepProgress calls, so it is copied to the
    // programmer, from where Progress and the CJam built in Cpld take it. A new Begin replaces it;
    // an earlier display must be ended first.
    void Begin(unsigned textId) {
        int32_t depth = 0;
        m_.BeginProgress(LoadResString(textId).c_str(), 0, 100, &depth);
        progress_ = true;
        platform::Sleep(400);
        m_.StepProgress(0, depth);
        programmer_.depth = depth;
    }
    bool Question(const WString& text) {
        MessageOptions options{};
        CopyText(options.button1, LoadResString(vt::kTextYes).c_str());
        CopyText(options.button2, LoadResString(vt::kTextNo).c_str());
        // Preset to 1, the Yes button, so a ShowMessage that leaves the field alone counts as Yes.
        options.answer = 1;
        m_.ShowMessage(text.c_str(), 2, &options, nullptr);
        return options.answer == 1;
    }
    // The versions shown are those of the images, not those of the device. For the Ostro, images 0
    // and 1 are the FPGA and the power manager that Ostro() compares later.
    bool Ask(uint16_t product) {
        WString text;
        auto image = [&](int type) { return m_.ImageVersion(type); };
        switch (product) {
            case PlindoInterface::kWayvin:
            case kUpgradeBareProduct:
                text.FormatId(vt::kTextWayvinUpgradeQuestion, UpgradeMajor(image(3)), UpgradeMinor(image(3)));
                break;
            case PlindoInterface::kVoltvane:
                text.FormatId(vt::kTextVoltvaneUpgradeQuestion, UpgradeMajor(image(5)), UpgradeMinor(image(5)));
                break;
            case PlindoInterface::kCordvane:
                text.FormatId(vt::kTextCordvaneUpgradeQuestion, UpgradeMajor(image(2)), UpgradeMinor(image(2)));
                break;
            case kUpgradePortlet:
                text.FormatId(vt::kTextPortletUpgradeQuestion, UpgradeMajor(image(4)), UpgradeMinor(image(4)));
                break;
            case PlindoInterface::kOstro: {
                text = LoadResString(vt::kTextOstroUpgradeQuestion);
                text += u"\n\n";
                text += LoadResString(vt::kTextOstroImages);
                text += u"\n";
                WString line;
                line.FormatId(vt::kTextOstroVersions, UpgradeMajor(image(6)), UpgradeMinor(image(6)),
                              UpgradeMajor(image(0)), UpgradeMinor(image(0)), UpgradeMajor(image(1)),
                              UpgradeMinor(image(1)));
                text += line;
                break;
            }
            default: break;
        }
        return Question(text);
    }
    bool Chord() const { return ServiceChordHeld(0); }

    // A Cordvane running from RAM gets its firmware without a question; the hardware upgrade follows
    // when its firmware asks for it.
    int CordvaneRam() {
        if (!programmer_.ReadImage(Path(u"Cordvane.hex"), 0, PlindoProgrammer::kDefaultCapacity))
            return Fail(u"Failed to find new Cordvane firmware.");
        if (!programmer_.LoadRam()) return Fail(u"Failed to write Cordvane firmware to device.");
        int8_t major = 0, minor = 0;
        uint16_t hardware = 0;
        // The device already has its firmware at this point, so the checks here end with 1 and no
        // message: a version that cannot be read, or one below 1.9, just skips the hardware
        // upgrade.
        if (!driver_.GetVersionBlock(&major, &minor, nullptr, 0)) return 1;
        if (!(major > 1 || (major == 1 && minor >= 9))) return 1;
        // The number is unsigned, so below 1 means 0. Holding the chord offers the upgrade
        // whatever the number, but it must still have been read.
        if (!driver_.ReadLoaderNumber(0, &hardware) || !(hardware < 1 || Chord())) return 1;
        WString text;
        text.Format(u"Should Veltrix upgrade the Cordvane hardware from version %d to version %d?", int(hardware), 1);
        if (!Question(text)) return 1;
        Begin(vt::kTextCordvaneHardwareUpgrading);
        if (!programmer_.ReadImage(Path(u"mfgprog.hex"), 0, PlindoProgrammer::kDefaultCapacity))
            return Fail(u"Failed to find Cordvaneboot firmware.");
        if (!programmer_.LoadRam()) return Fail(u"Failed to write boot firmware to Cordvane.");
        // The boot firmware now in RAM must answer with 'M'. The CPLD is not touched until it has,
        // so a load that did not take ends here.
        char mode[2] = {};
        if (!driver_.GetVersionBlock(nullptr, nullptr, mode, 1) || mode[0] != 'M')
            return Fail(u"Failed to run Cordvane boot firmware.");
        if (int r = Cpld(u"usb.jam"))
            return r == 1 ? Fail(u"Failed to program CPLD.") : Fail(u"Failed to verify CPLD.");
        // The RAM was last loaded with the boot firmware, so the normal firmware has to be read
        // and loaded again.
        if (!programmer_.ReadImage(Path(u"Cordvane.hex"), 0, PlindoProgrammer::kDefaultCapacity))
            return Fail(u"Failed to find new Cordvane firmware.");
        if (!programmer_.LoadRam()) return Fail(u"Failed to write Cordvane firmware to device.");
        End();
        return 1;
    }

    int Cpld(const char16_t* name) {
        // A new CJam for this one program, so a failure latched in an earlier one does not carry
        // over. It takes the depth of the display last begun.
        CJam jam(&m_, &driver_, programmer_.depth);
        return ProgramCpld(jam, Path(name));
    }

    int PagedFlash(uint16_t product) {
        const char16_t* name = product == kUpgradePortlet ? u"Portlet2.hex" : u"Cordvane2.hex";
        if (!programmer_.ReadImage(Path(name), 0x3000, 0x5000)) return Fail(u"Failed to find firmware.");
        if (!programmer_.ProgramPagedFlash()) return Fail(u"Failed to write firmware to Cordvane/Portlet.");
        return 1;
    }

    int Voltvane() {
        if (!programmer_.ReadImage(Path(u"Voltvane.S19"), 0, PlindoProgrammer::kDefaultCapacity))
            return Fail(u"Failed to find firmware.");
        // Writing fills the first half of the bar: at scale 50 the programmer's 80 percent shows
        // as 40. The loop below moves it from 50 to 98 in 25 steps of half a second, a wait of
        // 12.5 seconds.
        programmer_.scale = 50;
        if (!programmer_.ProgramUpperFlash()) return Fail(u"Failed to write firmware to Voltvane.");
        programmer_.scale = 100;
        // The Voltvane copies its new firmware meanwhile.
        for (int percent = 50; percent <= 98; percent += 2) {
            m_.StepProgress(percent, programmer_.depth);
            platform::Sleep(500);
        }
        return 1;
    }

    int Wayvin() {
        if (!programmer_.ReadImage(Path(u"WayvinBoot.hex"), 0, PlindoProgrammer::kDefaultCapacity))
            return Fail(u"Failed to find boot firmware.");
        if (!programmer_.LoadRam()) return Fail(u"Failed to write boot firmware to Wayvin.");
        // 0x10014 is 1.20 in the form the question shows. An older image skips the CPLD stage
        // unless the chord is held.
        if (m_.ImageVersion(PlindoInterface::kWayvin) >= 0x10014 || Chord()) {
            End();
            Begin(vt::kTextWayvinCpldUpgrading);
            uint8_t bank = 0;
            uint32_t got = 0;
            if (!driver_.LoaderRequestIn(0x0C, 0x3FFF, &bank, 1, &got) || got != 1)
                return Fail(u"Failed to read code bank select register.");
            // A CPLD whose register reads 0xA5 is left alone, unless the chord is held. The chord
            // is asked for anew here, so it must still be down at this moment to force the work.
            if (bank != 0xA5 || Chord()) {
                programmer_.ShowText(0, "CPLD   ");
                if (int r = Cpld(u"harrowby.jam"))
                    return r == 1 ? Fail(u"Failed to program CPLD.") : Fail(u"Failed to verify CPLD.");
            }
            End();
        }
        Begin(vt::kTextWayvinUpgrading);
        if (!programmer_.ReadImage(Path(u"Wayvin.hex"), 0, PlindoProgrammer::kDefaultCapacity))
            return Fail(u"Failed to find firmware.");
        if (!programmer_.ProgramBankedFlash()) return Fail(u"Failed to write firmware to Wayvin.");
        driver_.LoaderControl(84);  // the device restarts into its new firmware
        return 1;
    }

    // Three parts are renewed in turn, each when the device's version is below the image's: power
    // manager, FPGA, main firmware. All of it needs the extended boot loader, whose text begins
    // with 'X'. A device that answers 'B' gets it loaded first; one that already answers 'X'
    // passes straight on to the second check.
    int Ostro() {
        char text[64] = {};
        if (!driver_.GetVersionBlock(nullptr, nullptr, text, 64)) return Fail(u"Failed to get boot loader version.");
        if (text[0] == 'B') {
            if (!programmer_.ReadImage(Path(u"ostrobootx.srec"), PlindoProgrammer::kRamStart, 0x20000))
                return FailRead(u"Failed to read extended boot loader file.",
                                u"Invalid data in extended boot loader file.");
            if (!programmer_.LoadAndRun()) return Fail(u"Failed to write and execute the extended boot loader.");
        }
        platform::Sleep(1000);
        // Wiped so that the test for 'X' cannot see what is left of the first answer.
        std::fill(std::begin(text), std::end(text), 0);
        if (!driver_.GetVersionBlock(nullptr, nullptr, text, 64))
            return Fail(u"Failed to get extended boot loader firmware version.");
        if (text[0] != 'X') return Fail(u"Extended boot loader is not running.");
        const int* device = m_.ComponentVersions();
        // Device and image versions are numbered differently: device entry 2 goes with image 1,
        // entry 1 with image 0 and entry 0 with the Ostro image. An image version of 0 is not
        // above a device version of 0 or more, so that part is then left as it is.
        if (device[2] < m_.ImageVersion(1)) {
            if (!programmer_.ReadImage(Path(u"ostromsp430.srec"), 0x8000, 0x6000))
                return FailRead(u"Failed to read MSP430 PwrMgr firmware file.",
                                u"Invalid data in MSP430 PwrMgr firmware file.");
            driver_.LoaderWrite(0x108, 0, nullptr, 0);  // the power manager enters its boot mode
            platform::Sleep(1000);
            if (!driver_.LoaderWrite(0x101, 1, nullptr, 0)) return Fail(u"Failed to request the MSP430 version.");
            uint8_t answer[3] = {};
            uint16_t value = 0;
            uint32_t count = 0;
            // The mode is in the third byte, so a shorter reply is refused before that byte is
            // looked at.
            if (!driver_.LoaderQuery(&value, answer, 3, &count) || count < 3)
                return Fail(u"Failed to get MSP430 version response.");
            if (answer[2] != 'B') return Fail(u"Ostro is not in MSP430 boot mode.");
            if (!programmer_.ProgramPowerManager()) return Fail(u"Failed to write the Ostro MSP430 firmware.");
            driver_.LoaderWrite(0x107, 0, nullptr, 0);
            platform::Sleep(1000);
            driver_.LoaderWrite(0x101, 1, nullptr, 0);
        }
        if (device[1] < m_.ImageVersion(0)) {
            // The display that Run opened ends before this stage begins its own under a new title.
            // The main firmware stage does the same with whichever is open then.
            End();
            Begin(vt::kTextOstroFpgaUpgrading);
            if (!programmer_.ReadRawImage(Path(u"ostrofpga.rbf")))
                return FailRead(u"Failed to read FPGA Core firmware file.",
                                u"Invalid data in FPGA Core firmware file.");
            if (!programmer_.ProgramFpga()) return Fail(u"Failed to write the Ostro FPGA config to flash.");
        }
        if (device[0] < m_.ImageVersion(PlindoInterface::kOstro)) {
            End();
            Begin(vt::kTextOstroMainUpgrading);
            if (!programmer_.ReadImage(Path(u"ostro.srec"), 0x10000000, 0x800000))
                return FailRead(u"Failed to read Ostro firmware file.", u"Invalid data in Ostro firmware file.");
            if (!programmer_.ProgramMainFirmware(false)) return Fail(u"Failed to write the Ostro firmware to flash.");
            mainWritten_ = true;
        }
        // Sent even when no part was out of date, because the device is in the extended boot
        // loader by now.
        const uint8_t restart[4] = {1, 0, 0, 0};
        driver_.LoaderWrite(0x100, 0, restart, 4);
        return 1;
    }

    PlindoManager& m_;
    int index_;
    PlindoDriver driver_{false};
    Programmer programmer_;
    WString folder_;
    bool progress_ = false;
    bool attached_ = false;
    bool mainWritten_ = false;
};

}  // namespace

// The programmer counts to 100 for its own work, and scale fits that into a part of the bar: 75 at
// scale 50 gives 37, the fraction dropped.
void Programmer::Progress(int percent) {
    if (target) target->StepProgress(percent * scale / 100, depth);
}

CJam::CJam(PlindoManager* target, PlindoDriver* device, int depth) : device(device), target(target), depth(depth) {
    SetVectorMode(true);
}

// ok latches: after the first failed clock the device is no longer touched and the answer is 0.
// That looks the same as a low TDO, so the outcome must be read from ok.
int CJam::JtagIo(int tms, int tdi, int) {
    bool tdo = false;
    if (ok && device) ok = device->JtagClock(tms != 0, tdi != 0, &tdo) ? 1 : 0;
    return ok && tdo ? 1 : 0;
}

int CJam::JtagVector(int count, const uint8_t* tms, const uint8_t* tdi, uint8_t* tdo) {
    // An estimate from the calls so far against expected: with 2000 expected, call 500 gives 25.
    // The remainder by 100 sends the bar back to 0 when expected is reached, so it never shows
    // more than 99. The display is stepped just when the percentage changes.
    const int percent = calls * 100 / expected % 100;
    if (percent != lastPercent) {
        lastPercent = percent;
        if (target) target->StepProgress(percent, depth);
    }
    if (ok && device) ok = device->JtagShift(count, tms, tdi, tdo) ? 1 : 0;
    ++calls;
    // 0 even after a failed shift; ok keeps the failure, and ProgramCpld tests it.
    return 0;
}

int ProgramCpld(CJam& jam, const WString& path) {
    const std::string native = UpgradeNativePath(path);
    if (path.IsEmpty()) return 1;
    // The player takes its arguments like a command line: the first string fills the program
    // name's place and -a picks the action. Link failures show in jam.ok, so it is tested beside
    // the result of Run. The verify pass is not tried when programming failed.
    const char* program[3] = {"exe", "-aPROGRAM", native.c_str()};
    if (jam.Run(3, program) != 0 || !jam.ok) return 1;
    const char* verify[3] = {"exe", "-aVERIFY", native.c_str()};
    if (jam.Run(3, verify) != 0 || !jam.ok) return 2;
    return 0;
}

// Two images carry their version inside, so the whole file is read for it. For the others
// SelectVersionedFile picks the file, and the header is asked when its name gives 0. The image
// name is compared with regard to case. A missing folder and an unreadable image of the first two
// both give 0.
int FirmwareImageVersion(const WString& folder, const char16_t* imageName) {
    if (folder.IsEmpty()) return 0;
    WString path = folder;
    path += imageName;
    const std::u16string name = imageName;
    if (name == u"Wayvin.hex" || name == u"Voltvane.S19") {
        PlindoProgrammer image;
        return image.ReadImage(path, 0, PlindoProgrammer::kDefaultCapacity) ? image.version : 0;
    }
    const WString chosen = PlindoProgrammer::SelectVersionedFile(path);
    if (int v = PlindoProgrammer::NameVersion(chosen)) return v;
    return PlindoProgrammer::HeaderVersion(chosen);
}

// The local run is destroyed on return, which also detaches a handle the caller passed in.
int PlindoManager::UpgradeFirmware(int deviceIndex, LinkHandle handle) {
    UpgradeRun run(*this, deviceIndex);
    return run.Run(handle);
}
