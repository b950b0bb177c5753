// The Data Files window: its list of the RAM disk, the flash disk and a stick, the summaries, the menus of
// each kind of row, the keys and the pointer, copy and move mode, renaming, and the Arabic layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/event_queue.h"
#include "fw/ui/text_edit.h"

namespace fw {
namespace {

using fwtest::FileBytes;
using fwtest::WriteExperimentFile;

// These tests run the file window against real files on the RAM disk, the flash disk and a
// plugged-in stick. Input is posted as key, menu or pointer events and takes effect when Handle
// runs the queue; then the rows, the menus and the bytes on disk are compared. Rows and volumes
// are named by index: row 0 is the first file and -1 the volume row, while volume 0 is the RAM
// disk and 1 the flash disk. Files written behind the window's back appear after RebuildFileList
// or when the window is opened. Tests that answer a question wrap the input in Answering, which
// supplies the key and returns the texts shown.
class FwDataFilesApp : public fwtest::FilesTest {
protected:
    // Three experiments on the RAM disk besides the unsaved current one.
    void ThreeOnRam() {
        // The order of creation matters: the list reverses it, so Pendulum becomes row 1, Run A
        // row 2 and Lab row 3, and the tests below pick files by these numbers.
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Lab",
                                        {{0, u"Temperature", u"Sensor 136", 1019}, {3, u"Run 1", u"09:30", 1060}},
                                        500));
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Run A",
                                        {{1, u"Keyboard Data", u"{ 1, ... }", 1020}, {3, u"Run 2", u"10:00", 1060}},
                                        1500000));
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Pendulum", {}, 40000));
    }
    // The result of FindItem is used at once, so the id must be present in the main menu.
    static uint16_t Flags(DataFilesApp* app, uint16_t id) { return app->mainMenu->FindItem(id)->flags; }
    static std::u16string Text(DataFilesApp* app, uint16_t id) { return app->mainMenu->FindItem(id)->text; }
};

TEST_F(FwDataFilesApp, TheRamDiskListsTheCurrentExperimentFirstAndExpandsSummaries) {
    ThreeOnRam();
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(Names(app), (std::vector<std::u16string>{u"Untitled", u"Pendulum", u"Run A", u"Lab"}))
        << "the current experiment on top, the folder's order reversed";
    EXPECT_EQ(app->selectedRow, 0);
    // 1 stands for the file list and 0 for the volume row.
    EXPECT_EQ(app->focusArea, 1);
    EXPECT_EQ(App().softKeyBar.menu, app->mainMenu.get());
    // The current, unsaved experiment: Save As, Rename, no copies.
    EXPECT_EQ(FilesMenu(app), (std::vector<uint16_t>{kFilesNew, kFilesSaveAs, kFilesRename, kFilesFromPc}));
    EXPECT_EQ(Text(app, kFilesDelete), u"Delete");
    EXPECT_FALSE(Flags(app, kFilesOpen) & kItemDisabled);

    // Another file: move, copy, rename on the RAM disk, copy to the computer.
    Press(kKeyDown);
    Press(kKeyDown);
    // Both presses wait in the queue until here, and the selection then moves from row 0 to row 2.
    Handle();
    EXPECT_EQ(app->selectedRow, 2);
    EXPECT_EQ(FilesMenu(app),
              (std::vector<uint16_t>{kFilesNew, kFilesMove, kFilesCopy, kFilesRename, kFilesToPc, kFilesFromPc}));
    Press(kKeyRight);
    Handle();
    // Entries count files, while selectedRow also counts unfolded item rows. The two agree down to
    // the expanded file and differ below it.
    ASSERT_TRUE(app->entries[2].IsExpanded());
    ASSERT_EQ(app->entries[2].GetItemCount(), 2);
    EXPECT_EQ(app->entries[2].summary[0].name.ToU16(), u"Keyboard Data");
    // An item row of a file that is not the current experiment: nothing to delete or rename.
    Press(kKeyDown);
    Handle();
    // Run A's two items now take rows 3 and 4, which pushes Lab down to row 5.
    EXPECT_EQ(app->selectedRow, 3);
    EXPECT_EQ(FilesMenu(app), (std::vector<uint16_t>{kFilesNew, kFilesFromPc}));
    EXPECT_TRUE(Flags(app, kFilesOpen) & kItemDisabled);
    EXPECT_TRUE(Flags(app, kFilesDelete) & kItemDisabled);
    EXPECT_TRUE(Golden("files", "ram-with-summary"));

    // Left on an item row does nothing; on its file row it folds the summary away.
    Press(kKeyUp);
    Press(kKeyLeft);
    Handle();
    EXPECT_FALSE(app->entries[2].IsExpanded());
    // The count stays at 2 after folding, so IsExpanded and not GetItemCount tells whether the
    // items take up rows.
    EXPECT_EQ(app->entries[2].GetItemCount(), 2) << "the summary is kept";
}

