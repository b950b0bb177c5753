// The datalogger file transfer dialog against a devicesim Ostro on the in-process link: the two folders,
// opening through a temporary copy, saving files and folders byte for byte, the size limits, copying PC
// files to the datalogger, deleting, and names from the device that must not reach a PC path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoManager.h"
#include "acquisition/ui/OstroTransferDialog.h"
#include "acquisition_dialogs_support.h"
#include "base/LanguageResources.h"
#include "datamodel/manager/DataManager.h"
#include "dmui_test_support.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/gui/dialog.h"
#include "platform/process.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Sandbox.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

namespace fs = std::filesystem;
namespace gui = platform::gui;
namespace dev = platform::devices;
namespace vt = veltrix_texts;
using acqdialogs_test::LoggingDatalogger;
using acqdialogs_test::ScriptedDialogs;
using acquisition_ui::OstroTransferDlg;
using Bytes = std::vector<uint8_t>;

// Both prefixes end in a backslash, so a test gets a device path by appending the bare file name.
// The dialog gives the path of a folder root without that trailing backslash.
const std::u16string kRam = u"\\\\__ram\\experiments\\";
const std::u16string kFlash = u"\\\\__flash\\experiments\\";

// Fills a buffer whose 1024-byte blocks differ from their neighbours. `i * 7` repeats every 256
// bytes, so on its own it would make the blocks identical; `i >> 10` adds the block number. With
// seed 5, b[0] is 5 and b[1024] is 5 + 0 + 1 = 6, so a block that is lost, repeated or swapped
// with the next one shows up in a comparison.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + (i >> 10));
    return b;
}

// A file that cannot be opened reads as an empty vector, the same as an empty file. Tests that
// expect content therefore fail on a missing file too, but absence has to be checked with
// `fs::exists`.
Bytes ReadBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Builds an expected message from the resource id and its one string argument. The tests thus
// check which message appeared and for which name, and do not depend on the wording. The English
// module must be loaded first, which SetUp asserts.
std::u16string Say(unsigned id, const std::u16string& arg) {
    WString out;
    out.Format(LoadResString(id).c_str(), arg.c_str());
    return out.ToU16();
}

class TransferDialog : public ::testing::Test {
protected:
    // The back end is set and the datalogger plugged at index 0 before Initialize opens that same
    // index. A failed ASSERT here makes gtest skip the test body, so no test runs without an open
    // Ostro.
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        dev::SetUsbLinkBackend(&usb_);
        usb_.Plug(0, datalogger_);
        device_ = std::make_unique<PlindoInterface>(nullptr, nullptr);
        ASSERT_TRUE(device_->Initialize(0, kInvalidLinkHandle, 0));
        ASSERT_EQ(device_->DeviceType(), PlindoInterface::kOstro);
    }
    // Undone in the reverse order of SetUp. The hook goes first because it holds references to
    // locals of a finished call; the device goes while its link still exists; the back end pointer
    // is cleared last, before the member `usb_` it points to is destroyed. gtest calls this after
    // a failed SetUp as well, when `device_` may still be null.
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        device_.reset();
        usb_.Unplug(0);
        dev::SetUsbLinkBackend(nullptr);
        ResetLinkStateForTests();
    }
    // Takes the full device path, folder prefix included. A failed ASSERT returns from this helper
    // only: the test is marked failed but its body goes on.
    void Add(const std::u16string& path, Bytes bytes) {
        ASSERT_TRUE(datalogger_->Files().AddFile(path, std::move(bytes)));
    }

    // Runs the dialog; `act` works on it once it is up, then it closes (unless act ended it).
    bool Run(const std::function<void(OstroTransferDlg&)>& act, WString* path = nullptr) {
        // The hook stands in for the user: it gets the dialog once it is up and drives it through
        // `act`. It stays installed after Run returns, so a test that shows the dialog by another
        // way sets its own hook first.
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            auto* dlg = dynamic_cast<OstroTransferDlg*>(&d);
            ASSERT_NE(dlg, nullptr);
            act(*dlg);
            // A successful Open ends the dialog by itself, and that result must not be overwritten
            // by a second EndDialog.
            if (!dlg->IsEnded()) dlg->EndDialog(gui::IDOK);
        });
        WString result;
        // True stands for a file copied for opening, not for IDOK: a dialog that only saved files
        // and was then closed with IDOK gives false.
        const bool ok = acquisition_ui::RunTransferDialog(device_.get(), &result);
        if (path) *path = result;
        return ok;
    }
    // Finds a direct child by its displayed text, which is the name the device reported. Null
    // means no such entry, so tests also use it to check that a file is not listed.
    static gui::HTREEITEM Child(OstroTransferDlg& d, gui::HTREEITEM root, const std::u16string& name) {
        for (gui::HTREEITEM i = d.Tree()->GetChildItem(root); i; i = d.Tree()->GetNextSiblingItem(i))
            if (d.Tree()->GetItemText(i) == name) return i;
        return nullptr;
    }
    static int Children(OstroTransferDlg& d, gui::HTREEITEM root) {
        int n = 0;
        for (gui::HTREEITEM i = d.Tree()->GetChildItem(root); i; i = d.Tree()->GetNextSiblingItem(i)) ++n;
        return n;
    }
    // Sends the click as a message to the button, so the dialog's own command handling runs and
    // not a handler called directly.
    static void Click(OstroTransferDlg& d, uint32_t id) { d.SendDlgItemMessage(id, gui::BM_CLICK); }
    static bool Enabled(OstroTransferDlg& d, uint32_t id) { return d.Item(id)->IsEnabled(); }

    dmui_test::SettingsFolder settings_;
    testsupport::ScratchEnvironment scratch_{"vxtransfer"};
    // A fixed wall clock in milliseconds. The name of the temporary copy is made from the time in
    // seconds, so with this clock the tests can predict it and can make two opens meet on the same
    // name.
    testsupport::InstalledClock clock_{0, 1600000000000};
    // Answers the message boxes, file dialogs and folder dialogs from lists filled by the test, in
    // the order they appear, and records what was asked. The number and order of the answers is
    // therefore part of what a test expects.
    ScriptedDialogs dialogs_;
    std::shared_ptr<LoggingDatalogger> datalogger_ = std::make_shared<LoggingDatalogger>();
    dev::UsbLinkModelBackend usb_;
    std::unique_ptr<PlindoInterface> device_;
};

