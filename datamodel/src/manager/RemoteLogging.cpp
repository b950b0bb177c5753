// Remote logging of the classic interface: the experiment's set-up goes into the box before it logs
// on its own, and what it logged comes back as runs when it is connected again.
#include <memory>
#include <vector>

#include "base/TaggedFile.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "platform/file.h"
#include "platform/path.h"
#include "VeltrixTexts.h"

namespace {

// The box keeps at most this much of a set-up.
constexpr int kMaxRemoteSetup = 10000;

// Tests by opening the file for reading with OpenExisting, so a missing file is not created.
// Sharing both read and write lets a file that another program holds open for writing still count
// as present.
bool CanOpen(const WString& path) {
    return platform::File::Open(platform::ToHostPath(path.View()), platform::FileAccess::Read,
                                platform::FileDisposition::OpenExisting, platform::ShareRead | platform::ShareWrite)
        .IsOpen();
}
}  // namespace

// Returns the number of the chosen button, which callers compare with 1 and 3. Without UI services
// the answer is 1, so a caller goes on as if its first button had been pressed. A button id of 0
// leaves that button's text unset.
int DataManager::AskTitled(unsigned textId, unsigned titleId, int kind, unsigned b1, unsigned b2, unsigned b3) {
    UiServices* ui = GetUiServices();
    if (!ui) return 1;
    MessageOptions options{};
    // The message box has no caption of its own; the title goes above the buttons as detail text.
    CopyText(options.detail, 256, LoadResString(titleId).c_str());
    if (b1) CopyText(options.button1, 128, LoadResString(b1).c_str());
    if (b2) CopyText(options.button2, 128, LoadResString(b2).c_str());
    if (b3) CopyText(options.button3, 128, LoadResString(b3).c_str());
    if (b3 == veltrix_texts::kTextCancel) options.cancelButton = 3;
    return ui->ShowMessageById(textId, kind, &options, nullptr);
}

// Returns 0 once the set-up is written and -1 otherwise; a cancelled question ends it silently, a
// failure after a message. The record holds the experiment path under 1 and the source's set-up as
// a nested record under 2, the numbers UploadRemoteData reads back.
int DataManager::SendRemoteSetup(DataSource* iface) {
    auto* classic = dynamic_cast<ClassicInterfaceControl*>(iface);
    if (modified) {
        const int a =
            AskTitled(veltrix_texts::kTextSaveBeforeLogging, veltrix_texts::kTextRemoteLoggingTitle, kMessageAlways,
                      veltrix_texts::kTextYes, veltrix_texts::kTextNo, veltrix_texts::kTextCancel);
        if (a == 1) SaveExperiment();
        if (a == 3) return -1;
    }
    const int a = AskTitled(veltrix_texts::kTextPrintSetupQuestion, veltrix_texts::kTextPrintSetupTitle, kMessageAlways,
                            veltrix_texts::kTextYes, veltrix_texts::kTextNo, veltrix_texts::kTextCancel);
    if (a == 1) PrintSetupWindow();
    if (a == 3) return -1;

    TaggedFile record;
    if (record.Create(0, false) != 0) {
        Message(veltrix_texts::kTextNoSetupRecord, kMessageError);
        return -1;
    }
    Message(veltrix_texts::kTextSendingSetup, kMessageAlways);
    record.WriteString(1, experimentPath);
    TaggedFile setup;
    if (setup.Create(0, false) != 0) {
        Message(veltrix_texts::kTextNoSecondSetupRecord, kMessageError);
        return -1;
    }
    if (!iface || iface->Save(&setup) != 0) {
        Message(veltrix_texts::kTextSetupSaveFailed, kMessageError);
        return -1;
    }
    record.WriteRecord(2, setup);

    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = record.ReadAll(&size);
    int limit = 0;
    // The order matters: GetRemoteSetupSize fills limit before size is compared with it, and runs
    // only when a driver is there. Both bounds are exclusive: with a limit of 4000, 3999 bytes
    // pass and 4000 are refused. The signed 64-bit cast makes a negative limit refuse every size
    // instead of turning into a huge unsigned one.
    if (!classic || !classic->HasDriver() || !bytes || record.GetError() != 0 ||
        classic->GetRemoteSetupSize(&limit) != 0 || static_cast<int64_t>(size) >= limit || size >= kMaxRemoteSetup) {
        Message(veltrix_texts::kTextSetupTooLong, kMessageError);
        return -1;
    }
    if (classic->WriteRemoteSetup(bytes.get(), static_cast<int>(size)) != 0) {
        Message(veltrix_texts::kTextSetupWriteFailed, kMessageError);
        return -1;
    }
    Message(veltrix_texts::kTextSetupSent, kMessageAlways);
    return 0;
}

