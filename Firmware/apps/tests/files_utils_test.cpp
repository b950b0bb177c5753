// Experiment file entries and the file rules under the Data Files app: sizes, names and folders, copies
// within and across volumes (RAM, flash, a FAT stick), the texts of unsaved and saved entries, which
// summary items can be changed, and renames the volume cannot take.
#include <gtest/gtest.h>

#include <string>

#include "files_fixture.h"
#include "fw/platform/date_time.h"
#include "fw/ui/chords.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/settings.h"

namespace fw {
namespace {

using fwtest::FileBytes;
using fwtest::WriteExperimentFile;

// Adds nothing to the shared fixture; the name only groups these tests, including the file tree
// test in the second namespace block below.
class FwFileUtils : public fwtest::FilesTest {};

TEST_F(FwFileUtils, SizesReadInWholeKilobytesBelowAThousandThenInMegabytes) {
    // The rows sit on the edges of each rule. Kilobytes are cut off, never below 1: 1023999 / 1024
    // is 999.999 and reads 999 KB. Megabytes are rounded to one decimal of 1048576 bytes: 1024000
    // gives 0.977 and reads 1.0 MB, and the largest 32-bit size, just short of 4096, reads 4096.0
    // MB.
    const struct {
        uint32_t bytes;
        const char16_t* text;
    } cases[] = {
        {0, u"1 KB"},         {1023, u"1 KB"},      {1024, u"1 KB"},       {2048, u"2 KB"},
        {1023999, u"999 KB"}, {1024000, u"1.0 MB"}, {5u << 20, u"5.0 MB"}, {0xFFFFFFFF, u"4096.0 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.bytes).ToU16(), c.text) << c.bytes;
}

TEST_F(FwFileUtils, FoldersExtensionsAndUniqueNames) {
    PlugStick();
    // The flag asks for a closing backslash. On the stick experiments lie in the root, whose path
    // is that one backslash, so both forms are the same there.
    EXPECT_EQ(GetExperimentsFolder(true, RamDisk()).ToU16(), u"\\experiments\\");
    EXPECT_EQ(GetExperimentsFolder(false, FlashDisk()).ToU16(), u"\\experiments");
    EXPECT_EQ(GetExperimentsFolder(true, stick->Volume()).ToU16(), u"\\");
    EXPECT_EQ(GetExperimentsFolder(false, stick->Volume()).ToU16(), u"\\");

    const struct {
        const char16_t* name;
        bool experiment;
        const char16_t* stripped;
    } names[] = {
        {u"Run 1.ostro", true, u"Run 1"}, {u"Run.1.OSTRO", true, u"Run.1"}, {u"a.ostro.txt", false, u"a.ostro"},
        {u"ostro", false, u"ostro"},      {u"x.ostrox", false, u"x"},       {u".ostro", true, u""},
    };
    // The two functions follow different rules. The check accepts only a final .ostro, in any
    // case, while stripping drops whatever follows the last dot: x.ostrox is no experiment, yet it
    // becomes x. A name without a dot stays whole, and .ostro alone leaves an empty name.
    for (const auto& n : names) {
        EXPECT_EQ(HasExperimentExtension(WString(n.name)), n.experiment) << std::string(WString(n.name).ToUtf8());
        // Stripping edits its argument in place, so it works on a fresh string.
        WString s(n.name);
        StripExperimentExtension(s);
        EXPECT_EQ(s.ToU16(), n.stripped);
    }

    // Taken names are compared without regard to case; the count starts at 1.
    EXPECT_EQ(MakeUniqueExperimentName(u"Run").ToU16(), u"Run");
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\run", {}));
    EXPECT_EQ(MakeUniqueExperimentName(u"Run").ToU16(), u"Run (1)");
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Run (1)", {}));
    EXPECT_EQ(MakeUniqueExperimentName(u"Run").ToU16(), u"Run (2)");
    // Only the RAM disk counts.
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__flash\\experiments\\Other", {}));
    EXPECT_EQ(MakeUniqueExperimentName(u"Other").ToU16(), u"Other");
}

TEST_F(FwFileUtils, CopiesGetNewNamesOnTheirOwnVolumeAndTheRightExtensionElsewhere) {
    PlugStick();
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Run A", {{3, u"Run 1", u"", 1060}}, 3000));
    // The bytes are kept as the reference for each later copy of this file, on the RAM disk and on
    // the stick.
    const std::string original = FileBytes(u"\\\\__ram\\experiments\\Run A");
    FileBrowser runA(false, app);
    ASSERT_TRUE(runA.Open(RamDisk(), u"\\experiments\\Run A"));
    DateTime stamp;
    // A fixed time in the past, so that the comparison with the copy's stamp cannot succeed just
    // because both files were written at the same moment. FAT stores modification times in steps
    // of two seconds, which the even 12 fits exactly.
    stamp.year = 2023, stamp.month = 11, stamp.day = 20, stamp.hour = 9, stamp.minute = 30, stamp.second = 12;
    runA.Stream().SetTime(stamp.ToSeconds());

    // The first copy has no number and the second is numbered 2, so (1) never appears.
    // MakeUniqueExperimentName differs: its first numbered name is (1).
    ASSERT_TRUE(runA.CopyTo(RamDisk()));
    ASSERT_TRUE(runA.CopyTo(RamDisk()));
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Copy of Run A"), original);
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Copy (2) of Run A"), original);
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Copy (1) of Run A"), "<absent>");

    // To the stick: its root, with the extension; the copy keeps the time stamp.
    ASSERT_TRUE(runA.CopyTo(stick->Volume()));
    const std::u16string onStick = StickRoot() + u"\\Run A.ostro";
    EXPECT_EQ(FileBytes(onStick), original);
    FileStream copied;
    ASSERT_TRUE(copied.Open(onStick.c_str()));
    EXPECT_EQ(copied.GetTime(), runA.Stream().GetTime());

    // From the stick to the flash disk: the extension goes.
    FileBrowser x(false, app);
    ASSERT_TRUE(WriteExperimentFile(StickRoot() + u"\\x.ostro", {}, 10));
    // Read before the move, because the source is gone afterwards.
    const std::string xBytes = FileBytes(StickRoot() + u"\\x.ostro");
    ASSERT_TRUE(x.Open(stick->Volume(), WString((StickRoot() + u"\\x.ostro").c_str())));
    // The entry's name leaves out the extension that the file has on the stick.
    EXPECT_EQ(x.GetName().ToU16(), u"x");
    ASSERT_TRUE(x.MoveTo(FlashDisk()));
    EXPECT_EQ(FileBytes(u"\\\\__flash\\experiments\\x"), xBytes);
    EXPECT_EQ(FileBytes(StickRoot() + u"\\x.ostro"), "<absent>") << "a move deletes the source";

    // Onto its own volume a move does nothing and is no failure.
    EXPECT_FALSE(runA.MoveTo(RamDisk()));
    // The status tells this harmless refusal apart from a real failure, since MoveTo returns false
    // for both.
    EXPECT_EQ(runA.status, kEntryOwnVolume);

    // A second copy to the stick asks before it replaces the file; Cancel fails the copy.
    std::vector<std::u16string> shown = Answering(kKeyEsc, [&] { EXPECT_FALSE(runA.CopyTo(stick->Volume())); });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Replace the file named 'Run A.ostro' in the destination?"});
    EXPECT_EQ(runA.status, kEntryCopyFailed);
    shown = Answering(kKeyEnter, [&] { EXPECT_TRUE(runA.CopyTo(stick->Volume())); });
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(FileBytes(onStick), original);

    // A write-protected stick takes nothing.
    stick->disk.writeProtected = true;
    EXPECT_FALSE(runA.CopyTo(stick->Volume()));
    EXPECT_EQ(runA.status, kEntryCopyFailed);
}

TEST_F(FwFileUtils, TheCurrentExperimentsTextsFollowItsFile) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    App().experimentName = u"Lab";
    // True makes this the entry of the current experiment, which takes its name from
    // App().experimentName; false, as in the copy test, makes an entry for an ordinary file.
    FileBrowser current(true, app);
    // No file has been written under this name yet, so the result is not checked; the entry must
    // still answer the calls below.
    current.Open(RamDisk(), u"\\experiments\\Lab");
    EXPECT_FALSE(current.IsSaved());
    EXPECT_EQ(current.GetSizeText().ToU16(), u"");
    EXPECT_EQ(current.GetDateText().ToU16(), u"[Not Saved]");
    EXPECT_EQ(current.GetIcon(), 1063);
    // With no file behind the entry there is nothing to copy, and the status says so instead of
    // reporting a failed copy.
    EXPECT_FALSE(current.CopyTo(FlashDisk()));
    EXPECT_EQ(current.status, kEntryNotAvailable);
    // Unsaved, a rename changes only the experiment's name.
    EXPECT_TRUE(current.Rename(u"Lab 2"));
    EXPECT_EQ(App().experimentName.ToU16(), u"Lab 2");
    EXPECT_EQ(current.GetName().ToU16(), u"Lab 2");

    // Saved, the entry finds its file by the experiment's name.
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Lab 2", {}, 1500));
    FileStream f;
    ASSERT_TRUE(f.Open(u"\\\\__ram\\experiments\\Lab 2"));
    DateTime when;
    when.year = 2024, when.month = 3, when.day = 5, when.hour = 10;
    f.SetTime(when.ToSeconds());
    f.Close();
    EXPECT_TRUE(current.IsSaved());
    EXPECT_EQ(current.GetSizeText().ToU16(), u"1 KB");
    const struct {
        int format;
        const char16_t* text;
    } dates[] = {{1, u"05/03/24"}, {2, u"03/05/24"}, {3, u"24/03/05"}, {0, u""}, {4, u""}};
    // The date is 5 March 2024: format 1 puts the day first, 2 the month and 3 the year. The
    // values on either side of that range, 0 and 4, give an empty text.
    for (const auto& d : dates) {
        Settings().dateFormat = d.format;
        EXPECT_EQ(current.GetDateText().ToU16(), d.text) << d.format;
    }
    App().experimentModified = true;
    // The modified mark takes the place of the date. The loop left the format at 4, which alone
    // would give an empty text.
    EXPECT_EQ(current.GetDateText().ToU16(), u"[Modified]");
}

TEST_F(FwFileUtils, OnlyRunsAndUserDataSetsOfTheCurrentExperimentCanChange) {
    // Neither entry is opened or given an app, so the answers rest on the constructor's flag and
    // the item kind alone.
    FileBrowser current(true, nullptr), other(false, nullptr);
    const struct {
        uint32_t kind;
        bool remove, rename;
    } kinds[] = {{kItemSensor, false, false},
                 {kItemUserData, true, false},
                 {kItemCalculation, false, false},
                 {kItemRun, true, true},
                 {4, false, false},
                 {7, false, false}};
    // Deleting and renaming are separate rights: a user data set can be deleted but not renamed, a
    // run allows both. The kinds 4 and 7 are refused like sensors and calculations, and an entry
    // that is not the current experiment refuses every kind listed.
    for (const auto& k : kinds) {
        EXPECT_EQ(current.CanDeleteItem(k.kind), k.remove) << k.kind;
        EXPECT_EQ(current.CanRenameItem(k.kind), k.rename) << k.kind;
        EXPECT_FALSE(other.CanDeleteItem(k.kind)) << k.kind;
        EXPECT_FALSE(other.CanRenameItem(k.kind)) << k.kind;
    }
}

TEST_F(FwFileUtils, ARenameTheVolumeCannotTakeChangesNothing) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    App().experimentName = u"Lab";
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Lab", {}));
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Taken", {}));
    FileBrowser current(true, app);
    current.Open(RamDisk(), u"\\experiments\\Lab");

    // Forty characters are more than the volume accepts. Its row has no message text, so the loop
    // checks only that one message appears.
    const std::u16string tooLong(40, u'n');
    const struct {
        std::u16string name;
        const char16_t* message;
    } refused[] = {
        {u"Taken", u"A file with the name 'Taken' already exists."},
        {u"LAB", u"A file with the name 'LAB' already exists."},  // a change of case only
        {tooLong, nullptr},
    };
    // Each refusal must leave both the experiment's name and its file as they were, which also
    // gives the next row the same start. LAB is refused because names are compared without regard
    // to case, so it collides with the entry's own file.
    for (const auto& r : refused) {
        const std::vector<std::u16string> shown =
            Answering(kKeyEnter, [&] { EXPECT_FALSE(current.Rename(WString(r.name.c_str()))); });
        ASSERT_EQ(shown.size(), 1u) << "the user hears of the refusal";
        if (r.message) {
            EXPECT_EQ(shown[0], r.message);
        }
        EXPECT_EQ(App().experimentName.ToU16(), u"Lab");
        EXPECT_NE(FileBytes(u"\\\\__ram\\experiments\\Lab"), "<absent>");
    }
    // For a saved experiment a rename moves the file along with the name; for an unsaved one only
    // the name changes.
    EXPECT_TRUE(current.Rename(u"Lab B"));
    EXPECT_EQ(App().experimentName.ToU16(), u"Lab B");
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Lab"), "<absent>");
    EXPECT_NE(FileBytes(u"\\\\__ram\\experiments\\Lab B"), "<absent>");
}

TEST_F(FwFileUtils, FolderSizesAddUpEveryLevel) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__flash\\a\\one", {}, 1000));
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__flash\\a\\b\\two", {}, 2000));
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__flash\\three", {}, 10));
    // The sizes are read back from the files, so the sums hold whatever WriteExperimentFile puts
    // around the requested content.
    const uint32_t one = uint32_t(FileBytes(u"\\\\__flash\\a\\one").size());
    const uint32_t two = uint32_t(FileBytes(u"\\\\__flash\\a\\b\\two").size());
    const uint32_t three = uint32_t(FileBytes(u"\\\\__flash\\three").size());
    EXPECT_EQ(app->FolderSize(u"\\\\__flash\\a"), one + two);
    // The exact total also requires that the flash disk holds no other files when the test starts.
    EXPECT_EQ(app->FolderSize(u"\\\\__flash"), one + two + three);
    // A folder that does not exist counts as empty.
    EXPECT_EQ(app->FolderSize(u"\\\\__flash\\missing"), 0u);
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

TEST_F(FwFileUtils, TheFileTreeListsEveryVolumeIndentedByDepth) {
    ASSERT_TRUE(fwtest::WriteExperimentFile(u"\\\\__ram\\experiments\\Lab", {}, 100));
    const uint32_t size = uint32_t(fwtest::FileBytes(u"\\\\__ram\\experiments\\Lab").size());
    std::vector<std::u16string> rows;
    // The hook is set before the chord is handled, because the popup opens and closes inside
    // Handle. Its rows must be collected while it is the current window, before Esc closes it.
    host.onIdle = [&rows] {
        if (auto* popup = dynamic_cast<PopupMenuWindow*>(CurrentWindow())) {
            for (int i = 0; i < popup->list->GetCount(); ++i) rows.push_back(popup->list->GetRowText(i));
            Press(kKeyEsc);
            return false;
        }
        return true;
    };
    Post(kEventKeyChord, uint16_t(ChordCode(kKeyDigit0 + 7, kKeyDigit0 + 5)), 0);
    Handle();
    // The hook refers to the local rows, so it is removed before they go out of scope.
    host.onIdle = nullptr;
    // Each level adds three spaces: three before a volume, six before a folder, nine before this
    // file. The brackets hold an entry's own size, so folders and volumes show 0 and not a sum as
    // FolderSize gives.
    const std::u16string lab = u"         Lab (" + WString(std::to_string(size).c_str()).ToU16() + u")";
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"File Tree...", u"-", u"   __ram (0)", u"      experiments (0)", lab,
                                                 u"   __flash (0)"}));
}

}  // namespace
}  // namespace fw