// One file more than the limit of 200 goes into the RAM folder, so r199 must be listed and r200
// must not. The flash folder holds a single file and shows that each folder is filled from its own
// path.
TEST_F(TransferDialog, ListsBothFoldersUpTo200FilesAndSwitchesTheButtonsWithTheSelection) {
    for (int i = 0; i < 201; ++i) {
        char16_t name[8];
        // Writes `i` as three decimal digits: the divisor is 100, 10 and 1 for k = 0, 1 and 2, so
        // 137 becomes "137" and 7 becomes "007". The array is not terminated, hence the explicit
        // length 3 in the next line.
        for (int k = 0; k < 3; ++k) name[k] = char16_t(u'0' + (i / (k == 0 ? 100 : k == 1 ? 10 : 1)) % 10);
        Add(kRam + u"r" + std::u16string(name, 3), {1});
    }
    Add(kFlash + u"keep", {2, 3});
    Run([&](OstroTransferDlg& d) {
        EXPECT_EQ(d.GetText(), LoadResString(vt::kTextTransferTitle).ToU16());
        EXPECT_EQ(Children(d, d.RamRoot()), 200);
        EXPECT_EQ(Children(d, d.FlashRoot()), 1);
        EXPECT_TRUE(Child(d, d.RamRoot(), u"r199"));
        EXPECT_FALSE(Child(d, d.RamRoot(), u"r200"));
        // At first the RAM root is open and the flash root closed; the refill check at the end
        // reverses both.
        EXPECT_TRUE(d.Tree()->GetItemState(d.RamRoot(), gui::TVIS_EXPANDED) & gui::TVIS_EXPANDED);
        EXPECT_FALSE(d.Tree()->GetItemState(d.FlashRoot(), gui::TVIS_EXPANDED) & gui::TVIS_EXPANDED);
        for (uint32_t id :
             {OstroTransferDlg::kOpen, OstroTransferDlg::kSave, OstroTransferDlg::kCopyTo, OstroTransferDlg::kDelete})
            EXPECT_FALSE(Enabled(d, id)) << id;
        EXPECT_EQ(d.BuildItemPath(d.FlashRoot()).ToU16(), u"\\\\__flash\\experiments");
        gui::HTREEITEM keep = Child(d, d.FlashRoot(), u"keep");
        EXPECT_EQ(d.BuildItemPath(keep).ToU16(), kFlash + u"keep");
        EXPECT_NE(d.Tree()->GetItemData(keep), 0);

        d.Tree()->SelectItem(keep);
        EXPECT_TRUE(Enabled(d, OstroTransferDlg::kOpen));
        EXPECT_EQ(d.GetDlgItemText(OstroTransferDlg::kSave), LoadResString(vt::kTextTransferSaveFile).ToU16());
        EXPECT_EQ(d.GetDlgItemText(OstroTransferDlg::kDelete), LoadResString(vt::kTextTransferDeleteFile).ToU16());
        // The 8-bit selection notice is answered as well.
        d.SetDlgItemText(OstroTransferDlg::kSave, u"?");
        // The notice is made by hand with just the sender and the code filled in. The button was
        // relabelled "?" beforehand, so the right label can come back only if this notice is
        // handled.
        gui::NMTREEVIEW notice;
        notice.hdr.idFrom = OstroTransferDlg::kTree;
        notice.hdr.code = gui::TVN_SELCHANGEDA;
        gui::LRESULT answer = 0;
        EXPECT_TRUE(d.OnNotify(&notice.hdr, &answer));
        EXPECT_EQ(d.GetDlgItemText(OstroTransferDlg::kSave), LoadResString(vt::kTextTransferSaveFile).ToU16());
        d.Tree()->SelectItem(d.RamRoot());
        EXPECT_FALSE(Enabled(d, OstroTransferDlg::kOpen));
        EXPECT_TRUE(Enabled(d, OstroTransferDlg::kSave));
        EXPECT_EQ(d.GetDlgItemText(OstroTransferDlg::kSave), LoadResString(vt::kTextTransferSaveFolder).ToU16());
        EXPECT_EQ(d.GetDlgItemText(OstroTransferDlg::kDelete), LoadResString(vt::kTextTransferDeleteFolder).ToU16());

        // A refill keeps each root's state: the flash root opened by the user stays open.
        d.Tree()->Expand(d.FlashRoot(), gui::TVE_EXPAND);
        // Both roots are now opposite to their initial state. A refill that went back to the
        // defaults would fail on both of them.
        d.Tree()->Expand(d.RamRoot(), gui::TVE_COLLAPSE);
        d.FillTree();
        EXPECT_FALSE(d.Tree()->GetItemState(d.RamRoot(), gui::TVIS_EXPANDED) & gui::TVIS_EXPANDED);
        EXPECT_TRUE(d.Tree()->GetItemState(d.FlashRoot(), gui::TVIS_EXPANDED) & gui::TVIS_EXPANDED);
    });
}

