// Graph notes: placement by quarter, attach points, layout, saving and loading through the display,
// the delete question, the properties dialog and pictures of a text note and a fit note.
#include <gtest/gtest.h>

#include <cstring>

#include "base/NumberFormat.h"
#include "base/TaggedFile.h"
#include "base/WString.h"
#include "datamodel/UiServicesImpl.h"
#include "display_test_support.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/testing.h"

using namespace display_test;
using namespace platform::gui;
using platform::Rect;
// Calls the display's note functions directly and checks the note fields, recorded messages and
// window pixels that result. Most tests build notes with CreateNote in one list, which the fixture
// frees before the display and the window go. Direct calls that lay out, drag or draw a note in
// the window stand between LockDC and UnlockDC, while the scaled output test sets the display's dc
// itself. Modal dialogs are answered by a hook that runs while the tested call is still waiting
// for its answer.
constexpr int Midpoint(int a, int b) { return a + (b - a) / 2; }

namespace {

class GraphNotes : public DisplayFixture {
protected:
    // The hook is cleared because its lambdas capture locals of the finished test. The list may
    // still be null here, as in the test that uses a note on the stack.
    void TearDown() override {
        DisplayBase::DeleteNoteList(&list);
        SetModalDialogHook(nullptr);
        DisplayFixture::TearDown();
    }
    // Head of the list the fixture owns. CreateNote, LoadNotes and DeleteSelectedNotes take its
    // address because they may change the head.
    GraphNote* list = nullptr;
    // Its middle, (150, 100), decides which quarter an anchor lies in.
    const Rect area{0, 0, 300, 200};
};

TEST_F(GraphNotes, NewNoteGoesAwayFromTheNearerEdges) {
    // A new box is 100 x 30 and stands 30 pixels from the anchor on both axes. For the anchor
    // (250, 180) the right edge is 250 - 30 = 220 and the bottom 180 - 30 = 150, so the box starts
    // at (120, 120) and the offset is (120 - 250, 120 - 180) = (-130, -60).
    struct {
        int ax, ay;
        Rect box;
        int ox, oy;
    } cases[] = {
        {250, 180, {120, 120, 220, 150}, -130, -60},  // lower right quarter: above and to the left
        {20, 20, {50, 50, 150, 80}, 30, 30},
        {250, 20, {120, 50, 220, 80}, -130, 30},
        {20, 180, {50, 120, 150, 150}, 30, -60},
    };
    for (const auto& c : cases) {
        GraphNote* n = display->CreateNote(&list, 1.0, 2.0, c.ax, c.ay, area, WString(u"note"), false);
        EXPECT_EQ(n->box, c.box) << c.ax << "," << c.ay;
        EXPECT_EQ(n->offset[0], c.ox);
        EXPECT_EQ(n->offset[1], c.oy);
        EXPECT_EQ(n->attachMode, kAttachAutomatic);
        EXPECT_TRUE(n->fill && n->border && n->alignLeft);
    }
    int count = 0;
    // The four notes of the loop share one list; Next also accepts null, as checked below.
    for (GraphNote* n = list; n; n = GraphNote::Next(n)) ++count;
    EXPECT_EQ(count, 4);
    EXPECT_EQ(GraphNote::Next(nullptr), nullptr);
}

TEST_F(GraphNotes, AutomaticAttachPositionByQuarterLines) {
    // Relies on a new note's attach mode being the automatic one: an explicit mode would be
    // returned as it is, and the table would not be tested.
    GraphNote n;
    n.box = {100, 100, 200, 140};
    // The box's quarter lines are x = 125 and 175, y = 110 and 130. The anchor (50, 105) is left
    // of the box and above 110, so it takes the top left corner; (50, 120) lies between the two
    // lines and takes the middle of the left side. An anchor inside the box, (150, 120), gives the
    // centre.
    struct {
        int x, y, mode;
        platform::Point at;
    } cases[] = {{110, 50, 2, {100, 100}},  {190, 50, 3, {200, 100}},  {150, 50, 6, {150, 100}},
                 {110, 190, 5, {100, 140}}, {190, 190, 4, {200, 140}}, {150, 190, 8, {150, 140}},
                 {50, 105, 2, {100, 100}},  {50, 120, 9, {100, 120}},  {250, 120, 7, {200, 120}},
                 {250, 139, 4, {200, 140}}, {150, 120, 1, {150, 120}}};
    for (const auto& c : cases) {
        n.anchorPx = {c.x, c.y};
        EXPECT_EQ(DisplayBase::ChooseAttachPosition(&n), c.mode) << c.x << "," << c.y;
        DisplayBase::ComputeAttachPoint(&n);
        EXPECT_EQ(n.attachPoint, c.at) << c.x << "," << c.y;
    }
    // Choosing passes an explicit mode through without a range check, even one beyond the table's
    // 1 to 9; limiting it is left to loading.
    n.attachMode = 12;
    EXPECT_EQ(DisplayBase::ChooseAttachPosition(&n), 12);
}

TEST_F(GraphNotes, ShortTextIsStillSixtyFourWidePlusMargins) {
    display->LockDC();
    GraphNote* n = display->CreateNote(&list, 0, 0, 20, 20, area, WString(u"x"), false);
    // Layout sizes the box to its text, so one letter shows the minimum width. It must also leave
    // the offset equal to the box's distance from the anchor.
    display->LayoutNote(n, area);
    display->UnlockDC();
    EXPECT_EQ(DisplayBase::RectWidth(n->box), 64 + 6);
    EXPECT_EQ(n->offset[0], n->box.left - 20);
}

TEST_F(GraphNotes, SavedAndLoadedThroughTheDisplayKeepEachNotesOwnFields) {
    GraphNote* a = display->CreateNote(&list, 1.5, 2.5, 20, 20, area, WString(u"first"), false);
    a->alignLeft = false;  // no alignment flag at all
    GraphNote* b = display->CreateNote(&list, 3.0, 4.0, 250, 180, area, WString(u"second"), false);
    b->alignLeft = false;
    b->alignRight = true;
    b->attachMode = 0;
    b->selected = true;
    TaggedFile f;
    ASSERT_EQ(f.Create(0, false), 0);
    ASSERT_EQ(display->SaveNotes(list, f), 0);

    GraphNote* loaded = nullptr;
    EXPECT_EQ(display->LoadNotes(&loaded, f, nullptr), nullptr);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->next, nullptr);
    EXPECT_EQ(loaded->text, u"first");
    // Saved with no alignment set, the note comes back left aligned.
    EXPECT_TRUE(loaded->alignLeft);
    GraphNote* second = loaded->next;
    EXPECT_EQ(second->text, u"second");
    EXPECT_TRUE(second->alignRight && !second->alignLeft && !second->alignCenter);
    EXPECT_EQ(second->attachMode, 0);
    EXPECT_TRUE(second->selected);
    EXPECT_EQ(second->offset[0], -130);
    // The box keeps its size but not its place: it was created at (120, 120, 220, 150) and loads
    // at the origin. The offset and the anchor carry the position.
    EXPECT_EQ(second->box, (Rect{0, 0, 100, 30}));
    EXPECT_EQ(second->anchorX, 3.0);
    // This second list is not the fixture's, so the test frees it.
    DisplayBase::DeleteNoteList(&loaded);
}