TEST_F(FwDataFilesApp, UpFromTheFirstRowReachesTheVolumeRowAndDownComesBack) {
    ThreeOnRam();
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    Press(kKeyUp);
    Handle();
    EXPECT_EQ(app->selectedRow, -1);
    EXPECT_EQ(app->focusArea, 0);
    EXPECT_EQ(Text(app, kFilesDelete), u"Delete All");
    Press(kKeyDown);
    Handle();
    EXPECT_EQ(app->selectedRow, 0);
    EXPECT_EQ(app->focusArea, 1);

    // Esc held pages by the visible rows less one, and stops at the last row.
    const int page = app->VisibleRowCount() - 1;
    // With the unsaved experiment and the three files from before, thirty more make 34 rows, the
    // last being 33.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\F" + std::u16string(1, u'A' + i), {}));
    app->RebuildFileList();
    app->SelectRow(0, false);
    // Esc goes down and is not released, which turns the Down presses that follow into page steps.
    Post(kEventKeyDown, kKeyEsc);
    Post(kEventKeyDown, kKeyDown);
    Handle();
    // One less than the visible rows lands on the last row in view, so nothing has to scroll yet.
    EXPECT_EQ(app->selectedRow, page);
    EXPECT_EQ(app->topRow, 0);
    Post(kEventKeyDown, kKeyDown);
    Handle();
    EXPECT_EQ(app->selectedRow, 2 * page);
    // The row that was at the bottom is now at the top, so neighbouring pages share one row.
    EXPECT_EQ(app->topRow, page);
    // Ten further pages go well past the end, and the selection must stop at row 33 instead of
    // running over.
    for (int i = 0; i < 10; ++i) Post(kEventKeyDown, kKeyDown);
    Handle();
    EXPECT_EQ(app->selectedRow, 33);
    EXPECT_EQ(app->LastVisibleRow(), 33);
    Post(kEventKeyUp, kKeyEsc);
    Handle();
}

TEST_F(FwDataFilesApp, AnEmptyVolumeOffersDeleteAllAndTheStickItems) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    app->SelectVolume(1, true);  // the flash disk, empty
    Handle();
    EXPECT_EQ(app->selectedRow, -1);
    EXPECT_EQ(app->focusArea, 0);
    EXPECT_EQ(Text(app, kFilesDelete), u"Delete All");
    EXPECT_TRUE(Flags(app, kFilesOpen) & kItemDisabled);
    EXPECT_EQ(FilesMenu(app), (std::vector<uint16_t>{kFilesNew, kFilesFromPc}));

    // A stick: the list switches to it; backup and restore come, the upgrade only with its folder.
    PlugStick();
    // Called directly in place of the system's notice that a stick has arrived.
    app->OnStorageAttached();
    EXPECT_EQ(app->volumes[size_t(app->selectedVolume)], stick->Volume());
    EXPECT_EQ(FilesMenu(app), (std::vector<uint16_t>{kFilesNew, kFilesFromPc, kFilesBackup, kFilesRestore}));
    EXPECT_EQ(app->mainMenu->FindSubmenu(kFilesMenu)->FindItem(kFilesBackup)->icon, 1199);
    FileStream folder;
    ASSERT_TRUE(folder.Create((StickRoot() + u"\\OstroFirmware").c_str(), kEntryTypeFolder, 0, false));
    // Closed first, so that the folder is complete on the stick before the menus look for it.
    folder.Close();
    // Creating the folder does not tell the window anything, so the menus are brought up to date
    // by hand.
    app->UpdateMenus();
    EXPECT_EQ(FilesMenu(app),
              (std::vector<uint16_t>{kFilesNew, kFilesFromPc, kFilesBackup, kFilesRestore, kFilesUpgrade}));

    // The stick goes while another app is shown: the window comes back with the two disks.
    ASSERT_TRUE(WriteExperimentFile(StickRoot() + u"\\On Stick.ostro", {}));
    app->RebuildFileList();
    // The list shows the name without its .ostro extension.
    ASSERT_EQ(Names(app), std::vector<std::u16string>{u"On Stick"});
    Open(kAppHome);
    stick.reset();
    // The pointer is fetched anew, because the window from before the switch to another app may
    // not be used any more.
    app = OpenFiles();
    ASSERT_NE(app, nullptr);
    // The stick was the selected volume, so the selection has to fall back as well; the unsaved
    // experiment in the list shows that it is the RAM disk.
    EXPECT_EQ(app->volumes.size(), 2u);
    EXPECT_EQ(Names(app), std::vector<std::u16string>{u"Untitled"});
}