// Four opens of the same device file under one clock reading: a first copy, a replacement
// confirmed through the manager, a replacement declined, and a name already taken by a symbolic
// link.
TEST_F(TransferDialog, OpenCopiesIntoATemporaryFileThatTheManagerOpensReplacingOnlyTheUsersOwnFile) {
    const Bytes run = Pattern(3000, 5);
    Add(kRam + u"run1", run);
    WString path;
    EXPECT_TRUE(Run(
        [&](OstroTransferDlg& d) {
            d.Tree()->SelectItem(Child(d, d.RamRoot(), u"run1"));
            Click(d, OstroTransferDlg::kOpen);
            EXPECT_TRUE(d.IsEnded());
        },
        &path));
    char hex[16];
    // The clock's 1600000000000 ms are 1600000000 s, in hexadecimal 5f5e1000, so the copy is named
    // OSTROTMP_5f5e1000.ostro.
    std::snprintf(hex, sizeof hex, "%08x", 1600000000u);
    const fs::path expected = scratch_.path() / (std::string("OSTROTMP_") + hex + ".ostro");
    EXPECT_EQ(fs::path(path.ToU16()), expected);
    EXPECT_EQ(ReadBytes(expected), run);

    // Installed as the plug-and-play manager's transfer service, the copy goes to the data manager to open.
    struct LoadingHost : testsupport::RecordingHost {
        std::vector<std::u16string> loaded;
        int LoadExperiment(const WString& p) override {
            loaded.push_back(p.ToU16());
            return 0;
        }
    } host;
    DataManager dm;
    // The manager below is given neither `dm` nor `host`, yet the path of the copy has to arrive
    // in `host.loaded`.
    dm.SetHost(&host);
    PlindoManagerServices services;
    // Fills in the transfer entry of the services, so it has to come before the manager is
    // constructed from them.
    acquisition_ui::InstallTransferDialog(services);
    PlindoManager manager(services);
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto& dlg = dynamic_cast<OstroTransferDlg&>(d);
        dlg.Tree()->SelectItem(Child(dlg, dlg.RamRoot(), u"run1"));
        dialogs_.boxAnswers = {gui::IDYES};  // the copy of the same second is replaced
        // This hook has no EndDialog of its own: the confirmed open ends the dialog.
        Click(dlg, OstroTransferDlg::kOpen);
    });
    EXPECT_TRUE(manager.ShowTransferDialog(device_.get()));
    EXPECT_EQ(host.loaded, std::vector<std::u16string>{expected.u16string()});
    // Drops the replace question recorded through the manager, so the count of one below covers
    // the declined open alone.
    dialogs_.boxes.clear();

    // A second open in the same second reuses the name and asks first; No keeps the dialog open.
    dialogs_.boxAnswers = {gui::IDNO};
    EXPECT_FALSE(Run([&](OstroTransferDlg& d) {
        d.Tree()->SelectItem(Child(d, d.RamRoot(), u"run1"));
        Click(d, OstroTransferDlg::kOpen);
        EXPECT_FALSE(d.IsEnded());
        EXPECT_TRUE(d.ResultPath().IsEmpty());
    }));
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].text, Say(vt::kTextTransferReplace, expected.u16string()));

    // A link planted at the predictable name is never followed: the open fails and the target is untouched.
    fs::remove(expected);
    const fs::path victim = scratch_.path() / "victim";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the link is made.
    std::ofstream(victim) << "mine";
    fs::create_symlink(victim, expected);
    EXPECT_FALSE(Run([&](OstroTransferDlg& d) {
        d.Tree()->SelectItem(Child(d, d.RamRoot(), u"run1"));
        Click(d, OstroTransferDlg::kOpen);
    }));
    // `back()` is used because the question of the declined open is still in the list.
    EXPECT_EQ(dialogs_.boxes.back().text, Say(vt::kTextTransferCannotCreate, expected.u16string()));
    EXPECT_EQ(ReadBytes(victim), (Bytes{'m', 'i', 'n', 'e'}));
    // The link has to remain a link: replacing it by a regular file would leave the target intact
    // but still be wrong.
    EXPECT_TRUE(fs::is_symlink(expected));
}

