// Copies of experiment files to and from the computer through the host's file dialogs (answered by the
// test): the names files arrive under, the check of what arrives, a destination that is only replaced by
// a valid file, a computer file that a failed copy keeps, and the question before a folder copy replaces
// a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "platform/file.h"
#include "testsupport/FaultLoop.h"

namespace fw {
namespace {

using fwtest::FileBytes;
using fwtest::WriteExperimentFile;
using platform_test::BytesOrAbsent;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the bytes are on disk before a later copy reads them. Truncating lets a test rewrite
// the same path with shorter contents.
void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Choose plants the dialog's answer, FromPc runs the menu command, and the tests then compare
// popup texts and file bytes. Every copy of Run A is checked against the bytes held in
// `experiment`.
class FwPcCopy : public fwtest::FilesTest {
protected:
    // The base set-up has to come first because it creates and formats the disks these files are
    // written to.
    void SetUp() override {
        FilesTest::SetUp();
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Run A", {{3, u"Run 1", u"", 1060}}, 3000));
        ASSERT_TRUE(WriteExperimentFile(u"\\\\__ram\\experiments\\Lab", {}, 2500));
        experiment = FileBytes(u"\\\\__ram\\experiments\\Run A");
    }
    // The open dialog answers with this computer file.
    void Choose(const std::filesystem::path& file) {
        // The path is captured by value: the handler stays installed after Choose returns and
        // answers every later dialog until it is replaced.
        host.pcFile = [file](bool save, const std::u16string&, const std::u16string&, const std::u16string&,
                             std::u16string* name) {
            // A save dialog is turned down, so a command that opened the wrong kind of dialog
            // would copy nothing and fail the test.
            if (save) return false;
            *name = file.u16string();
            return true;
        };
    }
    // Enter accepts whatever is asked, so a replace question is always agreed to. The result holds
    // the popup texts in the order they appeared.
    std::vector<std::u16string> FromPc() {
        return Answering(kKeyEnter, [] {
            Post(kEventMenuCommand, kFilesFromPc);
            Handle();
        });
    }

    testsupport::TempFolder dir;
    std::string experiment;
};

TEST_F(FwPcCopy, AComputerFileArrivesUnderItsTitleWithoutItsLastExtension) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    // Only the last dot counts: "Run.1.ostro" keeps its inner dot and becomes "Run.1", "Run1" has
    // nothing to lose, and "Day.txt" shows that the extension need not be "ostro".
    const struct {
        const char* file;
        const char16_t* name;
    } cases[] = {{"Run 1.ostro", u"Run 1"}, {"Run.1.ostro", u"Run.1"}, {"Run1", u"Run1"}, {"Day.txt", u"Day"}};
    for (const auto& c : cases) {
        WriteBytes(dir.path() / c.file, experiment);
        Choose(dir.path() / c.file);
        // None of the four names exists yet, so no replace question may appear.
        EXPECT_TRUE(FromPc().empty()) << c.file;
        EXPECT_EQ(FileBytes(std::u16string(u"\\\\__ram\\experiments\\") + c.name), experiment) << c.file;
    }
    // Seven is the unsaved current experiment, the two files from SetUp and the four just copied.
    EXPECT_EQ(Names(app).size(), 7u) << "the list shows the new files";
    EXPECT_FALSE(PathExists(u"\\\\__ram\\experiments\\~incoming"));

    // On a stick the file goes to its root, without extension; on the flash disk into its folder.
    PlugStick();
    // The window was opened before the stick was plugged in, so it is told directly. The next copy
    // then lands on the stick without a SelectVolume call.
    app->OnStorageAttached();
    Choose(dir.path() / "Run 1.ostro");
    EXPECT_TRUE(FromPc().empty());
    EXPECT_EQ(FileBytes(StickRoot() + u"\\Run 1"), experiment);
    // The dialog answer set for the stick is still in place, so the same computer file now goes to
    // the flash disk.
    app->SelectVolume(1, false);
    EXPECT_TRUE(FromPc().empty());
    EXPECT_EQ(FileBytes(u"\\\\__flash\\experiments\\Run 1"), experiment);
    EXPECT_FALSE(PathExists(u"\\\\__flash\\experiments\\~incoming"));
}

TEST_F(FwPcCopy, OnlyAValidExperimentReplacesTheDestination) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    const std::string lab = FileBytes(u"\\\\__ram\\experiments\\Lab");