TEST_F(FwDataFilesApp, AStickListsExperimentFilesOutsideBackupsAndEverythingInExperimentsFolders) {
    PlugStick();
    const std::u16string root = StickRoot();
    // Three of the eight should be listed: Day 1 by its extension, Day 2 from a subfolder with the
    // extension in capitals, and raw, which needs no extension inside an experiments folder. The
    // text files, the name with a leading dot, the backup and the _trash folder are left out.
    for (const char16_t* path :
         {u"\\Day 1.ostro", u"\\notes.txt", u"\\.hidden.ostro", u"\\class\\Day 2.OSTRO", u"\\class\\plan.txt",
          u"\\experiments\\raw", u"\\OstroBackup\\Default\\x.ostro", u"\\_trash\\old.ostro"})
        ASSERT_TRUE(WriteExperimentFile(root + path, {}, 100)) << std::string(WString(path).ToUtf8());
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    Press(kKeyUp);
    Press(kKeyRight);
    // From the volume row two steps to the right lead from the RAM disk over the flash disk to the
    // stick.
    Press(kKeyRight);
    Handle();
    ASSERT_EQ(app->volumes[size_t(app->selectedVolume)], stick->Volume());
    std::vector<std::u16string> names = Names(app);
    // Sorted because this test is about which files are found, not about their order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Day 1", u"Day 2", u"raw"}));
    // No Open on a stick; copies to other volumes are offered.
    Press(kKeyDown);
    Handle();
    EXPECT_TRUE(Flags(app, kFilesOpen) & kItemDisabled);
    EXPECT_EQ(FilesMenu(app), (std::vector<uint16_t>{kFilesNew, kFilesMove, kFilesCopy, kFilesToPc, kFilesFromPc,
                                                     kFilesBackup, kFilesRestore}));
    app->SelectRow(-1, false);
    app->Draw();
    EXPECT_TRUE(Golden("files", "usb-drive"));
}