// The same button does both saves: with a file selected it asks for a file name, with a folder
// root selected it asks for a folder. One scripted answer of each kind is supplied, and no message
// box may appear.
TEST_F(TransferDialog, SavedFilesEqualTheDeviceFilesAndAFolderSavesEveryFileWithTheExtension) {
    const Bytes a = Pattern(2500, 1), b = Pattern(1024, 9);
    Add(kFlash + u"alpha", a);
    Add(kFlash + u"beta", b);
    const fs::path chosen = scratch_.path() / "alpha copy.ostro";
    dialogs_.files = {{chosen.u16string()}};
    const fs::path folder = scratch_.path() / "out";
    fs::create_directories(folder);
    dialogs_.folders = {folder.u16string()};
    Run([&](OstroTransferDlg& d) {
        d.Tree()->SelectItem(Child(d, d.FlashRoot(), u"alpha"));
        Click(d, OstroTransferDlg::kSave);
        d.Tree()->SelectItem(d.FlashRoot());
        Click(d, OstroTransferDlg::kSave);
    });
    ASSERT_EQ(dialogs_.fileRequests.size(), 1u);
    const gui::FileDialogRequest& save = dialogs_.fileRequests[0];
    EXPECT_TRUE(save.save);
    // The device name is proposed without an extension; the extension comes from `defaultExt`.
    EXPECT_EQ(save.fileName, u"alpha");
    EXPECT_EQ(save.defaultExt, u"ostro");
    // Masked to the two flags of interest, so other flags in the request do not matter here.
    EXPECT_EQ(save.flags & (gui::OFN_OVERWRITEPROMPT | gui::OFN_HIDEREADONLY),
              gui::OFN_OVERWRITEPROMPT | gui::OFN_HIDEREADONLY);
    EXPECT_EQ(ReadBytes(chosen), a);
    ASSERT_EQ(dialogs_.folderRequests.size(), 1u);
    EXPECT_EQ(dialogs_.folderRequests[0].title, LoadResString(vt::kTextTransferChooseFolder).ToU16());
    EXPECT_EQ(ReadBytes(folder / "alpha.ostro"), a);
    EXPECT_EQ(ReadBytes(folder / "beta.ostro"), b);
    EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(TransferDialog, AFailedReadLeavesNoPartialFileAndTheFolderSaveAsksWhetherToGoOn) {
    Add(kRam + u"a", Pattern(5000, 2));
    Add(kRam + u"b", Pattern(100, 3));
    const fs::path folder = scratch_.path() / "out";
    fs::create_directories(folder);
    dialogs_.folders = {folder.u16string(), folder.u16string()};
    // Two answers for each failed file: OK closes the report, then Yes or No answers whether to go
    // on.
    dialogs_.boxAnswers = {gui::IDOK, gui::IDYES, gui::IDOK, gui::IDNO};
    Run([&](OstroTransferDlg& d) {
        // Lets two reads through, so "a" fails when part of it has already arrived. That is the
        // case in which a half-written file could be left behind.
        datalogger_->failReadAfter = 2;  // the third piece of "a" fails
        d.Tree()->SelectItem(d.RamRoot());
        Click(d, OstroTransferDlg::kSave);  // report, Yes: go on with "b"
        // Zero lets no read through, so "a" fails at its first piece in the second save. Had it
        // been read, "a.ostro" would exist and only two texts would have been recorded instead of
        // four.
        datalogger_->failReadAfter = 0;
        Click(d, OstroTransferDlg::kSave);  // report, No: stop
    });
    const std::vector<std::u16string> texts = dialogs_.Texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], Say(vt::kTextTransferReadFailed, u"a"));
    EXPECT_EQ(texts[1], LoadResString(vt::kTextTransferGoOn).ToU16());
    EXPECT_FALSE(fs::exists(folder / "a.ostro"));
    EXPECT_EQ(ReadBytes(folder / "b.ostro"), Pattern(100, 3));
    // The whole folder is listed, not just "a.ostro" looked up, so a leftover under any other name
    // is found as well. The file "b.ostro" comes from the first save and outlives the second,
    // which stopped before reaching it.
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"b.ostro"});  // no partial or temporary file beside it
}