    // Zero bytes: nothing stays and nothing is said; the old file is still there.
    WriteBytes(dir.path() / "Lab.ostro", "");
    // One Choose serves the whole test, since each later step rewrites this same file.
    Choose(dir.path() / "Lab.ostro");
    std::vector<std::u16string> shown = FromPc();
    // The question comes before the contents are judged, so even an empty file raises it. Enter
    // agreed to the replacement, yet Lab must survive.
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Replace the file named 'Lab' in the destination?"});
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Lab"), lab);

    // A tagged record that is not an experiment: refused with its name in quotes.
    fwtest::WriteExperimentFile(u"\\\\__ram\\scratch", {});
    // Without items or padding the record still begins with the experiment's version field, so the
    // byte changed next is all that separates it from a valid file.
    std::string notExperiment = FileBytes(u"\\\\__ram\\scratch");
    notExperiment[9] = 7;  // the first field's tag is no longer 0
    WriteBytes(dir.path() / "Lab.ostro", notExperiment);
    shown = FromPc();
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Replace the file named 'Lab' in the destination?",
                                                  u"'Lab' is not a valid Ostro experiment file!"}));
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Lab"), lab);
    EXPECT_FALSE(PathExists(u"\\\\__ram\\experiments\\~incoming"));

    // Cancel at the question copies nothing.
    WriteBytes(dir.path() / "Lab.ostro", experiment);
    // FromPc would press Enter, so the command is posted here with Esc as the answer.
    shown = Answering(kKeyEsc, [] {
        Post(kEventMenuCommand, kFilesFromPc);
        Handle();
    });
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Lab"), lab);
    // The same file with Enter does replace Lab, which shows that the cancel alone held it back
    // before.
    shown = FromPc();
    EXPECT_EQ(FileBytes(u"\\\\__ram\\experiments\\Lab"), experiment);
}

TEST_F(FwPcCopy, WhatIsNoExperimentNeverStaysAndIsNamedUnlessTooShortForARecord) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    std::string random(5000, '\0');
    // A fixed seed gives the same bytes on each run. The unsigned multiplication simply wraps, and
    // the byte is taken from bit 16 upwards because the low bits of such a generator repeat
    // quickly.
    uint32_t seed = 12345;
    for (char& c : random) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    std::string wrongTag = experiment;
    wrongTag[9] = 7;  // the first field's tag is no longer 0
    const std::u16string refused = u"'Probe' is not a valid Ostro experiment file!";
    const size_t listed = Names(app).size();
    // The first two cases expect silence, the other three the refusal. The record cut in half
    // keeps its first tag, so looking at that tag alone would let it through.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::u16string> shown;
    } cases[] = {{"empty", "", {}},
                 {"four bytes", experiment.substr(0, 4), {}},
                 {"5000 random bytes", random, {refused}},
                 {"a record whose first tag is not the experiment's", wrongTag, {refused}},
                 {"a record cut short", experiment.substr(0, experiment.size() / 2), {refused}}};
    for (const auto& c : cases) {
        WriteBytes(dir.path() / "Probe.ostro", c.bytes);
        Choose(dir.path() / "Probe.ostro");
        EXPECT_EQ(FromPc(), c.shown) << c.what;
        // This also keeps the cases independent: a Probe left behind would make the next case
        // raise a replace question.
        EXPECT_FALSE(PathExists(u"\\\\__ram\\experiments\\Probe")) << c.what;
        EXPECT_FALSE(PathExists(u"\\\\__ram\\experiments\\~incoming")) << c.what;
    }
    EXPECT_EQ(Names(app).size(), listed) << "nothing new in the list";
}