TEST_F(FwDataFilesApp, MovingTheLastFileSelectsTheOneAboveAndCopiesOntoTheOwnVolumeGetNewNames) {
    ThreeOnRam();
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    // The bytes are kept before the move, so that the file on the flash disk can be compared with
    // the original once that is gone.
    const std::string lab = FileBytes(u"\\\\__ram\\experiments\\Lab");
    app->SelectRow(3, false);
    Post(kEventMenuCommand, kFilesMove);
    Handle();
    EXPECT_EQ(app->mode, kCopyModeMoveOne);
    EXPECT_EQ(App().softKeyBar.menu, app->copyMoveMenu.get());
    // The destination starts at the file's own volume and has to be moved before a file can go
    // elsewhere.
    EXPECT_EQ(app->destination, 0);
    Press(kKeyRight);
    Handle();
    EXPECT_EQ(app->destination, 1);
    EXPECT_TRUE(Golden("files", "copy-mode"));
    Press(kKeyEnter);
    Handle();
    EXPECT_EQ(app->mode, kCopyModeNone);
    EXPECT_EQ(App().softKeyBar.menu, app->mainMenu.get());
    EXPECT_EQ(Names(app), (std::vector<std::u16string>{u"Untitled", u"Pendulum", u"Run A"}));
    // The moved file was the last row, so the selection steps up from 3 to 2 instead of pointing
    // past the end.
    EXPECT_EQ(app->selectedRow, 2);
    EXPECT_EQ(FileBytes(u"\\\\__flash\\experiments\\Lab"), lab);
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Lab"), "<absent>");

    // A copy onto the RAM disk itself, then a move onto it, which does nothing.
    app->SelectRow(1, false);
    Post(kEventMenuCommand, kFilesCopy);
    // The destination is left where it starts, so the copy lands beside its source and needs the
    // name Copy of Pendulum.
    Post(kEventMenuCommand, kFilesOk);
    Handle();
    EXPECT_EQ(Names(app), (std::vector<std::u16string>{u"Untitled", u"Pendulum", u"Run A", u"Copy of Pendulum"}));
    app->SelectRow(2, false);
    // Enter stands ready in case a question comes up; the empty result proves that moving a file
    // onto its own volume asks nothing.
    const std::vector<std::u16string> shown = Answering(kKeyEnter, [&] {
        Post(kEventMenuCommand, kFilesMove);
        Post(kEventMenuCommand, kFilesOk);
        Handle();
    });
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Names(app).size(), 4u);

    // Releasing the pointer outside the volume row cancels; on another volume it does nothing.
    Post(kEventMenuCommand, kFilesCopy);
    Handle();
    const GuiRect cell = app->GetVolumeCells()[1];
    int16_t x = int16_t(cell.x + 10), y = int16_t(cell.y + 5);
    // Pointer events carry screen coordinates while the cells are in window coordinates. The call
    // converts both values in place.
    app->ClientToScreen(x, y);
    Post(kEventPenUp, uint16_t(x), uint16_t(y));
    Handle();
    // The release falls on the flash disk's cell, inside the volume row, so copy mode goes on.
    EXPECT_EQ(app->mode, kCopyModeCopyOne);
    // A point inside the file list, and so outside the volume row; releasing there ends the mode
    // without a copy, and the list still has four names.
    int16_t lx = int16_t(app->listRect.x + 20), ly = int16_t(app->listRect.y + 5);
    app->ClientToScreen(lx, ly);
    Post(kEventPenUp, uint16_t(lx), uint16_t(ly));
    Handle();
    EXPECT_EQ(app->mode, kCopyModeNone);
    EXPECT_EQ(Names(app).size(), 4u);
}

TEST_F(FwDataFilesApp, EnterRenamesAFileInPlace) {
    ThreeOnRam();
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    app->SelectRow(3, false);
    Press(kKeyEnter);
    Handle();
    ASSERT_NE(app->renameEditor, nullptr);
    // The editor must also be the active text edit, since that is where the next keys have to go.
    EXPECT_EQ(GetActiveTextEdit(), app->renameEditor);
    EXPECT_EQ(app->renameEditor->text.ToU16(), u"Lab");
    app->renameEditor->SetText(u"Lab 7");
    // The same key that opened the editor now accepts the new name, because the editor receives it
    // first.
    Press(kKeyEnter);
    Handle();
    EXPECT_EQ(app->renameEditor, nullptr);
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Lab"), "<absent>");
    EXPECT_NE(FileBytes(u"\\\\__ram\\experiments\\Lab 7"), "<absent>");
    EXPECT_EQ(Names(app)[3], u"Lab 7");

    // Esc leaves the name as it was.
    Press(kKeyEnter);
    // The renamed file kept row 3 and the selection, so Enter opens the editor on it again.
    Handle();
    ASSERT_NE(app->renameEditor, nullptr);
    app->renameEditor->SetText(u"Other");
    Press(kKeyEsc);
    Handle();
    EXPECT_EQ(app->renameEditor, nullptr);
    EXPECT_EQ(Names(app)[3], u"Lab 7");
}