TEST_F(TransferDialog, Exactly64MegabytesCopyAndOneByteMoreIsRefused) {
    // The simulated datalogger has a size limit of its own. It is raised to one byte over the
    // dialog's limit before the files are added, so that the refusal of "bigger" comes from the
    // dialog and not from the device.
    datalogger_->Files().SetMaxFileSize(acquisition_ui::kMaxDeviceFileBytes + 1);
    Bytes big(acquisition_ui::kMaxDeviceFileBytes);
    // Marks one byte in every 4096 with its block number modulo 256, which is cheaper than filling
    // the whole buffer: block 1 gets 1, block 255 gets 255 and block 256 gets 0 again. The rest
    // stays zero.
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = uint8_t(i >> 12);
    // A last byte that is not zero, so a tail that was cut off or filled with zeros is noticed.
    big.back() = 0x5A;
    Add(kRam + u"big", big);
    Add(kRam + u"bigger", Bytes(acquisition_ui::kMaxDeviceFileBytes + 1, 1));
    Add(kRam + u"empty", {});
    const fs::path folder = scratch_.path() / "out";
    fs::create_directories(folder);
    dialogs_.folders = {folder.u16string()};
    // One pair each for "bigger" and "empty". The question whether to go on comes after "empty"
    // too, although no file follows it, which is why four texts are expected.
    dialogs_.boxAnswers = {gui::IDOK, gui::IDYES, gui::IDOK, gui::IDYES};
    Run([&](OstroTransferDlg& d) {
        d.Tree()->SelectItem(d.RamRoot());
        Click(d, OstroTransferDlg::kSave);
    });
    EXPECT_EQ(fs::file_size(folder / "big.ostro"), big.size());
    EXPECT_EQ(ReadBytes(folder / "big.ostro"), big);
    EXPECT_FALSE(fs::exists(folder / "bigger.ostro"));
    // A file of zero length is refused with the same message as one that is too large, and no
    // empty file is created for it.
    EXPECT_FALSE(fs::exists(folder / "empty.ostro"));
    const std::vector<std::u16string> texts = dialogs_.Texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], Say(vt::kTextTransferBadSize, u"bigger"));
    EXPECT_EQ(texts[2], Say(vt::kTextTransferBadSize, u"empty"));
}

