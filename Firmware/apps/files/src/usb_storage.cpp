// Whole-device backup and restore on the first USB drive, the firmware upgrade from its firmware folder,
// and the datasheet update from it after the upgrade.
//
// A backup never removes the previous one before a complete new one exists: it is copied beside the old
// one and only then put in its place, so a drive that fills up keeps the old backup. A restore reads the
// whole backup through before it formats anything, so an unreadable backup changes nothing.
#include <cstring>
#include <memory>

#include "fw/apps/data_files.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/kernel.h"
#include "fw/platform/ram_volume.h"
#include "fw/ui/app.h"
#include "fw/ui/popup.h"
#include "platform/bytes.h"

namespace fw {

namespace {
constexpr const char16_t* kBackupFolder = u"\\OstroBackup\\Default";
// Where a new backup is made before it replaces the old one (below "OstroBackup", so lists skip it).
constexpr const char16_t* kIncomingFolder = u"\\OstroBackup\\Incoming";
// Must equal the last part of kBackupFolder, because BackupToUsb turns the incoming folder into
// the backup by renaming it to this.
constexpr const char16_t* kDefaultName = u"Default";
constexpr uint16_t kVerifyPieceBytes = 2048;
constexpr uint32_t kGaugeSettleMs = 5;
constexpr int kDeviceCommandWait = 1000;
// The images of "\OstroFirmware", and where the table keeps each loaded one.
constexpr int kPowerManagerImage = 0, kFpgaImage = 1, kFirmwareImage = 2, kBootLoaderImage = 3;
// Byte offsets into upgradeTable. Each image takes four 32-bit words, 16 bytes, so the three slots
// fill bytes 16 to 63 without overlap and the stamp follows at 80.
constexpr int kTablePowerManager = 16, kTableFpga = 32, kTableFirmware = 48, kTableStamp = 80;
constexpr uint32_t kMarkerEntryType = 100;
constexpr int kBootLoaderSteps = 25;
constexpr uint32_t kBootLoaderStepMs = 500;

WString Qualified(const Volume* v) { return u"\\\\" + v->GetName(); }

// One disk's folder is enough, since a disk without files leaves none in a backup. Both disks must
// exist, which the callers check first.
bool BackupExists(const WString& backup) {
    return PathExists((backup + u"\\" + RamDisk()->GetName()).c_str()) ||
           PathExists((backup + u"\\" + FlashDisk()->GetName()).c_str());
}

// A path that does not open is passed over, so this can be called without knowing whether anything
// is there.
void DeleteTree(const WString& path) {
    FileStream s;
    if (s.Open(path.c_str())) s.Delete(true);
}

// Every file under the path opens and reads whole; *total gets their bytes.
bool ReadsWhole(const WString& path, uint32_t* total, int depth) {
    // A tree that is too deep counts as unreadable here, while FolderSize merely adds 0 for it. A
    // restore is thus refused before the disks are formatted.
    if (depth > kMaxFolderDepth) return false;
    FileStream s;
    if (!s.Open(path.c_str())) return false;
    if (s.GetType() == kEntryTypeFolder) {
        VolumeFindState state;
        while (s.FindNext(&state))
            if (!ReadsWhole(path + u"\\" + state.name, total, depth + 1)) return false;
        return true;
    }
    uint8_t buffer[kVerifyPieceBytes];
    uint32_t remaining = s.GetSize();
    while (remaining > 0) {
        const uint16_t piece = uint16_t(remaining < kVerifyPieceBytes ? remaining : kVerifyPieceBytes);
        uint16_t got = 0;
        // A short read is a failure too, and a file's bytes join the total only after its last
        // piece was read.
        if (!s.Read(buffer, piece, &got) || got != piece) return false;
        remaining -= piece;
    }
    *total += s.GetSize();
    return true;
}

// Only the part after the last point decides, in any letter case, so "a.SDS" counts and
// "a.sds.txt" does not.
bool HasDatasheetSuffix(const WString& name) {
    const int dot = name.ReverseFindChar(u'.');
    if (dot < 0) return false;
    const WString suffix = name.MidToEnd(dot + 1);
    return suffix.CompareNoCase(u"sds") == 0 || suffix.CompareNoCase(u"swr") == 0 || suffix.CompareNoCase(u"lang") == 0;
}
}  // namespace

// With ask false an existing backup is replaced without a question; the firmware upgrade calls it
// that way.
bool DataFilesApp::BackupToUsb(bool ask) {
    Volume* drive = GetUsbDriveVolume(0);
    if (!drive || !RamDisk() || !FlashDisk()) return false;
    if (drive->IsWriteProtected()) {
        ShowMessageOkF(GetUiText(texts::kTextDestinationIsWriteProtected));
        return false;
    }
    const WString backup = Qualified(drive) + kBackupFolder;
    if (ask && BackupExists(backup) && ShowMessageF(GetUiText(texts::kTextThereIsAlreadyBackup)) != kButtonOk)
        return false;
    const WString ram = Qualified(RamDisk()), flash = Qualified(FlashDisk());
    const uint32_t r = FolderSize(ram), f = FolderSize(flash);
    // With nothing to save the call succeeds without touching the drive, and an older backup
    // stays.
    if (r + f == 0) return true;
    auto popup = std::make_unique<ProgressPopup>();
    // CopyTreeAt advances the bar through this member, which only borrows the local popup. It must
    // be null again before the function returns and the popup is destroyed.
    progress = popup.get();
    progress->total = int32_t(r + f);
    progress->Begin(GetUiText(texts::kTextBackupOstro), GetUiText(texts::kTextBackingUpEntireOstro));
    progress->SetProgress(0, nullptr);

    const WString incoming = Qualified(drive) + kIncomingFolder;
    // Clears what an interrupted backup may have left; otherwise CopyTree would stop to ask about
    // each file already there. The old backup still stands beside the new one, so the drive needs
    // room for both.
    DeleteTree(incoming);
    // CopyTree creates files only, so an empty folder is not carried over.
    bool ok = CopyTree(incoming + u"\\" + RamDisk()->GetName(), ram, true);
    if (ok) ok = CopyTree(incoming + u"\\" + FlashDisk()->GetName(), flash, true);
    if (ok) {
        // The complete new backup takes the old one's place.
        DeleteTree(backup);
        FileStream made;
        ok = made.Open(incoming.c_str()) && made.Rename(kDefaultName);
    } else {
        // A partial copy is removed to give the drive its space back, and the old backup has not
        // been touched.
        DeleteTree(incoming);
    }
    // Flushed while the popup is still up, so the popup does not close before the drive was told
    // to write.
    drive->Flush();
    progress->Close();
    progress = nullptr;
    if (!ok) ShowMessageOkF(GetUiText(texts::kTextFailedToBackUp));
    return ok;
}

bool DataFilesApp::RestoreFromUsb(bool ask) {
    Volume* drive = GetUsbDriveVolume(0);
    if (!drive || !RamDisk() || !FlashDisk()) return false;
    const WString backup = Qualified(drive) + kBackupFolder;
    if (!BackupExists(backup)) {
        // Without questions a missing backup counts as success, as there was nothing to restore. A
        // user who asked for the restore gets a message and false.
        if (!ask) return true;
        ShowMessageOkF(GetUiText(texts::kTextNoOstroBackupWas));
        return false;
    }
    if (ask && ShowMessageF(GetUiText(texts::kTextThisOperationWillOverwrite)) != kButtonOk) return false;
    const uint32_t t = FolderSize(backup);
    // A backup without a single byte ends here, before the disks are formatted.
    if (t == 0) return false;
    auto popup = std::make_unique<ProgressPopup>();
    progress = popup.get();
    progress->total = int32_t(t);
    progress->Begin(GetUiText(texts::kTextRestoreOstro), GetUiText(texts::kTextRestoringEntireOstroFrom));
    progress->SetProgress(0, nullptr);

    const WString ramBackup = backup + u"\\" + RamDisk()->GetName();
    const WString flashBackup = backup + u"\\" + FlashDisk()->GetName();
    // The backup is read through before anything is formatted.
    uint32_t readable = 0;
    // A missing disk folder passes, but the bytes read from both must equal the size of the whole
    // backup folder. If FolderSize counted 900 bytes and the two folders yield 800, something was
    // left out or lies beside them, and nothing is formatted.
    const bool verified = (!PathExists(ramBackup.c_str()) || ReadsWhole(ramBackup, &readable, 0)) &&
                          (!PathExists(flashBackup.c_str()) || ReadsWhole(flashBackup, &readable, 0)) && readable == t;
    bool ok = verified;
    if (ok) {
        // Nothing may stay open on the disks that are formatted.
        entries.clear();
        RamDisk()->Format();
        FlashDisk()->Format();
        // The disk has just been formatted, so CopyTree finds no file to ask about.
        if (PathExists(ramBackup.c_str())) ok = CopyTree(Qualified(RamDisk()), ramBackup, true);
        if (ok && PathExists(flashBackup.c_str())) ok = CopyTree(Qualified(FlashDisk()), flashBackup, true);
    }
    progress->Close();
    progress = nullptr;
    if (!ok) ShowMessageOkF(GetUiText(texts::kTextFailedToRestoreAll));
    // Up to here an unverified backup has changed nothing, and the open entries are intact. Past
    // this line the disks were formatted, so even after a failed copy the experiment, the settings
    // and the list must be renewed.
    if (!verified) return false;
    LoggerApp& app = App();
    app.NewExperiment(false);
    app.LoadSettings();
    RebuildFileList();
    return ok;
}

bool DataFilesApp::UpdateDatasheetsFromUsb() {
    FileStream drive;
    if (!drive.OpenUsbDrive(0)) {
        ShowMessageOkF(u"Could not find file system for the datasheet update");
        return false;
    }
    Volume* usb = drive.GetVolume();
    // Stays true when there is nothing to restore or copy. A failed restore makes it false but
    // does not keep the datasheets from being updated, and the success message at the end needs
    // both to have worked.
    bool result = true;
    const WString backupRoot = Qualified(usb) + u"\\OstroBackup\\Default\\";
    // The disks are tested first because their names are used in the paths that follow.
    if (RamDisk() && FlashDisk() &&
        (PathExists((backupRoot + RamDisk()->GetName()).c_str()) ||
         PathExists((backupRoot + FlashDisk()->GetName()).c_str())) &&
        ShowMessageYesNoF(GetUiText(texts::kTextAOstroBackupWas)) == kButtonYes)
        result = RestoreFromUsb(false);

    const WString source = Qualified(usb) + u"\\OstroFirmware";
    FileStream folder;
    if (FlashDisk() && folder.Open(source.c_str()) && folder.GetType() == kEntryTypeFolder) {
        GuiEvent dropped;
        // Empties the event queue, so that input from before the update is not acted on once the
        // popup is up.
        while (Kernel().events.Get(dropped)) {
        }
        auto popup = std::make_unique<ProgressPopup>();
        progress = popup.get();
        // Only a placeholder until the sizes of the datasheets have been added up.
        progress->total = 100;
        progress->Begin(u"Update Datasheets", u"Updating Datasheets");
        progress->SetProgress(0, nullptr);
        // The names are collected before any copying, so the popup knows its total from the first
        // piece on.
        std::vector<WString> sheets;
        uint32_t total = 0;
        VolumeFindState state;
        while (folder.FindNext(&state))
            if (state.type != kEntryTypeFolder && HasDatasheetSuffix(state.name)) {
                sheets.push_back(state.name);
                total += state.size;
            }
        progress->total = int32_t(total);
        const WString target = Qualified(FlashDisk()) + u"\\datasheets\\";
        // The old folder goes first, so sheets that are no longer on the drive do not linger and
        // CopyTree has nothing to ask about.
        DeleteTree(Qualified(FlashDisk()) + u"\\datasheets");
        for (const WString& name : sheets)
            if (!CopyTree(target + name, source + u"\\" + name, false)) {
                progress->Close();
                ShowMessageOkF(u"Datasheet file '%s' copy failed", name.c_str());
                result = false;
                break;
            }
        progress->Close();
        progress = nullptr;
    }
    if (result) ShowMessageOkF(GetUiText(texts::kTextSuccessfulFirmwareUpgrade));
    return result;
}

// Returns false on every path, even after the hand-over to the boot loader, so the result does not
// tell whether the upgrade went ahead. With force the versions are ignored, but each image must
// still pass its check.
bool DataFilesApp::UpgradeFirmwareFromUsb(bool force) {
    auto& kernel = Kernel();
    kernel.battery.RefreshGauge();
    SleepMs(kGaugeSettleMs);
    // Multiplying before the integer division keeps the precision: a reading of 204 gives 498, one
    // of 409 gives 1000. The level matters only off AC power.
    const int level = kernel.battery.cachedReading * 1000 / 409;
    if (!kernel.battery.IsOnAcPower() && level < kUpgradeBatteryLevel) {
        ShowMessageOkF(GetUiText(texts::kTextOstroBatteryMustBe), level);
        return false;
    }
    const int16_t backup = ShowMessageYesNoCancelF(GetUiText(texts::kTextTheFirmwareUpgradeWill));
    if (backup == kButtonCancel) return false;
    // A backup the user asked for must succeed or the upgrade stops; answering no goes on without
    // one.
    if (backup == kButtonYes && !BackupToUsb(false)) return false;

    // The power manager's installed version; a request that fails leaves it unknown, and then only a
    // headerless or forced power-manager image is loaded.
    uint8_t reply[3] = {};
    uint16_t got = 0;
    const bool known =
        DeviceCommand(kDeviceCommandWait, kCommandPowerManagerVersion, nullptr, 0, reply, sizeof reply, &got) &&
        got >= 2;
    // Major and minor are packed into one number, so 2 and 5 give 517, to compare with the image
    // versions built the same way below. The 0 for an unknown version is never compared, since
    // known is tested first.
    const int installedManager = known ? int8_t(reply[0]) * 256 + int8_t(reply[1]) : 0;

    FirmwareImageFile image;
    auto name = [](int index) { return WString(FirmwareImageRow(index).file + 1); };
    // The boot loader comes first because no upgrade can go on without it, while the images below
    // may be missing.
    if (!image.Open(kBootLoaderImage)) {
        ShowMessageOkF(u"Could not find extended bootloader '%s'", name(kBootLoaderImage).c_str());
        return false;
    }
    // Zeroed in full, so the slot of an image that is not loaded holds only zeros.
    std::memset(upgradeTable, 0, sizeof upgradeTable);
    if (!image.Check()) {
        ShowMessageOkF(u"Could not load extended bootloader '%s'", name(kBootLoaderImage).c_str());
        return false;
    }
    const struct {
        int index;
        const char16_t* failure;
        int offset;
    } images[] = {{kPowerManagerImage, u"Could not load Power Manager firmware '%s'", kTablePowerManager},
                  {kFpgaImage, u"Could not load FPGA core '%s'", kTableFpga},
                  {kFirmwareImage, u"Could not load Ostro firmware '%s'", kTableFirmware}};
    for (const auto& row : images) {
        if (!image.Open(row.index)) continue;
        // 1.4 becomes 260 and beats 1.3, which is 259; an equal version is not newer. Version 0 is
        // loaded without any comparison.
        const int version = image.VersionMajor() * 256 + image.VersionMinor();
        const bool newer = row.index == kPowerManagerImage ? known && version > installedManager
                           : row.index == kFpgaImage       ? version > kInstalledFpgaVersion
                                                           : version > kInstalledFirmwareVersion;
        if (!(version == 0 || newer || force)) continue;
        // An image that was chosen but fails its check ends the whole upgrade, whereas a file that
        // does not open is just skipped.
        if (!image.Check()) {
            ShowMessageOkF(row.failure, name(row.index).c_str());
            return false;
        }
        const uint32_t words[4] = {image.StagingAddress(), image.ImageLength(), image.StartAddress(),
                                   FirmwareImageRow(row.index).imageBase};
        // The words go in little-endian order at 0, 4, 8 and 12 bytes from the slot's start; for
        // the FPGA image that is bytes 32 to 47.
        for (int w = 0; w < 4; ++w) platform::StoreLe32(upgradeTable + row.offset + 4 * w, words[w]);
    }
    // The upper half is 1, so the stamp is never zero, and the lower half is the low 16 bits of
    // the clock. The same value goes into the table and the marker file, which ties the two
    // together.
    const uint32_t stamp = 1u << 16 | (Now() & 0xFFFF);
    platform::StoreLe32(upgradeTable + kTableStamp, stamp);
    if (Volume* drive = GetUsbDriveVolume(0)) {
        const WString marker = Qualified(drive) + u"\\AutoRestore";
        FileStream file;
        // A marker already on the drive is kept with its old content.
        if (!PathExists(marker.c_str()) && file.Create(marker.c_str(), kMarkerEntryType, 0, false))
            file.WriteU32(stamp);
        // Closed before the flush, so that whatever closing writes is flushed too.
        file.Close();
        drive->Flush();
    }
    auto popup = std::make_unique<ProgressPopup>();
    popup->total = kBootLoaderSteps;
    popup->Begin(u"Firmware Upgrade", u"Loading Extended Boot Loader...");
    // The loop only paces the bar: 25 steps of 500 ms take 12.5 seconds.
    for (int step = 0; step < kBootLoaderSteps; ++step) {
        popup->SetProgress(step, nullptr);
        SleepMs(kBootLoaderStepMs);
    }
    popup->Close();
    image.SimulateBootLoaderJump();
    return false;
}

}  // namespace fw