TEST_F(FwPcCopy, OneFileGoesThroughTheSaveDialogAndAFailedCopyKeepsTheOldFile) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    app->SelectRow(2, false);  // Run A
    // Row 0 is the unsaved current experiment and Lab is row 1. If the order changed, the test
    // stops here and does not copy another file.
    ASSERT_EQ(Names(app)[2], u"Run A");
    const std::filesystem::path target = dir.path() / "Run A.ostro";
    std::u16string proposed, title, filter, extension;
    host.pcFile = [&](bool save, const std::u16string& t, const std::u16string& f, const std::u16string& e,
                      std::u16string* name) {
        EXPECT_TRUE(save);
        // `name` carries the proposal in and the answer out, so it must be read before it is
        // overwritten.
        title = t, filter = f, extension = e, proposed = *name;
        *name = target.u16string();
        return true;
    };
    EXPECT_TRUE(Answering(kKeyEnter, [] {
                    Post(kEventMenuCommand, kFilesToPc);
                    Handle();
                }).empty());
    EXPECT_EQ(proposed, u"Run A");
    EXPECT_EQ(title, u"Copy to Disk [Simulator]");
    EXPECT_EQ(filter, u"Ostro Files (*.ostro)|*.ostro|");
    EXPECT_EQ(extension, u"ostro");
    EXPECT_EQ(BytesOrAbsent(target), experiment);

    // Known old contents make a kept file distinguishable from a replaced one.
    WriteBytes(target, "the old file");
    const std::filesystem::path temp = dir.path() / "tmp";
    platform_test::ScopedTempFolder scopedTemp(temp);
    FileBrowser& entry = app->entries[2];
    // The copy is called on the entry itself, without menu, dialog or popup, so that it can be
    // repeated with only its result to look at.
    platform_test::RunFaultLoop(target, {dir.path(), temp}, [&] { return entry.CopyToPcFile(target); });

    // A failure the user sees.
    host.pcFile = [&](bool, const std::u16string&, const std::u16string&, const std::u16string&, std::u16string* name) {
        *name = (dir.path() / "missing" / "Run A.ostro").u16string();
        return true;
    };
    const std::vector<std::u16string> shown = Answering(kKeyEnter, [] {
        Post(kEventMenuCommand, kFilesToPc);
        Handle();
    });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"An error occurred copying the file 'Run A'."});
}

TEST_F(FwPcCopy, AllFilesGoToAFolderAskingBeforeTheyReplaceOne) {
    DataFilesApp* app = OpenFiles();
    ASSERT_NE(app, nullptr);
    // With no row selected the command takes the whole list and asks for a folder, where a
    // selected row led to the save dialog.
    app->SelectRow(-1, false);
    WriteBytes(dir.path() / "Lab.ostro", "older");
    std::vector<std::u16string> starts;
    host.pcFolder = [&](const std::u16string& title, std::u16string* folder) {
        EXPECT_EQ(title, u"Select a folder to copy the Ostro experiment files to.");
        // The incoming value is where the chooser would open; it is kept for the check at the end.
        starts.push_back(*folder);
        *folder = dir.path().u16string();
        return true;
    };
    // Esc declines only the file asked about: Lab.ostro stays as it was while Run A is still
    // copied.
    std::vector<std::u16string> shown = Answering(kKeyEsc, [] {
        Post(kEventMenuCommand, kFilesToPc);
        Handle();
    });
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Replace the file named 'Lab.ostro' in the destination?"});
    EXPECT_EQ(BytesOrAbsent(dir.path() / "Lab.ostro"), "older");
    EXPECT_EQ(BytesOrAbsent(dir.path() / "Run A.ostro"), experiment);
    EXPECT_EQ(BytesOrAbsent(dir.path() / "Untitled.ostro"), "<absent>") << "the unsaved current experiment";
    EXPECT_EQ(app->entries[0].status, kEntryNotAvailable);

    // The folder chooser opens where the last copy went; OK replaces.
    shown = Answering(kKeyEnter, [] {
        Post(kEventMenuCommand, kFilesToPc);
        Handle();
    });
    // Run A.ostro now exists from the first round, so both files raise the question.
    EXPECT_EQ(shown.size(), 2u);
    // The first chooser starts with an empty path, the second with the folder picked in the first
    // round.
    EXPECT_EQ(starts, (std::vector<std::u16string>{u"", dir.path().u16string()}));
    EXPECT_EQ(BytesOrAbsent(dir.path() / "Lab.ostro"), FileBytes(u"\\\\__ram\\experiments\\Lab"));
}

}  // namespace
}  // namespace fw