TEST_F(TransferDialog, PcFilesGoToTheDataloggerWithoutExtensionAndAnExistingFlashFileIsDeletedFirst) {
    const fs::path run = scratch_.path() / "run.ext", other = scratch_.path() / "other.ostro";
    const Bytes runBytes = Pattern(2100, 4), otherBytes = Pattern(10, 8);
    // The unnamed stream closes the file at the end of the statement, so its content is complete
    // before the dialog reads it.
    std::ofstream(run, std::ios::binary)
        .write(reinterpret_cast<const char*>(runBytes.data()), std::streamsize(runBytes.size()));
    std::ofstream(other, std::ios::binary)
        .write(reinterpret_cast<const char*>(otherBytes.data()), std::streamsize(otherBytes.size()));
    // Much longer than the 2100 bytes that replace it. If the old file were written over without
    // being deleted, its tail would remain and the comparison with `runBytes` would fail.
    Add(kFlash + u"run", Pattern(50000, 1));
    // A PC name that the datalogger could not take as a plain name (here a control character) is refused.
    const fs::path sly = scratch_.path() / "bad\x01name.ostro";
    std::ofstream(sly) << "x";
    // One file dialog returning three paths. The refused name stands in the middle, so the arrival
    // of "other" shows that a refusal does not stop the rest.
    dialogs_.files = {{run.u16string(), sly.u16string(), other.u16string()}};
    dialogs_.boxAnswers = {gui::IDYES, gui::IDOK};
    Run([&](OstroTransferDlg& d) {
        // With a file selected, its folder is the target of the copy. Afterwards the folder root
        // itself is selected and open, so the new files are visible.
        d.Tree()->SelectItem(Child(d, d.FlashRoot(), u"run"));
        // Filling the tree may already have sent file requests; the log starts afresh so that its
        // first entries belong to the copy.
        datalogger_->fileRequests.clear();
        Click(d, OstroTransferDlg::kCopyTo);
        EXPECT_EQ(d.Tree()->GetSelectedItem(), d.FlashRoot());
        EXPECT_TRUE(d.Tree()->GetItemState(d.FlashRoot(), gui::TVIS_EXPANDED) & gui::TVIS_EXPANDED);
        EXPECT_TRUE(Child(d, d.FlashRoot(), u"other"));
    });
    ASSERT_EQ(dialogs_.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs_.fileRequests[0].flags & (gui::OFN_ALLOWMULTISELECT | gui::OFN_NOCHANGEDIR),
              gui::OFN_ALLOWMULTISELECT | gui::OFN_NOCHANGEDIR);
    ASSERT_EQ(dialogs_.boxes.size(), 2u);
    EXPECT_EQ(dialogs_.boxes[0].text, Say(vt::kTextTransferReplace, u"run"));
    // The name in the message, like the name on the device, has lost its PC extension. For
    // "run.ext" that means an extension other than the dialog's own is removed as well.
    EXPECT_EQ(dialogs_.boxes[1].text, Say(vt::kTextTransferCannotOpen, u"bad\x01name"));
    EXPECT_FALSE(datalogger_->Files().File(kFlash + u"bad\x01name"));
    ASSERT_TRUE(datalogger_->Files().File(kFlash + u"run"));
    EXPECT_EQ(*datalogger_->Files().File(kFlash + u"run"), runBytes);
    EXPECT_EQ(*datalogger_->Files().File(kFlash + u"other"), otherBytes);
    // Open to look (1, 14), close (2), delete (15), then create (1, 14) and write (5).
    const std::vector<uint16_t>& r = datalogger_->fileRequests;
    // The comparison below takes the first six entries by iterator, so a shorter log has to stop
    // the test here.
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(std::vector<uint16_t>(r.begin(), r.begin() + 6), (std::vector<uint16_t>{1, 14, 2, 15, 1, 14}));
}

TEST_F(TransferDialog, DeletingAsksFirstAndRefillsTheTree) {
    Add(kRam + u"gone", {1});
    Add(kRam + u"stays", {2});
    // The first answer declines, the second confirms. Both entries must still be there after the
    // No, and one must be gone after the Yes.
    dialogs_.boxAnswers = {gui::IDNO, gui::IDYES};
    Run([&](OstroTransferDlg& d) {
        d.Tree()->SelectItem(Child(d, d.RamRoot(), u"gone"));
        Click(d, OstroTransferDlg::kDelete);
        EXPECT_EQ(Children(d, d.RamRoot()), 2);
        // The entry is looked up again and not taken from a kept handle, since a refill replaces
        // the items of the tree.
        d.Tree()->SelectItem(Child(d, d.RamRoot(), u"gone"));
        Click(d, OstroTransferDlg::kDelete);
        EXPECT_EQ(Children(d, d.RamRoot()), 1);
        EXPECT_FALSE(Enabled(d, OstroTransferDlg::kDelete));  // rebuilt without a selection
    });
    EXPECT_EQ(dialogs_.boxes[0].text, Say(vt::kTextTransferDeleteFileQuestion, u"gone"));
    EXPECT_FALSE(datalogger_->Files().File(kRam + u"gone"));
    EXPECT_TRUE(datalogger_->Files().File(kRam + u"stays"));
}