TEST_F(GraphNotes, OversizedBoxAndUnknownAttachModeAreClampedOnLoad) {
    TaggedFile f;
    ASSERT_EQ(f.Create(0, false), 0);
    SavedNote s;
    s.text = u"big";
    s.width = 2000;
    s.attachMode = 15;
    WriteSavedNote(f, s);
    display->LoadNotes(&list, f, nullptr);
    ASSERT_NE(list, nullptr);
    // A width out of range falls back to the 100 of a new note, not to the largest width allowed.
    EXPECT_EQ(DisplayBase::RectWidth(list->box), 100);
    EXPECT_EQ(list->attachMode, 0);  // no leader line
}

TEST_F(GraphNotes, DeletingAsksPerSelectedNoteAndFollowsTheAnswer) {
    GraphNote* a = display->CreateNote(&list, 0, 0, 20, 20, area, WString(u"a"), false);
    display->CreateNote(&list, 0, 0, 20, 20, area, WString(u"b"), false);
    EXPECT_FALSE(display->DeleteSelectedNotes(&list));  // nothing selected: nothing asked
    EXPECT_TRUE(log.empty());

    a->selected = true;
    // The answers are button numbers: 1 is Delete, 2 is Keep.
    services.scriptedAnswer = 2;
    // True although the note stays: the result tells that a selected note was found and asked
    // about, not that it was removed.
    EXPECT_TRUE(display->DeleteSelectedNotes(&list));
    // The note created first is still the head, so CreateNote appends.
    EXPECT_EQ(list, a);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "svc:ShowMessage(4,Delete the selected note?)");
    EXPECT_EQ(std::u16string(display->messageRecord.detail), u"The note and its text are removed from the graph.");
    EXPECT_EQ(std::u16string(display->messageRecord.button1), u"Delete");
    EXPECT_EQ(std::u16string(display->messageRecord.button2), u"Keep");

    // The note is still selected after Keep, so the second call asks again. Once it is deleted, a
    // must not be used; the checks go through list.
    services.scriptedAnswer = 1;
    EXPECT_TRUE(display->DeleteSelectedNotes(&list));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text, u"b");
    EXPECT_EQ(list->next, nullptr);
}