TEST_F(FwDataFilesApp, DeletingAsksFirstAndAllFilesGoWithDeleteAll) {
    ThreeOnRam();
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    app->SelectRow(3, false);
    // Esc answers the question with no, so all four rows must still be there afterwards.
    std::vector<std::u16string> shown = Answering(kKeyEsc, [&] {
        Press(kKeyBackspace);
        Handle();
    });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Delete the selected file?"});
    EXPECT_EQ(Names(app).size(), 4u);
    shown = Answering(kKeyEnter, [&] {
        Press(kKeyBackspace);
        Handle();
    });
    EXPECT_EQ(Names(app), (std::vector<std::u16string>{u"Untitled", u"Pendulum", u"Run A"}));
    EXPECT_EQ(app->selectedRow, 2) << "the file above the deleted last one";

    app->SelectVolume(1, false);
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__flash\\experiments\\One", {}));
    ASSERT_TRUE(WriteExperimentFile(u"\\\\__flash\\experiments\\Two", {}));
    // The two files were written without the window's knowledge, so the list has to be read again
    // before they can be deleted from it.
    app->RebuildFileList();
    // On the volume row the delete command covers the whole volume, and the question names that
    // volume instead of a file.
    app->SelectRow(-1, false);
    shown = Answering(kKeyEnter, [&] {
        Post(kEventMenuCommand, kFilesDelete);
        Handle();
    });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Delete ALL of the files in 'Flash'?"});
    EXPECT_TRUE(Names(app).empty());
}