TEST_F(TransferDialog, NamesFromTheDeviceThatCouldLeaveTheFolderAreRefused) {
    struct Case {
        std::u16string name;
        bool safe;
    };
    // Covers empty names, the two dot names, both kinds of path separator wherever they stand, and
    // control characters including 0x7F. Spaces and parentheses are allowed.
    for (const Case& c : std::vector<Case>{{u"run1", true},
                                           {u"Run 2 (copy)", true},
                                           {u"", false},
                                           {u".", false},
                                           {u"..", false},
                                           {u"..\\evil", false},
                                           {u"../evil", false},
                                           {u"a/b", false},
                                           {std::u16string(u"tab\there"), false},
                                           {std::u16string(u"x\x7F"), false}})
        EXPECT_EQ(acquisition_ui::IsSafeDeviceName(c.name), c.safe) << std::string(c.name.begin(), c.name.end());

    // A datalogger that reports an entry as "..\evil": nothing lands outside the chosen folder, and the
    // name is never proposed for a save.
    datalogger_->reportedNames[u"evil"] = u"..\\evil";
    // The file is stored as "evil" but listed as "..\evil", so the dialog sees the altered name
    // alone.
    Add(kRam + u"evil", Pattern(64, 1));
    Add(kRam + u"fine", Pattern(64, 2));
    // The chosen folder lies one level down, so a file written to its parent would land in "out",
    // where the recursive listing below finds it.
    const fs::path folder = scratch_.path() / "out" / "inner";
    fs::create_directories(folder);
    dialogs_.folders = {folder.u16string()};
    dialogs_.boxAnswers = {gui::IDOK, gui::IDYES};
    Run([&](OstroTransferDlg& d) {
        // The tree still shows the name as reported; the refusal comes when it would become part
        // of a PC path.
        EXPECT_TRUE(Child(d, d.RamRoot(), u"..\\evil"));
        d.Tree()->SelectItem(d.RamRoot());
        Click(d, OstroTransferDlg::kSave);
    });
    const std::vector<std::u16string> texts = dialogs_.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], Say(vt::kTextTransferCannotOpen, u"..\\evil"));
    EXPECT_TRUE(dialogs_.fileRequests.empty());
    EXPECT_EQ(ReadBytes(folder / "fine.ostro"), Pattern(64, 2));
    std::vector<fs::path> written;
    for (const auto& e : fs::recursive_directory_iterator(scratch_.path() / "out")) written.push_back(e.path());
    // The recursive listing counts directories too. Where a backslash is an ordinary character in
    // file names, a file "..\evil.ostro" would lie in "inner" itself and make this three.
    EXPECT_EQ(written.size(), 2u);  // inner and inner/fine.ostro
}

}  // namespace

namespace {

// The same dialog against the devicesim program serving an Ostro on the link's socket back end.
class TransferDialogProcess : public ::testing::Test {
protected:
    // The interface is not created here: each test first plugs a device into the simulator through
    // Control, and Initialize needs it to be there.
    void SetUp() override {
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        std::string error;
        ASSERT_TRUE(sim_.Start(
            VX_DEVICESIM, testsupport::DevicesimOptions::Stepped(settings_.Root() / "dev", settings_.Root()), &error))
            << error;
    }
    // The interface is released while the simulator still serves the link, and the link state is
    // reset after both are gone.
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        device_.reset();
        sim_.Stop();
        ResetLinkStateForTests();
    }
    // Sends one command to the simulator and shows its answer when it is not accepted. As in Add,
    // a failed ASSERT leaves only this helper.
    void Control(const std::string& command) {
        bool ok = false;
        const std::string answer = sim_.Send(command, &ok);
        ASSERT_TRUE(ok) << command << ": " << answer;
    }

    dmui_test::SettingsFolder settings_;
    testsupport::ScratchEnvironment scratch_{"vxtransferp"};
    ScriptedDialogs dialogs_;
    testsupport::DevicesimLauncher sim_;
    std::unique_ptr<PlindoInterface> device_;
};

TEST_F(TransferDialogProcess, AFileOfADevicesimOstroIsSavedByteForByte) {
    const Bytes run = Pattern(40000, 3);
    const fs::path image = scratch_.path() / "run.bin";
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(run.data()), std::streamsize(run.size()));
    Control("plug 0 product=6");
    // The simulator takes the content from the PC file named by `image`, which therefore has to be
    // written before this command.
    Control("file 0 \\\\__flash\\experiments\\pendulum image=" + image.string());
    device_ = std::make_unique<PlindoInterface>(nullptr, nullptr);
    ASSERT_TRUE(device_->Initialize(0, kInvalidLinkHandle, 0));
    const fs::path chosen = scratch_.path() / "pendulum.ostro";
    dialogs_.files = {{chosen.u16string()}};
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto& dlg = dynamic_cast<OstroTransferDlg&>(d);
        gui::HTREEITEM file = dlg.Tree()->GetChildItem(dlg.FlashRoot());
        ASSERT_TRUE(file);
        EXPECT_EQ(dlg.Tree()->GetItemText(file), u"pendulum");
        dlg.Tree()->SelectItem(file);
        dlg.SendDlgItemMessage(OstroTransferDlg::kSave, gui::BM_CLICK);
        dlg.EndDialog(gui::IDOK);
    });
    // False although the hook ends the dialog with IDOK, because nothing was opened. The caller
    // may pass null when it does not want the path.
    EXPECT_FALSE(acquisition_ui::RunTransferDialog(device_.get(), nullptr));
    EXPECT_EQ(ReadBytes(chosen), run);
    EXPECT_TRUE(dialogs_.boxes.empty());
}

}  // namespace