TEST_F(GraphNotes, DeleteQuestionThroughTheProgramsMessageBox) {
    ASSERT_TRUE(LoadProgramLanguageModule(VELTRIX_ENU));
    UiServicesImpl ui;
    // Registers a local object, so it has to be taken out again before the test returns.
    SetUiServices(&ui);
    GraphNote* a = display->CreateNote(&list, 0, 0, 20, 20, area, WString(u"a"), false);
    a->selected = true;
    int shown = 0;
    std::u16string detail;
    SetModalDialogHook([&](Dialog& d) {
        ++shown;
        // Sends what a click on button 2 would send: the notification with the control's number
        // and handle.
        d.Send(WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), LPARAM(d.Item(2)->Handle()));
    });
    EXPECT_TRUE(display->DeleteSelectedNotes(&list));
    SetUiServices(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(display->messageRecord.answer, 2);
    EXPECT_EQ(list, a);  // "Keep"
}

// The control must exist, since its handle is read without a check.
void Click(Dialog& d, uint32_t id) {
    d.Send(WM_COMMAND, MAKEWPARAM(int(id), BN_CLICKED), LPARAM(d.Item(id)->Handle()));
}

TEST_F(GraphNotes, PropertiesDialogFillsAndReadsBackItsControls) {
    GraphNote* n = display->CreateNote(&list, 0, 0, 20, 20, area, WString(u"old"), false);
    // A mode other than the default, so that the selected entry shows that the dialog read the
    // note.
    n->attachMode = 7;
    std::vector<int> codes;
    int selectedCode = -1;
    SetModalDialogHook([&](Dialog& d) {
        LRESULT count = d.SendDlgItemMessage(319, CB_GETCOUNT);
        for (LRESULT i = 0; i < count; ++i) codes.push_back(int(d.SendDlgItemMessage(319, CB_GETITEMDATA, WPARAM(i))));
        // The combo box gives an index; the attach code is the item data stored with that entry.
        selectedCode = int(d.SendDlgItemMessage(319, CB_GETITEMDATA, WPARAM(d.SendDlgItemMessage(319, CB_GETCURSEL))));
        EXPECT_EQ(d.GetDlgItemText(312), u"old");
        EXPECT_EQ(d.IsDlgButtonChecked(313), int(BST_CHECKED));
        d.SetDlgItemText(312, u"new text");
        d.CheckDlgButton(314, BST_UNCHECKED);
        // CheckDlgButton changes one button alone, so the old alignment is cleared by hand before
        // the new one is set.
        d.CheckDlgButton(315, BST_UNCHECKED);
        d.CheckDlgButton(317, BST_CHECKED);
        d.SendDlgItemMessage(319, CB_SETCURSEL, 5);  // text 2003: code 4
        // The dialog helpers act on controls by number and answer false for a missing one.
        EXPECT_TRUE(HideDlgItem(&d, 316));
        // Hiding a control disables it as well, and showing it enables it again.
        EXPECT_FALSE(d.Item(316)->IsEnabled() || d.Item(316)->IsVisible());
        EXPECT_TRUE(ShowDlgItem(&d, 316));
        EXPECT_TRUE(d.Item(316)->IsEnabled() && d.Item(316)->IsVisible());
        EXPECT_TRUE(DisableDlgItem(&d, 313));
        EXPECT_FALSE(d.Item(313)->IsEnabled());
        EXPECT_TRUE(EnableDlgItem(&d, 313));
        EXPECT_FALSE(EnableDlgItem(&d, 9999));
        Click(d, IDOK);
    });
    EXPECT_TRUE(display->EditNote(n));
    // Code 10 comes first, so code c stands at index c + 1; index 5, chosen in the hook, is
    // therefore code 4.
    EXPECT_EQ(codes, (std::vector<int>{10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(selectedCode, 7);
    EXPECT_EQ(n->text, u"new text");
    EXPECT_FALSE(n->fill);
    EXPECT_TRUE(n->border);
    EXPECT_TRUE(n->alignCenter && !n->alignLeft);
    EXPECT_EQ(n->attachMode, 4);
    // Mode 4 is the bottom right corner; OK also recomputes the attach point for the new mode.
    EXPECT_EQ(n->attachPoint, n->box.BottomRight());

    SetModalDialogHook([&](Dialog& d) {
        d.SetDlgItemText(312, u"discarded");
        Click(d, IDCANCEL);
    });
    EXPECT_FALSE(display->EditNote(n));
    EXPECT_EQ(n->text, u"new text");
}

TEST_F(GraphNotes, DraggingTheBoxOrTheAnchorStoresWhereItEnded) {
    GraphNote* n = display->CreateNote(&list, 1.0, 2.0, 20, 20, area, WString(u"drag me"), false);
    const Rect start = n->box;  // (50, 50) - (150, 80)
    const Rect limits{0, 0, 299, 199};
    display->LockDC();
    // The last argument chooses what moves: false the box, true the anchor.
    display->BeginNoteDrag(n, limits, false);
    EXPECT_TRUE(display->boxMoving && !display->anchorMoving);
    EXPECT_TRUE(n->selected);
    // The box moves by the pointer's distance from dragOrigin, which the caller keeps up to date.
    // From (60, 60) to (100, 90) is (40, 30), so the box goes to (90, 80); the next step asks for
    // 300 more to the right and is stopped at the limit.
    display->dragOrigin = {60, 60};
    display->DragNote(n, 100, 90, 0, 0);
    display->dragOrigin = {100, 90};
    display->DragNote(n, 400, 90, 0, 0);  // kept inside the limits
    display->EndNoteDrag(n);
    EXPECT_FALSE(display->boxMoving);
    // The tracking frame (one pixel outside the box) stays inside the limits.
    EXPECT_EQ(n->box, (Rect{198, start.top + 30, 298, start.bottom + 30}));
    EXPECT_EQ(n->offset[0], 198 - 20);
    EXPECT_EQ(n->anchorPx, (platform::Point{20, 20}));
    EXPECT_EQ(n->attachPoint, (platform::Point{198, 80}));  // anchor up and left of the box

    display->BeginNoteDrag(n, limits, true);
    EXPECT_TRUE(display->anchorMoving);
    // An anchor goes to the pointer itself, not by a distance from dragOrigin, and takes the data
    // coordinates passed with it. The box stays, so its offset changes.
    display->DragNote(n, 250, 190, 7.0, 8.0);
    display->EndNoteDrag(n);
    display->UnlockDC();
    EXPECT_EQ(n->anchorX, 7.0);
    EXPECT_EQ(n->anchorY, 8.0);
    EXPECT_EQ(n->anchorPx, (platform::Point{250, 190}));
    EXPECT_EQ(n->offset[1], n->box.top - 190);
    // The anchor's x of 250 lies between the box's quarter lines, 223 and 273, and below the box,
    // hence the middle of the bottom edge.
    EXPECT_EQ(n->attachPoint, (platform::Point{Midpoint(n->box.left, n->box.right), n->box.bottom}));
}

TEST_F(GraphNotes, RenderingRebuildsAtTheOutputScaleWithoutHandles) {
    GraphNote* n = display->CreateNote(&list, 0, 0, 20, 20, area, WString(u"x"), false);
    n->selected = true;
    const Rect stored = n->box;
    Bitmap page = Bitmap::Create(640, 480, 32);
    DeviceContext out = DeviceContext::ForBitmap(page);
    out.FillRect({0, 0, 640, 480}, Brush::CreateSolid(0xFFFFFF));
    const double two = 2.0;
    GetAppearanceManager().BeginPrint(0, nullptr, &two);
    display->mappedOutput = true;
    // Stands in for LockDC, sending the drawing to the bitmap. It is reset after drawing because
    // out ends with the test.
    display->dc = &out;
    display->DrawNote(n, {0, 0, 639, 479});
    display->dc = nullptr;
    display->mappedOutput = false;
    GetAppearanceManager().EndPrint(0);
    EXPECT_EQ(n->box, stored);                                         // the stored note does not change
    // The offset is (30, 30), so the frame's left edge lies at 20 + 2 x 30 = 80; the anchor itself
    // is not scaled.
    EXPECT_EQ(page.GetPixel(80, 86), 0x000000u);                       // the frame at anchor + 2 x offset
    EXPECT_EQ(page.GetPixel(82, 82), 0xFFFFFFu);                       // no selection handle on its corner
    EXPECT_EQ(page.GetPixel(stored.right, stored.bottom), 0xFFFFFFu);  // no handle, nothing at the screen place
}

// A fit of temperatures shown to two decimals: its mean square error (3.6E-6) and a small slope are not
// written as "0.00" in the fit note; its value column holds their significant digits.
TEST_F(GraphNotes, AFitNotesSmallFiguresAreNotRoundedToNothing) {
    NumberFormat y;  // two decimals, as a temperature
    y.SetZeroSnap(true);
    // Both figures are below 0.01, so two decimals alone would show each as 0.00.
    y.SetZeroBand(0.01);
    CurveFitInfo fit{};
    fit.format = &y;
    const struct {
        const char16_t* label;
        double value;
    } lines[] = {{u"A", 0.0019}, {u"Mean square error", 3.6e-6}};
    for (const auto& line : lines) {
        std::u16string label = line.label;
        // Copies no terminator; the zeroed fit supplies it.
        std::copy(label.begin(), label.end(), fit.lines[fit.lineCount].label);
        fit.lines[fit.lineCount++].value = line.value;
    }
    fit.succeeded = 1;
    display->LockDC();
    int width, height, nameWidth, valueWidth, uncertaintyWidth;
    display->MeasureFitNote(fit, width, height, nameWidth, valueWidth, uncertaintyWidth);
    // Compares pixel widths, not text: the column must have room for three significant digits of
    // each value.
    EXPECT_GE(valueWidth, display->GetTextWidth(WString(u"0.00190")));
    EXPECT_GE(valueWidth, display->GetTextWidth(WString(u"3.60E-6")));
    EXPECT_GT(valueWidth, display->GetTextWidth(WString(u"0.00")));
    display->UnlockDC();
}

TEST_F(GraphNotes, PicturesOfATextNoteAndAFitNote) {
    display->LockDC();
    display->SelectFillColor(DisplayBase::white);
    // A white ground first, so that a black pixel found later was drawn by a note.
    display->FillRectangle({0, 0, 319, 239});
    GraphNote* text = display->CreateNote(&list, 0, 0, 40, 30, area, WString(u"Boiling starts here"), false);
    display->LayoutNote(text, area);
    text->selected = true;
    display->DrawNote(text, area);

    DataHandle fitInput{};
    CurveFitInfo fit{};
    std::u16string title = u"y = A x + B";
    std::copy(title.begin(), title.end(), fit.name);
    fit.lineCount = 2;
    const char16_t* names[2] = {u"A", u"B"};
    for (int k = 0; k < 2; ++k) {
        std::u16string name = names[k];
        std::copy(name.begin(), name.end(), fit.lines[k].label);
        fit.lines[k].value = k == 0 ? 2.5 : -0.125;
        fit.lines[k].uncertainty = 0.0123;
        fit.lines[k].showUncertainty = 1;
    }
    fit.succeeded = 1;
    // The services find the fit by the address of fitInput, so it must be stored before
    // CreateFitNote asks for it.
    services.fits[&fitInput] = fit;
    GraphNote* fitNote = display->CreateFitNote(&list, 0, 0, 280, 190, area, &fitInput);
    display->DrawNote(fitNote, area);
    display->UnlockDC();

    // Saved before the pixel checks, so the picture exists even when one of them fails.
    ASSERT_TRUE(
        platform::gui::testing::SaveWindowPng(window.get(), std::string(VX_DISPLAY_TEST_OUT) + "/graph_notes.png"));
    Bitmap pic = Picture();
    const Rect& b = text->box;
    // Ten pixels along the edge, clear of the corner handle.
    EXPECT_EQ(pic.GetPixel(b.left + 10, b.top), 0x000000u);         // border
    EXPECT_EQ(pic.GetPixel(b.left, b.top), 0x000000u);              // a handle
    EXPECT_EQ(pic.GetPixel(b.right - 3, b.bottom - 3), 0xFFFFFFu);  // white fill inside
    EXPECT_GE(fitNote->box.right - fitNote->box.left, 64);
    EXPECT_LT(fitNote->box.right, 300);  // kept inside the area
    // The leader line of the fit note reaches its anchor.
    platform::Point a, at;
    DisplayBase::GetNoteLine(fitNote, a, at);
    EXPECT_EQ(a, (platform::Point{280, 190}));
    // Halfway along the line, away from both the note's frame and the anchor.
    EXPECT_EQ(pic.GetPixel((a.x + at.x) / 2, (a.y + at.y) / 2), 0x000000u);
}

}  // namespace
