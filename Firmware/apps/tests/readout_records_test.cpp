// The readouts' records inside the experiment file: saved with the experiment through the core's save,
// handed back to a window made for them on opening, and left out (no window made) when the app had none.
#include <gtest/gtest.h>

#include <vector>

#include "fw/apps/notes_app.h"
#include "fw/string/wstring.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "readout_fixture.h"

namespace {

class FwReadoutRecords : public fwtest::ReadoutTest {
protected:
    void SetUp() override {
        ReadoutTest::SetUp();
        fw::RegisterNotesApp();
    }
    void TearDown() override {
        fw::App().DropKeptWindows();
        fw::NotePages().clear();
        fw::RegisterAppWindow(fw::kAppNotes, {});
        ReadoutTest::TearDown();
    }
    static void SaveAs(const char16_t* name) {
        fw::App().SetExperimentName(fw::WString(name));
        ASSERT_TRUE(fw::App().SaveExperiment(false));
    }
    static void ReopenAs(const char16_t* name) {
        fw::App().NewExperiment(false);
        fw::NotePages() = {fw::WString(u"left over")};
        fw::App().SetExperimentName(fw::WString(name));
        ASSERT_TRUE(fw::App().OpenExperiment(false));
    }
};

TEST_F(FwReadoutRecords, NotesPagesComeBackWithTheExperiment) {
    fw::NotePages() = {fw::WString(u"first page"), fw::WString(u"second")};
    fw::GuiWindow* notes = fw::App().EnsureKeptWindow(fw::kAppNotes);
    ASSERT_NE(notes, nullptr);
    notes->SetModified(true);
    SaveAs(u"Notes.ostro");

    ReopenAs(u"Notes.ostro");
    EXPECT_NE(fw::App().KeptWindow(fw::kAppNotes), nullptr) << "the record makes its window";
    ASSERT_EQ(fw::NotePages().size(), 2u);
    EXPECT_EQ(fw::NotePages()[0].ToUtf8(), "first page");
    EXPECT_EQ(fw::NotePages()[1].ToUtf8(), "second");
}

TEST_F(FwReadoutRecords, AnAppWithoutWindowOrStateStoresNothing) {
    // No Notes window at all, then one whose state is not to be kept (a single empty page).
    SaveAs(u"None.ostro");
    ReopenAs(u"None.ostro");
    EXPECT_EQ(fw::App().KeptWindow(fw::kAppNotes), nullptr);
    EXPECT_EQ(fw::NotePages(), std::vector<fw::WString>{fw::WString(u"left over")});

    fw::NotePages() = {fw::WString()};
    fw::GuiWindow* notes = fw::App().EnsureKeptWindow(fw::kAppNotes);
    ASSERT_NE(notes, nullptr);
    notes->SetSaveState(false);
    SaveAs(u"Empty.ostro");
    ReopenAs(u"Empty.ostro");
    EXPECT_EQ(fw::App().KeptWindow(fw::kAppNotes), nullptr);
}

}  // namespace