namespace {

// The same dialog against an ostro-unit process, the firmware itself on the link: a file the computer
// wrote into the unit's RAM disk is saved to the PC byte for byte.
TEST(TransferDialogUnit, AFileOfTheUnitsRamDiskIsSavedByteForByte) {
    ASSERT_TRUE(dmui_test::LoadEnglishModule());
    dmui_test::SettingsFolder settings;
    testsupport::ScratchEnvironment scratch{"vxtransferu"};
    const fs::path links = scratch.path() / "usb", data = scratch.path() / "unit";
    fs::create_directories(links);
    fs::create_directories(data);
    // Set before the unit is started and before the driver opens the link, so that both sides meet
    // in the folder `links`.
    const testsupport::ScopedEnv env(dev::kUsbLinkDirVariable, links.string().c_str());
    // The unit's command line, its control name and both link opens below use this one index; they
    // have to agree.
    constexpr int kIndex = 2;
    auto unit = platform::Process::Start(
        VX_OSTRO_UNIT, {"--folder", links.string(), "--index", std::to_string(kIndex), "--data", data.string()});
    ASSERT_TRUE(unit.has_value());
    // A test that stops early ends the unit too: left running, it would hold the test's output open.
    struct EndUnit {
        platform::Process& unit;
        // `Wait(0)` only polls, so a unit that has already ended is left alone. The object is
        // declared after `unit` and is thus destroyed before the process object it refers to.
        ~EndUnit() {
            if (!unit.Wait(0)) unit.Kill();
        }
    } endUnit{*unit};
    const std::string control = "ostro-unit-" + std::to_string(kIndex);
    std::string why;
    ASSERT_TRUE(testsupport::WaitForServerOf(*unit, "ostro-unit", links, control, &why)) << why;
    // Its control socket opens before the unit is plugged; it answers once it serves the link.
    std::string status;
    ASSERT_TRUE(dev::UsbLinkServer::SendControl(links.string(), "status", &status, 5000, control));
    EXPECT_EQ(status, "serving " + std::to_string(kIndex));

    const Bytes run = Pattern(40000, 5);
    {
        // The driver lives in its own block, so the link is closed before the dialog's interface
        // opens the same index.
        PlindoDriver link(false);
        ASSERT_TRUE(link.Open(kIndex));
        const uint16_t out = link.FileOpen((kRam + u"swing").c_str(), 0, 0, true);
        ASSERT_NE(out, 0);
        // Written in pieces of at most 8192 bytes: 40000 bytes make four full pieces and a last
        // one of 7232.
        for (size_t at = 0; at < run.size(); at += 8192)
            ASSERT_TRUE(link.FileWrite(out, run.data() + at, uint32_t(std::min<size_t>(8192, run.size() - at))));
        ASSERT_TRUE(link.FileClose(out));
    }
    ScriptedDialogs dialogs;
    const fs::path chosen = scratch.path() / "swing.ostro";
    dialogs.files = {{chosen.u16string()}};
    {
        PlindoInterface device(nullptr, nullptr);
        ASSERT_TRUE(device.Initialize(kIndex, kInvalidLinkHandle, 0));
        ASSERT_EQ(device.DeviceType(), PlindoInterface::kOstro);
        std::u16string listed;
        gui::SetModalDialogHook([&](gui::Dialog& d) {
            auto& dlg = dynamic_cast<OstroTransferDlg&>(d);
            gui::HTREEITEM file = dlg.Tree()->GetChildItem(dlg.RamRoot());
            // A plain test and not an ASSERT, which would leave the hook before EndDialog. With no
            // file `listed` stays empty, and the check after the dialog reports it.
            if (file) {
                listed = dlg.Tree()->GetItemText(file);
                dlg.Tree()->SelectItem(file);
                dlg.SendDlgItemMessage(OstroTransferDlg::kSave, gui::BM_CLICK);
            }
            dlg.EndDialog(gui::IDOK);
        });
        EXPECT_FALSE(acquisition_ui::RunTransferDialog(&device, nullptr));
        // The hook refers to `listed`, so it is removed before that variable goes out of scope.
        // This test has no fixture whose TearDown would do it.
        gui::SetModalDialogHook(nullptr);
        EXPECT_EQ(listed, u"swing");
    }
    EXPECT_EQ(ReadBytes(chosen), run);
    EXPECT_TRUE(dialogs.boxes.empty());

    std::string answer;
    // Sent after the interface's block has ended, so the unit is asked to quit with no dialog or
    // interface left on the link. It then has to end by itself with code 0; `endUnit` is for the
    // tests that stop early.
    EXPECT_TRUE(
        dev::UsbLinkServer::SendControl(links.string(), "quit", &answer, testsupport::kControlBoundMs, control));
    int code = -1;
    EXPECT_TRUE(testsupport::Ended(*unit, "ostro-unit", &code));
    EXPECT_EQ(code, 0);
    ResetLinkStateForTests();
}

}  // namespace