// Returns 0 also when there is nothing to fetch, and -1 on failure or cancelling. The current
// set-up must match the one stored in the box before the runs are read, because the samples arrive
// through the source's ordinary ProcessData.
int DataManager::UploadRemoteData(DataSource* source) {
    auto* classic = dynamic_cast<ClassicInterfaceControl*>(source);
    if (!classic || !classic->HasDriver()) return 0;
    int supports = 0;
    if (classic->SupportsRemoteLogging(&supports) != 0 || !supports) return 0;
    int amount = 0, runCount = 0;
    if (classic->GetRemoteDataInfo(&amount, &runCount) != 0) return -1;
    if (amount == 0 || runCount <= 0) return 0;

    // The block comes from the box: its length is checked before it is read as a record.
    std::vector<uint8_t> block(kMaxRemoteSetup);
    // Goes in as the buffer's capacity and comes back as the number of bytes read.
    int length = kMaxRemoteSetup;
    if (classic->ReadRemoteSetup(block.data(), &length) != 0) return -1;
    if (length <= 0 || length > kMaxRemoteSetup) return -1;
    TaggedFile stored;
    if (stored.OpenMemory(block.data(), static_cast<uint32_t>(length)) != 0) return -1;
    WString path;
    // A missing path is not fatal: left empty, it skips the question below and leads straight to a
    // new experiment.
    if (stored.ReadString(1, path) != 0) path.Empty();
    TaggedFile* rawSetup = nullptr;
    if (stored.ReadRecord(2, &rawSetup) != 0 || !rawSetup) return -1;
    std::unique_ptr<TaggedFile> setup(rawSetup);

    if (!classic->CompareSetup(setup.get())) {
        bool matches = false;
        if (!path.IsEmpty() &&
            AskTitled(veltrix_texts::kTextStoredSetupDiffers, veltrix_texts::kTextUploadTitle, kMessageTip,
                      veltrix_texts::kTextLoadStoredExperiment, veltrix_texts::kTextStartNewExperiment, 0) == 1) {
            LoadExperiment(CanOpen(path) ? path : WString());
            // The file may have changed since the set-up was sent, so the loaded experiment is
            // compared again.
            matches = classic->CompareSetup(setup.get());
        }
        // Reached without a path, after choosing a new experiment, or when the loaded one still
        // differs.
        if (!matches) {
            CloseExperiment(true, true, false);
            source->Load(setup.get());
        }
    }

    UiServices* ui = GetUiServices();
    if (ui) {
        ui->BeginProgress(LoadResString(veltrix_texts::kTextUploading), 0, 100, nullptr);
        ui->StepProgress(10, 0);
    }
    classic->UploadRemoteData();
    int position = 10;
    int result = 0;
    for (int run = 0; run < runCount && result == 0; ++run) {
        // Run number 0 makes BeginRunDataSets ask NewRun for a number, so each run from the box
        // gets its own.
        BeginRunDataSets(0);
        for (;;) {
            const int code = source->ProcessData();
            // Ends this run only; result stays 0, so the outer loop goes on to the next.
            if (code == kRemoteRunEnd) break;
            if (code != 0) {
                Message(veltrix_texts::kTextUploadFailed, kMessageError);
                result = -1;
                break;
            }
            // The bar only shows activity: it climbs from 10 to 99, then wraps to 0.
            position = (position + 1) % 100;
            if (ui && ui->StepProgress(position, 0) == -1) {
                Message(veltrix_texts::kTextUploadCancelled, kMessageError);
                result = -1;
                break;
            }
        }
    }
    // Failure and cancelling break out of the loops rather than return, so the progress display is
    // closed on those paths too.
    if (ui) ui->EndProgress();
    return result;
}