TEST_F(FwDataFilesApp, TheArabicLayoutRunsRightToLeft) {
    ThreeOnRam();
    // The language is global state. It is set before the window opens, so that the layout is built
    // for Arabic from the start.
    SetLanguageId(3073);
    SelectLanguage(3073);
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    const std::vector<GuiRect> cells = app->GetVolumeCells();
    ASSERT_EQ(cells.size(), 2u);
    // The first cell ends at the right edge of the volume row, and the second ends where the first
    // begins.
    EXPECT_EQ(cells[0].x + cells[0].width, app->volumeRect.x + app->volumeRect.width);
    EXPECT_EQ(cells[1].x + cells[1].width, cells[0].x);
    const GuiRect row = {0, 0, 300, 16};
    // In a row 300 wide the name takes the right half, from 150 to 300. The next column starts at
    // 105 and the last at 0, so reading order runs from right to left.
    const std::vector<GuiRect> file = app->GetRowColumns(1, row);
    EXPECT_EQ(file[0].x, 150);
    EXPECT_EQ(file[0].width, 150);
    EXPECT_EQ(file[1].x, 105);
    EXPECT_EQ(file[2].x, 0);
    // An item row has its first column in the right half too, with the second starting at the left
    // edge.
    const std::vector<GuiRect> item = app->GetRowColumns(2, row);
    EXPECT_EQ(item[0].x, 150);
    EXPECT_EQ(item[1].x, 0);
    // Left expands, Right collapses; on the volume row Left goes to the next volume.
    app->SelectRow(2, false);
    Press(kKeyLeft);
    Handle();
    EXPECT_TRUE(app->entries[2].IsExpanded());
    EXPECT_TRUE(Golden("files", "arabic"));
    Press(kKeyRight);
    Handle();
    EXPECT_FALSE(app->entries[2].IsExpanded());
    app->SelectRow(-1, false);
    Press(kKeyLeft);
    Handle();
    // Left leads from volume 0 to volume 1, the way Right does in the left-to-right layout.
    EXPECT_EQ(app->selectedVolume, 1);
    // Puts English back, since the tests that follow in this process compare English texts.
    SetLanguageId(1033);
    SelectLanguage(1033);
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// Adds nothing to the base fixture. It gives the tests that save, load or replace the current
// experiment through App() a suite of their own.
class FwDataFilesExperiment : public fwtest::FilesTest {};

TEST_F(FwDataFilesExperiment, OpeningAnotherVolumesFileLoadsItUnderAFreeName) {
    App().experimentName = u"Lab";
    ASSERT_TRUE(App().SaveExperiment(false));
    const std::string saved = FileBytes(u"\\\\__ram\\experiments\\Lab");
    // The destination comes first: the file just saved on the RAM disk is copied to the flash
    // disk, so both volumes hold a Lab.
    ASSERT_TRUE(fwtest::CopyFile(u"\\\\__flash\\experiments\\Lab", u"\\\\__ram\\experiments\\Lab"));
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    app->SelectVolume(1, false);
    app->SelectRow(0, false);
    ASSERT_EQ(Names(app), std::vector<std::u16string>{u"Lab"});
    EXPECT_FALSE(app->mainMenu->FindItem(kFilesOpen)->flags & kItemDisabled);
    const std::vector<std::u16string> shown = Answering(kKeyEnter, [] {
        Post(kEventMenuCommand, kFilesOpen);
        Handle();
    });
    EXPECT_TRUE(shown.empty());
    // The name Lab is taken on the RAM disk, so the loaded experiment becomes Lab (1) and the file
    // there is not overwritten.
    EXPECT_EQ(App().experimentName.ToU16(), u"Lab (1)");
    // The window goes back to the RAM disk, where the loaded experiment heads the list as an
    // unsaved row.
    EXPECT_EQ(app->selectedVolume, 0);
    EXPECT_EQ(Names(app), (std::vector<std::u16string>{u"Lab (1)", u"Lab"}));
    EXPECT_EQ(app->entries[0].GetDateText().ToU16(), u"[Not Saved]");
    EXPECT_EQ(FileBytes(u"\\\\__flash\\experiments\\Lab"), saved) << "the source stays as it was";
}

TEST_F(FwDataFilesExperiment, SaveAsSavesANewExperimentAndOpensTheNameEditor) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    Post(kEventMenuCommand, kFilesSaveAs);
    Handle();
    // The file is written under the default name before the editor opens, so the edit that follows
    // is a rename of an existing file.
    EXPECT_NE(FileBytes(u"\\\\__ram\\experiments\\Untitled"), "<absent>");
    ASSERT_NE(app->renameEditor, nullptr);
    EXPECT_EQ(app->renameEditor->text.ToU16(), u"Untitled");
    app->renameEditor->SetText(u"Pendulum");
    Press(kKeyEnter);
    Handle();
    // Accepting the name changes the experiment in memory along with its file. If the two came
    // apart, a later save would go to the old name.
    EXPECT_EQ(App().experimentName.ToU16(), u"Pendulum");
    EXPECT_NE(FileBytes(u"\\\\__ram\\experiments\\Pendulum"), "<absent>");

    // Saved already: a copy under a free name, which becomes the experiment, its name in the editor.
    Post(kEventMenuCommand, kFilesSaveAs);
    Handle();
    // The experiment has moved on to the copy, while Pendulum stays on disk as a file of its own.
    EXPECT_EQ(App().experimentName.ToU16(), u"Pendulum (1)");
    EXPECT_NE(FileBytes(u"\\\\__ram\\experiments\\Pendulum (1)"), "<absent>");
    ASSERT_NE(app->renameEditor, nullptr);
    EXPECT_EQ(app->renameEditor->text.ToU16(), u"Pendulum (1)");
    // Esc gives up the new name only; the copy that was already made stays.
    Press(kKeyEsc);
    Handle();
    EXPECT_EQ(Names(app), (std::vector<std::u16string>{u"Pendulum (1)", u"Pendulum"}));

    // The current experiment's summary comes from a headers-only save, the file untouched.
    const std::string file = FileBytes(u"\\\\__ram\\experiments\\Pendulum (1)");
    app->SelectRow(0, false);
    Press(kKeyRight);
    Handle();
    EXPECT_TRUE(app->entries[0].IsExpanded());
    // The headers-only switch is global, so it has to be off again after the summary is made, or
    // the next real save would lack its data.
    EXPECT_FALSE(HeadersOnlySave());
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Pendulum (1)"), file);
}

TEST_F(FwDataFilesExperiment, DeletingTheCurrentExperimentsFileStartsANewOneUnasked) {
    App().experimentName = u"Lab";
    ASSERT_TRUE(App().SaveExperiment(false));
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(Names(app), std::vector<std::u16string>{u"Lab"});
    // Enter would accept any question that came up. The list of texts must hold the delete
    // question alone, without a second one about saving.
    const std::vector<std::u16string> shown = Answering(kKeyEnter, [] {
        Press(kKeyBackspace);
        Handle();
    });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Delete the selected file?"});
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Lab"), "<absent>");
    EXPECT_NE(App().experimentName.ToU16(), u"Lab");
    // The list does not become empty: the new experiment takes the top row, not yet saved.
    EXPECT_EQ(Names(app).size(), 1u);
    EXPECT_EQ(app->entries[0].GetDateText().ToU16(), u"[Not Saved]");
}

}  // namespace
}  // namespace fw
