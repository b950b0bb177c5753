// What the firmware needs of the program it runs in: the system lock, sleeping, and the hardware
// requests a real unit answers. The simulator's shell and the headless test host implement it; firmware
// code reaches the computer through nothing else.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace fw {

class SensorLinkTransport;

class FirmwareHost {
public:
    virtual ~FirmwareHost() = default;

    // The one system lock the tick holds. A wait ends after at most 5000 ms; false when it did not get
    // the lock (the caller does not go on as the owner).
    virtual bool AcquireSystemLock() { return true; }
    virtual void ReleaseSystemLock() {}
    virtual bool HoldsSystemLock() { return false; }

    // The firmware thread sleeps (under a virtual clock, time moves on instead).
    virtual void SleepMs(uint16_t) {}

    // The application's event loop has no event waiting and is about to give way (on the firmware thread,
    // between two events, its state whole): where another thread's reads of that state are answered.
    virtual void OnFirmwareIdle() {}

    // The firmware is about to end its own thread (a service command): the shell starts watching for the
    // thread's end.
    virtual void OnFirmwareThreadEnding() {}

    // Moves the computer's mouse pointer to LCD pixel (x, y) when the shell's mouse drives the firmware's
    // pointer; anything else does nothing. Called on the firmware thread.
    virtual void WarpCursor(int x, int y) { (void)x, (void)y; }

    // Shows a page of the simulated printer ({u16 width, u16 height}, then width x height / 4 bytes of
    // two-bit pixels) and returns when the user has closed it; false when there is nobody to show it to.
    virtual bool ShowPrintPreview(const uint8_t* page) {
        (void)page;
        return false;
    }

    // True while a real unit (or the board model standing in for one) answers device commands.
    virtual bool HasRealUnit() { return false; }

    // A request for the power manager or the board, passed to a real unit when one is connected:
    // false without one. `reply`, when given, receives at most replyLength bytes; `got` how many came.
    virtual bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                                      uint16_t replyLength, uint16_t* got) {
        (void)wait, (void)code, (void)data, (void)length, (void)reply, (void)replyLength, (void)got;
        return false;
    }

    // A vendor request (IN when `in`) to the real unit on the computer's link: 1 answered, 0 refused or
    // failed, -1 when no real unit's link carries vendor requests (the firmware then serves it itself).
    // IN gets at most `length` bytes into data, *received their count.
    virtual int ForwardVendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                     uint16_t length, uint16_t* received) {
        (void)in, (void)request, (void)value, (void)index, (void)data, (void)length, (void)received;
        return -1;
    }

    // The printer on a real unit's USB host: an optional 8-byte setup packet (a class request on its
    // default pipe), then the data stage. False without a real unit or when the unit refused.
    virtual bool RealUnitPrinterWrite(const uint8_t* data, uint32_t length, const uint8_t* setup) {
        (void)data, (void)length, (void)setup;
        return false;
    }
    virtual bool RealUnitPrinterRead(uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup) {
        (void)buffer, (void)length, (void)received, (void)setup;
        return false;
    }

    // The computer's folder where the firmware keeps its files (the disks' archive); empty: it keeps
    // none. The simulator's shell sets its current folder.
    virtual std::filesystem::path FileFolder() { return fileFolder_; }
    void SetFileFolder(std::filesystem::path folder) { fileFolder_ = std::move(folder); }

    // The computer's installation the simulator takes its datasheets and language files from (the staged
    // tree: "datasheets" and "lang" below it); empty: the folder above the running program's.
    virtual std::filesystem::path InstallationFolder() { return installationFolder_; }
    void SetInstallationFolder(std::filesystem::path folder) { installationFolder_ = std::move(folder); }

    // Whether the datasheet store is filled from the installation at each start (the simulator's way).
    // A unit keeps its own store across starts: the computer's upload fills it.
    virtual bool FillsDataSheetStore() { return true; }

    // A line for the debug output, which a developer's tools read and the user never sees; by default
    // the error stream.
    virtual void DebugOutput(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

    // A failure the user has to hear of although the firmware goes on or ends (the archive could not be
    // saved): the shell shows the text, which names the file.
    virtual void ReportFailure(const std::string& message) { (void)message; }

    // The disks' archive could not be saved as the firmware ends (`error` names the file): the shell may
    // ask the user, who may choose another folder (`SetFileFolder`). True: the save is tried again. By
    // default the failure is reported and the files go.
    virtual bool RetryArchiveSave(const std::string& error) {
        ReportFailure(error);
        return false;
    }
    // A save tried again after RetryArchiveSave has kept the disks in `archive`: the shell tells the user.
    virtual void ArchiveSavedAfterRetry(const std::filesystem::path& archive) { (void)archive; }

    // The computer's file dialogs, for the simulator's copies of experiment files to and from the computer.
    // `filter` is "Name|*.ext|"; `fileName` is the name proposed and receives the chosen file's path; the
    // save dialog asks before it takes an existing file. `folder` is where the folder chooser starts and
    // receives the chosen folder. False when the user cancelled or nobody can be asked (this default).
    virtual bool ChoosePcFile(bool save, const std::u16string& title, const std::u16string& filter,
                              const std::u16string& defaultExtension, std::u16string* fileName) {
        (void)save, (void)title, (void)filter, (void)defaultExtension, (void)fileName;
        return false;
    }
    virtual bool ChoosePcFolder(const std::u16string& title, std::u16string* folder) {
        (void)title, (void)folder;
        return false;
    }

    // The computer's sensor links that back the sensor ports; none when the host has no link code.
    virtual SensorLinkTransport* SensorLinks() { return nullptr; }

private:
    std::filesystem::path fileFolder_;
    std::filesystem::path installationFolder_;
};

// Thrown by EndFirmwareThread and caught where the firmware thread began: the thread unwinds (every
// object on its way is destroyed) and ends with exit code 1.
struct FirmwareThreadEnd {};

// Ends the calling firmware thread at once.
[[noreturn]] void EndFirmwareThread();

// The host of the current firmware (a host that has nothing to offer until one is installed).
FirmwareHost& Host();
// Installs the host for the current process context; nullptr restores the empty one. The caller keeps it.
void SetHost(FirmwareHost* host);

}  // namespace fw
