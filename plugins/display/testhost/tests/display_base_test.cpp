// DisplayBase: the shared colour table's life, the lock discipline, default records, tool-bar tables,
// nested records, and the inverted drawing and saved backgrounds that must give back every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DisplayTexts.h"
#include "base/TaggedFile.h"
#include "display/FreeGround.h"
#include "display_test_support.h"
#include "platform/gui/testing.h"
#include "platform/resources.h"
#include "testsupport/Sandbox.h"

using namespace display_test;
using platform::Rect;

namespace {

using DisplayBaseTest = DisplayFixture;

TEST(DisplayBaseTable, MadeWithTheFirstDisplayKeptWhileAnyLivesAndFreedOnce) {
    testsupport::SettingsSandbox sandbox;
    SetLanguageFolder(VX_DISPLAY_TESTLANG);
    // The counters run on for the whole process, so built and freed are compared with this
    // starting point. A display still alive here would mean that the table already exists, and the
    // count of builds below would not rise.
    SharedTableStats s0 = DisplayBase::TableStats();
    ASSERT_EQ(s0.liveDisplays, 0);
    auto a = std::make_unique<TestDisplay>();
    auto b = std::make_unique<TestDisplay>();
    EXPECT_EQ(DisplayBase::TableStats().liveDisplays, 2);
    // The display that caused the table to be made goes first. The table must not depend on it,
    // since b still draws with the same pens.
    a.reset();
    EXPECT_EQ(DisplayBase::TableStats().liveDisplays, 1);
    // A later display joins the existing table, so built stays one above the start although three
    // displays have been made.
    auto c = std::make_unique<TestDisplay>();
    SharedTableStats s = DisplayBase::TableStats();
    EXPECT_EQ(s.liveDisplays, 2);
    EXPECT_EQ(s.built, s0.built + 1);
    EXPECT_EQ(s.freed, s0.freed);

    // The table as made: colours in creation order and the six styles.
    EXPECT_EQ(DisplayBase::kColorTable[0]->color, 0xFFFFFFu);
    // Colours hold red in the lowest byte, so 0x0000FF is red and not blue.
    EXPECT_EQ(DisplayBase::kColorTable[4]->color, 0x0000FFu);   // red
    EXPECT_EQ(DisplayBase::kColorTable[19]->color, 0xF0F0F0u);  // inactiveFrame
    EXPECT_EQ(DisplayBase::kColorTable[21]->color, 0x646464u);  // defaultLine
    for (ColorEntry* e : DisplayBase::kColorTable) {
        EXPECT_EQ(e->pens[2].Width(), 3);
        // The mask leaves just the line style, as the pen's style value can carry other bits as
        // well.
        EXPECT_EQ(e->framePen.Style() & platform::gui::PS_STYLE_MASK, platform::gui::PS_INSIDEFRAME);
        EXPECT_EQ(e->brush.Color(), e->color);
    }
    // The line style shares the pen of the black entry instead of owning one, so the two have to
    // be made and freed together.
    EXPECT_EQ(DisplayBase::blackLineStyle.pen, DisplayBase::black.pens[0]);
    EXPECT_EQ(DisplayBase::blackLineStyle.frameWidth, 0);
    // R2_NOT flips the pixels under the pen, so the same line drawn a second time brings the old
    // picture back. The tracking overlays depend on this.
    EXPECT_EQ(DisplayBase::invertStyle.rasterOp, platform::gui::R2_NOT);
    EXPECT_EQ(DisplayBase::invertDotStyle.background, 2);
    EXPECT_EQ(DisplayBase::invertDotStyle.pen.Style() & platform::gui::PS_STYLE_MASK, platform::gui::PS_DOT);
    EXPECT_EQ(DisplayBase::highlightStyle.width, 7);
    EXPECT_EQ(DisplayBase::highlightStyle.pen.Color(), 0x00FFFFu);
    EXPECT_EQ(DisplayBase::defaultLineStyle.rasterOp, platform::gui::R2_COPYPEN);
    EXPECT_TRUE(DisplayBase::highlightStyle.framePen.IsNull());

    // The order of release does not matter; the table goes with whichever display is last.
    b.reset();
    c.reset();
    s = DisplayBase::TableStats();
    EXPECT_EQ(s.liveDisplays, 0);
    EXPECT_EQ(s.freed, s0.freed + 1);
    // The entries themselves stay in kColorTable after the table is freed; only their pens and
    // brushes become null. Pointers to the entries stay usable, but nothing can be drawn with them
    // until a new display builds the table.
    for (ColorEntry* e : DisplayBase::kColorTable) EXPECT_TRUE(e->pens[0].IsNull() && e->brush.IsNull());
    EXPECT_TRUE(DisplayBase::invertStyle.pen.IsNull());
}

// LockDC counts its calls: the first fetches the window's context and the nested one uses it
// again, so two calls cost one fetch. Each LockDC needs its own UnlockDC.
TEST_F(DisplayBaseTest, NestedLocksFetchAndReleaseTheWindowContextOnce) {
    display->LockDC();
    display->LockDC();
    EXPECT_EQ(display->windowDCFetches, 1);
    EXPECT_NE(display->CurrentDC(), nullptr);
    EXPECT_EQ(display->CurrentDC()->GetTextAlign(), 25u);
    // An inner unlock returns 0 and leaves the context in place for the outer holder.
    EXPECT_EQ(display->UnlockDC(), 0);
    EXPECT_NE(display->CurrentDC(), nullptr);
    // The unlock that matches the first lock gives the context back, tells so with 1, and leaves
    // CurrentDC null. Drawing after this point has no context.
    EXPECT_EQ(display->UnlockDC(), 1);
    EXPECT_EQ(display->CurrentDC(), nullptr);
    EXPECT_EQ(display->UnlockDC(), 0);  // unbalanced unlocks do nothing
    EXPECT_EQ(display->windowDCFetches, 1);
}

TEST_F(DisplayBaseTest, EveryFrameworkTextExistsInTheLanguageModule) {
    // The id is added to the message, so a text absent from the language module is named in the
    // failure.
    for (unsigned id : display_texts::kAllIds) EXPECT_FALSE(DisplayBase::LoadText(id).IsEmpty()) << id;
    // The caller owns the template it receives and gives it back with FreeDialogTemplate. An
    // unknown number yields null, and there is then nothing to free.
    platform::modules::DialogTemplate* tpl = LoadDialogTemplate(245);
    ASSERT_NE(tpl, nullptr);
    FreeDialogTemplate(tpl);
    EXPECT_EQ(LoadDialogTemplate(999), nullptr);
}

TEST_F(DisplayBaseTest, ToolBarTablesAddTheButtonsThatAreOnAndEndOrGoOnAtARefusal) {
    namespace dt = display_texts;
    // The first value of a row says whether the button is on, so the row with key 11 is passed
    // over and three of the four reach the services. The seventh value arrives in reserved[0] and
    // the eighth in state; rows that end earlier leave them at zero.
    const ToolBarButton bar[] = {
        {1, 10, 2, dt::kTextSecondsName, dt::kTextHoursName, 0, 0, 1},
        {0, 11, 0, dt::kTextDaysName, 0, 0},
        {1, 0, 3, 0, 0, 0},
        {1, 12, 1, dt::kTextDaysName, 0, 0, 1},
    };
    ASSERT_TRUE(display->AddButtons(bar));
    ASSERT_EQ(services.buttons.size(), 3u);
    const ToolBarButtonRecord& first = services.buttons[0].record;
    EXPECT_EQ(std::u16string(first.name), DisplayBase::LoadText(dt::kTextSecondsName).c_str());
    EXPECT_EQ(std::u16string(first.tip), DisplayBase::LoadText(dt::kTextHoursName).c_str());
    EXPECT_EQ(first.type, 2);
    EXPECT_EQ(first.state, 1);
    EXPECT_EQ(first.reserved[0], 0);
    EXPECT_FALSE(services.buttons[0].hasImage);
    // The row with key 0 and type 3 carries no text ids. Id 0 gives an empty name instead of a
    // failed lookup, and the same holds for the tip of the last button.
    const ToolBarButtonRecord& host = services.buttons[1].record;
    EXPECT_EQ(host.key, 0);
    EXPECT_EQ(host.type, 3);
    EXPECT_EQ(host.name[0], 0);
    EXPECT_EQ(services.buttons[2].record.key, 12);
    EXPECT_EQ(services.buttons[2].record.tip[0], 0);
    EXPECT_EQ(services.buttons[2].record.reserved[0], 1);

    // A full bar: without a handler the first refusal ends the adding; with one each refusal is told
    // and the buttons after it are still offered.
    struct Case {
        bool handler;
        size_t offered;
        int told;
    } cases[] = {{false, 2, 0}, {true, 3, 2}};
    // The bar takes one button and three are on. Without a handler the second is refused and the
    // adding stops: 2 offered, 0 told. With a handler the third is still tried: 3 offered, 2 told.
    // AddButtons returns false both times, as one refusal is enough.
    for (const Case& c : cases) {
        services.buttons.clear();
        log.clear();
        services.buttonLimit = 1;
        int told = 0;
        const bool all = c.handler ? display->AddButtons(bar, [&] { ++told; }) : display->AddButtons(bar);
        EXPECT_FALSE(all);
        EXPECT_EQ(services.buttons.size(), 1u);
        // The log has a line for refused calls as well, so it counts what was offered, while
        // services.buttons holds just what was accepted.
        EXPECT_EQ(size_t(std::count_if(log.begin(), log.end(),
                                       [](const std::string& l) { return l.rfind("svc:AddToolBarButton", 0) == 0; })),
                  c.offered);
        EXPECT_EQ(told, c.told);
    }
}

TEST(DisplayBaseRecords, NestedRecordsAreWrittenInOrderAndReadUntilOneIsMissing) {
    TaggedFile record;
    ASSERT_EQ(record.Create(0, true), 0);
    // Three records share tag 7 and are told apart by their order alone. Each holds 100, 101 or
    // 102 under its own tag 1, which does not clash with tags of the parent.
    DisplayBase::WriteNestedRecords(record, 7, 3, [](TaggedFile& child, int i) { child.WriteInt(1, 100 + i); });
    ASSERT_EQ(DisplayBase::WriteNestedRecord(record, 8, [](TaggedFile& child) { child.WriteInt(1, 5); }), 0);

    std::vector<int> read;
    // Five are asked for and three exist, so the callback must not run for the fourth. The caller
    // can give an upper bound without knowing the count.
    DisplayBase::ReadNestedRecords(record, 7, 5, [&](TaggedFile& child, int i) {
        int32_t v = 0;
        EXPECT_EQ(child.ReadInt(1, &v), 0);
        // Index and value are packed into one number, so that a wrong order and a wrong index both
        // show: the second record gives 1 * 1000 + 101 = 1101.
        read.push_back(i * 1000 + v);
    });
    EXPECT_EQ(read, (std::vector<int>{100, 1101, 2102}));
    // The missing fourth record leaves no error behind.
    EXPECT_EQ(record.GetError(), 0);
    int other = 0;
    // Reading another tag still works after the search for tag 7 ran out. The variable starts at
    // 0, so 5 also proves that the callback was called.
    DisplayBase::ReadNestedRecords(record, 8, 1, [&](TaggedFile& child, int) {
        int32_t v = 0;
        child.ReadInt(1, &v);
        other = v;
    });
    EXPECT_EQ(other, 5);
}

TEST_F(DisplayBaseTest, MessagesAndDefaultRecords) {
    TestDisplay lonely;  // never initialised: no services
    MessageOptions o{};
    // A marker: without services nobody can answer, so the options must come back unchanged and
    // the call returns 0.
    o.answer = 7;
    EXPECT_EQ(lonely.ShowMessage(WString(u"x"), 4, &o, 0), 0);
    EXPECT_EQ(o.answer, 7);
    EXPECT_EQ(display->ShowMessageById(2023, 4, nullptr, 0), 0);
    // The text was looked up by its number in the language module and reached the services
    // together with the type 4.
    EXPECT_EQ(log.back(), "svc:ShowMessage(4,Delete the selected note?)");

    DataStatistics st;
    // Index 2 has no default range and gets zeros, while index 1 gets -2 to 10. The same record is
    // filled twice, so the second call has to write both limits.
    display->DefaultStatistics(2, st);
    EXPECT_EQ(st.count, 0u);
    EXPECT_EQ(st.minimum, 0.0);
    EXPECT_EQ(st.maximum, 0.0);
    display->DefaultStatistics(1, st);
    EXPECT_EQ(st.minimum, -2.0);
    EXPECT_EQ(st.maximum, 10.0);

    struct {
        int m;
        const char16_t* name;
        double max, min, resolution;
    } rows[] = {{0, u"Time", 10, -2, 0.01}, {1, u"Value", 10, -2, 0.1}, {5, u"Value", 0, 0, 1.0}};
    for (const auto& r : rows) {
        ChannelMeasurementInfo info{};
        // Set to something other than zero first, so that the 0 expected below can only come from
        // InitMeasurementInfo. The source key 77 and the run's colour and model flag are used in
        // the same way.
        info.kind = 9;
        display->InitMeasurementInfo(r.m, info);
        EXPECT_EQ(std::u16string(info.name), r.name);
        EXPECT_EQ(info.units[0], 0);
        EXPECT_EQ(info.upperLimit, r.max);
        EXPECT_EQ(info.lowerLimit, r.min);
        EXPECT_EQ(info.resolution, r.resolution);
        EXPECT_EQ(info.kind, 0);
    }
    ChannelSensorInfo source{};
    source.sourceKey = 77;
    display->InitDataSourceInfo(source);
    EXPECT_EQ(std::u16string(source.name), u"Display data");
    EXPECT_EQ(source.enabled, 1);
    EXPECT_EQ(source.sourceKey, 0);
    EXPECT_EQ(source.dimensionCount, 2);
    RunHeader run{};
    run.colour = 5;
    run.name[0] = u'A';
    run.name[1] = u'B';
    run.isModel = 1;
    display->InitRunInfo(run);
    EXPECT_EQ(run.colour, 0u);
    // The name is emptied by its first character alone, so code that reads it has to stop at the
    // terminator and not look at the rest of the array.
    EXPECT_EQ(run.name[0], 0);
    EXPECT_EQ(run.name[1], u'B');  // nothing else is written
    EXPECT_EQ(run.isModel, 0);
}

TEST_F(DisplayBaseTest, InvertedOverlaysDrawnTwiceRestoreEveryPixel) {
    PaintPattern();
    const platform::gui::Bitmap before = Picture();
    display->LockDC();

    // The limits are inclusive, so 319 and 239 are the last column and row of the window.
    display->BeginTracking({40, 30, 140, 90}, {0, 0, 319, 239});
    display->dragOrigin = {50, 40};
    // From the drag origin (50,40) the move is 250 to the right and 160 down. The right edge would
    // land at 140 + 250 = 390 and is brought back to the limit, 319.
    display->MoveTrackingRect(300, 200);  // pushed back inside the limits
    EXPECT_EQ(display->trackRect.right, 319);
    EXPECT_FALSE(SamePixels(before, Picture()));
    // The rectangle is still on the window, as the check above shows. This draws it once more in
    // the same place and so takes it off; without it the final comparison would fail.
    display->DrawTrackingRect();

    display->BeginResizeTracking({60, 60, 120, 120}, {0, 0, 319, 239}, RectHit::BottomRight);
    display->dragOrigin = {120, 120};
    // The grabbed corner moves from (120,120) to (20,10), past the fixed corner at (60,60). The
    // stored rectangle has its sides swapped so that left stays below right and top below bottom.
    display->ResizeTrackingRect(20, 10);  // crosses over the opposite corner
    display->EndResizeTracking();
    EXPECT_EQ(display->trackRect, (Rect{20, 10, 60, 60}));

    display->rubberLine[0] = {10, 200};
    display->rubberLine[1] = {300, 17};
    // The first call draws the line and the second removes it. Both ends must stay the same in
    // between, or the second call would invert other pixels.
    display->DrawRubberLine();
    display->DrawRubberLine();

    // MoveMarker remembers where the marker is, takes it off there and draws it at the new place.
    // Drawing the same rectangle again would erase it, which is why an unchanged position has to
    // be skipped.
    display->MoveMarker({100, 100, 180, 160});
    const platform::gui::Bitmap marked = Picture();
    display->MoveMarker({100, 100, 180, 160});  // the same rectangle draws nothing
    EXPECT_TRUE(SamePixels(marked, Picture()));
    display->MoveMarker({30, 20, 90, 70});
    display->EraseMarker();
    // kNotPlaced in top records that no marker is on the window, so a later move has nothing to
    // take off.
    EXPECT_EQ(display->markerRect.top, kNotPlaced);
    display->UnlockDC();

    // One comparison covers all the overlays: a single one left drawn, or removed at another place
    // than it was drawn, would leave inverted pixels.
    EXPECT_TRUE(SamePixels(before, Picture()));
}

TEST_F(DisplayBaseTest, SavedBackgroundRestoresExactly) {
    PaintPattern();
    const platform::gui::Bitmap before = Picture();
    display->LockDC();
    SavedBackground saved;
    DisplayBase::InitSavedBackground(saved);
    // A fresh record is marked as having no place; the caller sets the area before saving.
    EXPECT_EQ(saved.area.left, kNotPlaced);
    // Cut to the limits, the area is 250 to 319 across and 200 to 239 down, which is the part
    // compared pixel by pixel below.
    saved.area = {250, 200, 400, 260};  // partly outside the visible area
    ASSERT_EQ(display->SaveBackground(saved, {0, 0, 319, 239}), 0);
    EXPECT_TRUE(saved.saved);
    // The whole window is painted over, so the old pixels can come from the saved picture alone.
    display->SelectFillColor(DisplayBase::yellow);
    display->FillRectangle({0, 0, 319, 239});
    display->RestoreBackground(saved);
    // Restoring uses the record up; the background has to be saved again before it can be restored
    // a second time.
    EXPECT_FALSE(saved.saved);
    display->UnlockDC();
    platform::gui::Bitmap after = Picture();
    // ASSERT ends the test at the first wrong pixel instead of reporting up to 70 * 40 = 2800 of
    // them.
    for (int y = 200; y < 240; ++y)
        for (int x = 250; x < 320; ++x) ASSERT_EQ(after.GetPixel(x, y), before.GetPixel(x, y)) << x << "," << y;
    // Outside the saved area the yellow stays, so the restore writes no more than it saved.
    EXPECT_EQ(after.GetPixel(10, 10), 0x00FFFFu);
}

TEST_F(DisplayBaseTest, InclusiveRectanglesAndPens) {
    display->LockDC();
    display->SelectFillColor(DisplayBase::white);
    // With right and bottom included, this covers the full 320 by 240 window.
    display->FillRectangle({0, 0, 319, 239});
    display->SelectLineColor(DisplayBase::red);
    display->FrameRectangle({10, 10, 20, 20});
    display->SetPenWidth(0);
    // Width 0 chooses the first ready-made pen of the current line colour, not a new one. A width
    // of 5 gives a pen of that width.
    EXPECT_EQ(display->CurrentDC()->CurrentPen(), DisplayBase::red.pens[0]);
    display->SetPenWidth(5);
    EXPECT_EQ(display->CurrentDC()->CurrentPen().Width(), 5);
    display->SelectLineColor(DisplayBase::blue);
    // An empty text measures 1 and not 0, so callers can't take a zero width as the sign of an
    // empty text.
    EXPECT_EQ(display->GetTextWidth(WString()), 1);
    display->UnlockDC();
    platform::gui::Bitmap pic = Picture();
    EXPECT_EQ(pic.GetPixel(20, 20), 0x0000FFu);  // right and bottom belong to the rectangle
    EXPECT_EQ(pic.GetPixel(21, 21), 0xFFFFFFu);
    EXPECT_EQ(pic.GetPixel(15, 15), 0xFFFFFFu);  // framed, not filled
}

TEST_F(DisplayBaseTest, OffscreenBufferNeedsTwoByTwoAndIsKeptWhenLargeEnough) {
    display->LockDC();
    platform::gui::DeviceContext* window_dc = display->CurrentDC();
    // One wide and 100 high, below the two by two that a buffer needs. Drawing then goes on
    // straight to the window, so callers must not assume that a buffer is active after asking for
    // one.
    Rect thin{0, 0, 1, 100};
    display->PaintOffscreen(true, &thin);
    EXPECT_FALSE(display->IsOffscreenActive());
    EXPECT_EQ(display->CurrentDC(), window_dc);
    // The closing call is made even though no buffer was started, and it has to be harmless then.
    display->PaintOffscreen(false, &thin);

    Rect area{0, 0, 200, 150};
    display->PaintOffscreen(true, &area);
    ASSERT_TRUE(display->IsOffscreenActive());
    EXPECT_NE(display->CurrentDC(), window_dc);
    display->SelectFillColor(DisplayBase::green);
    display->FillRectangle({0, 0, 199, 149});
    // The green is in the buffer so far. This copy brings it to the window, where the last check
    // finds it; ending the offscreen painting follows after it.
    display->CopyBufferToWindow();
    display->PaintOffscreen(false, &area);
    EXPECT_EQ(display->CurrentDC(), window_dc);
    Rect smaller{10, 10, 100, 100};
    // 90 by 90 fits into the 200 by 150 buffer, so that one is used again and keeps its size.
    display->PaintOffscreen(true, &smaller);
    display->PaintOffscreen(false, &smaller);
    EXPECT_EQ(display->offscreenWidth, 200);
    EXPECT_EQ(display->offscreenHeight, 150);
    // Ending with no rectangle frees the buffer, whereas ending with one keeps it for the next
    // paint.
    display->PaintOffscreen(false, nullptr);
    EXPECT_EQ(display->offscreenWidth, 0);
    display->UnlockDC();
    EXPECT_EQ(Picture().GetPixel(100, 100), 0x00FF00u);
}

TEST_F(DisplayBaseTest, ClipRectanglesAreConvertedToDeviceUnitsWhileRendering) {
    platform::gui::Bitmap page = platform::gui::Bitmap::Create(400, 300, 32);
    platform::gui::DeviceContext out = platform::gui::DeviceContext::ForBitmap(page);
    // Moves logical (0,0) to device (100,50), so that logical and device coordinates can't be
    // confused in the checks.
    out.SetViewportOrg({100, 50});
    // The context is put in place by hand, without LockDC. It belongs to this test, so the display
    // has to lose the pointer before out goes away at the end.
    display->dc = &out;
    display->mappedOutput = true;
    display->SetClipRect({0, 0, 9, 19});
    Rect box{};
    out.GetClipBox(&box);
    // The clip box is read back in logical units and excludes its right and bottom, so the
    // inclusive 9 and 19 become 10 and 20.
    EXPECT_EQ(box, (Rect{0, 0, 10, 20}));
    display->mappedOutput = false;
    display->SetClipRect({0, 0, 9, 19});  // taken as device units: logical -100, -50
    out.GetClipBox(&box);
    // Device 0 to 10 across is logical -100 to -90, and device 0 to 20 down is logical -50 to -30.
    EXPECT_EQ(box, (Rect{-100, -50, -90, -30}));
    display->dc = nullptr;
}

TEST_F(DisplayBaseTest, CursorsComeFromTheLanguageModule) {
    platform::gui::Cursor before = platform::gui::GetCursor();
    // Number 0 on a display that has set no cursor yet changes nothing, neither the number nor the
    // shape.
    display->SetCursorShape(0);
    EXPECT_EQ(display->currentCursor, 0);
    EXPECT_TRUE(platform::gui::GetCursor() == before);
    display->SetCursorShape(30021);
    EXPECT_EQ(display->currentCursor, 30021);
    EXPECT_EQ(display->previousCursor, 0);
    platform::gui::Cursor shown = platform::gui::GetCursor();
    EXPECT_FALSE(shown.IsNull());
    EXPECT_EQ(shown.SystemId(), 0);  // the module's image, not a system shape
    display->SetCursorShape(31999);  // missing: the shape stays, the number is taken
    EXPECT_TRUE(platform::gui::GetCursor() == shown);
    // The numbers move on even though no image was found, so currentCursor can differ from the
    // shape that is on the screen.
    EXPECT_EQ(display->previousCursor, 30021);
    // Takes a position in the window's own coordinates and puts the pointer there, hence the
    // conversion to screen coordinates in the check.
    display->RestoreCursor(12, 34);
    EXPECT_EQ(platform::gui::GetCursorPos(), window->ClientToScreen(platform::Point{12, 34}));
}

TEST(DisplayBaseGeometry, HitTestFirstMatchAndRectArithmetic) {
    const Rect r{100, 100, 200, 160};
    struct {
        // The margin is 4 and the first match counts. (100,100) lies on the top and left edges too
        // but is reported as corner 2, and (150,100) as the middle of the top, 13, before the
        // plain edge, 6. (205,165) is 5 away on both axes and misses.
        int x, y, code;
    } cases[] = {{90, 90, 0},    {100, 100, 2},  {200, 100, 3},  {200, 160, 4},  {100, 160, 5},
                 {150, 100, 13}, {150, 160, 14}, {100, 130, 11}, {200, 130, 12}, {120, 101, 6},
                 {120, 161, 8},  {201, 110, 7},  {99, 145, 9},   {150, 130, 1},  {205, 165, 0}};
    for (const auto& c : cases) EXPECT_EQ(DisplayBase::HitTestRectEdge(r, 4, c.x, c.y), c.code) << c.x << "," << c.y;

    // 550 wide, more than the limits can hold. The left edge takes precedence and is put at 0.
    Rect wide{-50, 5, 500, 30};
    DisplayBase::MoveRectInside(wide, {0, 0, 300, 200});
    EXPECT_EQ(wide.left, 0);
    Rect low{250, 190, 290, 230};
    DisplayBase::MoveRectInside(low, {0, 0, 300, 200});
    // The bottom was 30 too low, so the whole rectangle moves up by 30 and keeps its size.
    EXPECT_EQ(low, (Rect{250, 160, 290, 200}));
    // Halves are rounded down, also below zero: -1.5 becomes -2, where plain integer division
    // would give -1. RectCenter follows the same rule, with 2.5 becoming 2.
    EXPECT_EQ(DisplayBase::Midpoint(-3, 0), -2);
    EXPECT_EQ(DisplayBase::RectCenter({0, 0, -3, 5}), (platform::Point{-2, 2}));
    platform::Point p{-5, 500};
    DisplayBase::ClampPointToRect({0, 0, 10, 10}, p);
    // The right and bottom edges count as inside here, so 500 is brought to 10 and not to 9.
    EXPECT_EQ(p, (platform::Point{0, 10}));
}

// The ground a paint noted: a segment across bands marks the rows it passes in each, a bar its whole box; a
// place is free when neither comes within the margin. The first free candidate wins, else the first that
// meets no other box, else the first.
TEST(DisplayBaseGeometry, FreeGroundKeepsBoxesOffWhatWasDrawn) {
    const Rect plot{0, 0, 400, 200};
    FreeGround ground;
    ground.Begin(plot);
    // On this line x + y = 200. The box with rows 20 to 40 is met because the line passes there at
    // x 180 to 160, while the one at the top left is free although it lies within the segment's
    // bounding box.
    ground.Mark(0, 200, 200, 0);  // rising across the left half
    // The margin shows at this bar: a box ending at row 148, two above its top, is met, and one
    // that starts ten to the right of it is free.
    ground.MarkBox({300, 150, 320, 200});
    const struct {
        Rect box;
        bool meets;
    } cases[] = {{{0, 0, 60, 30}, false},       {{150, 20, 190, 40}, true},   {{100, 90, 110, 110}, true},
                 {{230, 0, 290, 140}, false},   {{310, 120, 330, 148}, true}, {{330, 100, 390, 140}, false},
                 {{-50, -50, -10, -10}, false}, {{0, 190, 10, 200}, true}};
    for (const auto& c : cases)
        EXPECT_EQ(ground.Meets(c.box), c.meets) << c.box.left << "," << c.box.top << "," << c.box.right;
    ground.Forget();
    EXPECT_FALSE(ground.Meets({150, 20, 190, 40}));
    // Forget drops the plot as well as the marks, so the ground must be begun again before it can
    // be relied on.
    EXPECT_FALSE(ground.Holds(plot));

    ground.Begin(plot);
    ground.MarkBox({320, 0, 400, 100});  // tall at the right
    const std::vector<Rect> places = FreeGround::CornerPlaces(plot, 60, 30, nullptr);
    ASSERT_GT(places.size(), 4u);                    // the corners, then places across the plot
    // A tenth of 400 is 40 and a tenth of 200 is 20. The right edge is therefore 400 - 40 = 360,
    // the left 360 - 60 = 300, the top 20 and the bottom 50.
    EXPECT_EQ(places[0], (Rect{300, 20, 360, 50}));  // top right, a tenth in from the edges
    auto meets = [&](const Rect& r) { return ground.Meets(r); };
    bool free = false;
    // The first place reaches from 300 to 360 and runs into the bar that starts at 320, so the
    // second one wins.
    EXPECT_EQ(FreeGround::FreePlace(places, {}, meets, &free), places[1]);  // top left
    EXPECT_TRUE(free);
    // The list holds boxes placed already. The first place meets the bar and the second is taken,
    // which leaves the third.
    EXPECT_EQ(FreeGround::FreePlace(places, {places[1]}, meets, &free), places[2]);
    // Every corner covered, the middle free: a place across the plot is found there.
    ground.MarkBox({0, 0, 130, 200});
    ground.MarkBox({270, 0, 400, 200});
    const Rect middle = FreeGround::FreePlace(places, {}, meets, &free);
    EXPECT_TRUE(free);
    // The open strip runs from 130 to 270, and the margin has to be kept on both sides of the
    // place.
    EXPECT_TRUE(middle.left >= 130 + FreeGround::kMargin && middle.right <= 270 - FreeGround::kMargin);
    // Texts noted are kept off too, and read back.
    ground.NoteText({130, 0, 270, 100});
    // Noted texts are listed apart from the marked boxes, so the three bars do not count here.
    ASSERT_EQ(ground.Texts().size(), 1u);
    Rect found{};
    ASSERT_TRUE(ground.PlaceFree(places, &found));
    // The text covers the upper half of the open strip, so the place has to lie below it.
    EXPECT_GE(found.top, 100 + FreeGround::kMargin);
    ground.MarkBox({0, 0, 400, 200});  // covered everywhere: the first that meets no box
    EXPECT_FALSE(ground.PlaceFree(places, &found));
    // Nothing is free any more. The first place meets the box in the list, itself, so the second
    // is taken, and free tells the caller that it still covers something drawn.
    EXPECT_EQ(FreeGround::FreePlace(places, {places[0]}, meets, &free), places[1]);
    EXPECT_FALSE(free);
    // With every place taken the first one is returned, so a caller gets a place even then.
    EXPECT_EQ(FreeGround::FreePlace(places, places, meets, &free), places[0]);
    ground.Begin(plot);
    // A new paint starts without the texts of the last one.
    EXPECT_TRUE(ground.Texts().empty());
}

}  // namespace
