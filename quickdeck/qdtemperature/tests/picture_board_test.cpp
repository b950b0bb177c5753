// QdTemperature's picture mode: the board's pictures fitted and centred, its floating marker drawn and
// taken off again without a trace, the buttons of the mode, and on a devicesim temperature sensor spots
// stored at the next reading and documents whose series reopen on their own pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PBitmap.h"
#include "base/TaggedFile.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/path.h"
#include "platform/text.h"
#include "qdtemperature/PictureBoard.h"
#include "qdtemperature/QdTemperatureFrame.h"
#include "qdtemperature/ThermometerGauge.h"
#include "quickdeck/QuickdeckSession.h"
#include "quickdeck/shell/ScreenButton.h"
#include "devicesim_screen_fixture.h"
#include "shell_test_support.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace platform::gui;
namespace fs = std::filesystem;

constexpr COLORREF kMarkerRed = RGB(250, 0, 0);

// A bitmap file of w × h: its left half red, its right half blue.
fs::path WriteHalves(const testsupport::TempFolder& dir, const char* name, int w, int h) {
    Bitmap b = Bitmap::Create(w, h, 32);
    DeviceContext dc = DeviceContext::ForBitmap(b);
    dc.FillRect({0, 0, w / 2, h}, Brush::CreateSolid(RGB(255, 0, 0)));
    dc.FillRect({w / 2, 0, w, h}, Brush::CreateSolid(RGB(0, 0, 255)));
    const fs::path path = dir / name;
    EXPECT_TRUE(b.WriteBmpFile(path.string(), 24));
    return path;
}

WString PathText(const fs::path& p) { return WString(platform::FromHostPath(p)); }

// The back buffer's pixels of a rectangle in window coordinates.
std::vector<COLORREF> Pixels(QdTemperatureFrame* frame, const platform::Rect& r) {
    std::vector<COLORREF> px;
    const Bitmap& b = frame->BackBuffer();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) px.push_back(b.GetPixel(x - frame->Area().left, y - frame->Area().top));
    return px;
}

COLORREF At(QdTemperatureFrame* frame, int x, int y) {
    return frame->BackBuffer().GetPixel(x - frame->Area().left, y - frame->Area().top);
}

class PictureModeScreen : public qdshelltest::ScreenInProcess<QdTemperatureFrame> {
protected:
    testsupport::TempFolder dir{"qdpicture"};
};

TEST_F(PictureModeScreen, ChosenBitmapsAreFittedIntoTheBoardKeepingTheirShape) {
    PictureBoard& board = frame->Board();
    const platform::Rect r = board.GetRect();
    ASSERT_EQ(r.Width(), 662);
    ASSERT_EQ(r.Height(), 394);
    ASSERT_NE(board.Library().Current(), nullptr);  // the default picture
    EXPECT_EQ(board.Library().Current()->GetSize(), (platform::Size{640, 360}));
    struct Row {
        int w, h;
        platform::Size fitted;
    };
    const Row rows[] = {{1000, 500, {662, 331}}, {500, 1000, {197, 394}}, {662, 394, {662, 394}}, {40, 20, {662, 331}}};
    for (const Row& row : rows) {
        const std::string name = std::to_string(row.w) + "x" + std::to_string(row.h) + ".bmp";
        ASSERT_TRUE(board.LoadPictureFile(PathText(WriteHalves(dir, name.c_str(), row.w, row.h)))) << name;
        EXPECT_EQ(board.Library().Current()->GetSize(), row.fitted) << name;
    }
    // The last one (drawn 662 × 331) lies centred: red on the left, blue on the right, the screen above it.
    ASSERT_TRUE(board.LoadPictureFile(PathText(WriteHalves(dir, "wide.bmp", 1000, 500))));
    board.Draw();
    const platform::Rect pic = board.PictureRect();
    EXPECT_EQ(pic, (platform::Rect{r.left, r.top + 31, r.right, r.top + 31 + 331}));
    EXPECT_EQ(At(frame, pic.left + 5, pic.top + 5), RGB(255, 0, 0));
    EXPECT_EQ(At(frame, pic.right - 5, pic.bottom - 5), RGB(0, 0, 255));
    EXPECT_NE(At(frame, pic.left + 5, pic.top - 5), RGB(255, 0, 0));

    // Files that are not bitmaps, and a sliver that fits as no pixels, leave the picture as it was.
    const PBitmap* kept = board.Library().Current();
    EXPECT_FALSE(board.LoadPictureFile(PathText(dir.Put("text.bmp", "not a picture"))));
    EXPECT_FALSE(board.LoadPictureFile(PathText(dir / "missing.bmp")));
    EXPECT_FALSE(board.LoadPictureFile(PathText(WriteHalves(dir, "sliver.bmp", 2, 2000))));
    EXPECT_EQ(board.Library().Current(), kept);
}

TEST_F(PictureModeScreen, TheFloatingMarkerFollowsTheMouseAndLeavesNoTrace) {
    frame->DoAction(QdTemperatureFrame::kPictureMode);
    PictureBoard& board = frame->Board();
    board.Draw();
    const platform::Rect r = board.GetRect();
    const std::vector<COLORREF> clean = Pixels(frame, r);
    // Left of the board (the thermometer) and below it (the digits) as they were.
    const platform::Rect left{r.left - 20, r.top, r.left, r.bottom};
    const platform::Rect below{r.left, r.bottom, r.left + 150, r.bottom + 50};
    const std::vector<COLORREF> leftBefore = Pixels(frame, left), belowBefore = Pixels(frame, below);

    // Not armed: the mouse over the board shows nothing.
    board.BeginHover();
    board.MoveMarker(r.left + 100, r.top + 100);
    EXPECT_EQ(Pixels(frame, r), clean);

    board.SetUnits(WString(u"°C"));
    board.Arm(true);
    board.BeginHover();
    EXPECT_FALSE(board.OnValue(21.5));  // no marker yet: only the reading is kept
    const int x = r.left + 100, y = r.top + 100;
    board.MoveMarker(x, y);
    EXPECT_EQ(board.FloatingSpot(), (platform::Point{x, y}));
    for (int d : {-5, 5}) {
        EXPECT_EQ(At(frame, x, y + d), kMarkerRed) << d;
        EXPECT_EQ(At(frame, x + d, y), kMarkerRed) << d;
    }
    EXPECT_NE(At(frame, x, y - 9), kMarkerRed);
    EXPECT_NE(At(frame, x - 9, y), kMarkerRed);
    bool text = false;  // "21.5 °C" in black from (x + 8, y - 5)
    for (int tx = x + 8; tx < x + 60; ++tx)
        for (int ty = y - 5; ty < y + 12; ++ty) text = text || At(frame, tx, ty) == RGB(0, 0, 0);
    EXPECT_TRUE(text);

    // Along the edges: nothing of it reaches the widgets around the board.
    for (const platform::Point p :
         {platform::Point{r.left + 2, r.bottom - 2}, platform::Point{r.left + 3, r.top + 4}, platform::Point{x, y}}) {
        board.MoveMarker(p.x, p.y);
        board.OnValue(1234.5);
        EXPECT_EQ(Pixels(frame, left), leftBefore);
        EXPECT_EQ(Pixels(frame, below), belowBefore);
    }
    board.EndHover();
    EXPECT_EQ(Pixels(frame, r), clean);
    EXPECT_EQ(board.FloatingSpot(), (platform::Point{0, 0}));
}

TEST_F(PictureModeScreen, TheModeButtonsAndTheScreenWithSpots) {
    ScreenButton* mode = frame->ActionButton(QdTemperatureFrame::kPictureMode);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->latching && !mode->latched);
    // Outside the picture mode, choosing a picture and undoing a spot only beep.
    qd.dialogs.files.push_back(WriteHalves(dir, "early.bmp", 100, 50).u16string());
    frame->DoAction(QdTemperatureFrame::kChoosePicture);
    frame->DoAction(QdTemperatureFrame::kUndoSpot);
    EXPECT_EQ(qd.dialogs.files.size(), 1u);
    EXPECT_EQ(frame->Board().Library().Current()->GetSize(), (platform::Size{640, 360}));

    frame->DoAction(QdTemperatureFrame::kPictureMode);
    EXPECT_TRUE(mode->latched);
    EXPECT_EQ(frame->Session().SeriesMode(), 1);
    EXPECT_EQ(frame->Board().Units(), WString(u"°C"));
    EXPECT_EQ(frame->Board().Decimals(), 1);
    frame->DoAction(QdTemperatureFrame::kChoosePicture);  // idle in the mode: the chosen file is the picture
    EXPECT_TRUE(qd.dialogs.files.empty());
    EXPECT_EQ(frame->Board().Library().Current()->GetSize(), (platform::Size{662, 331}));
    frame->DoAction(QdTemperatureFrame::kPictureMode);
    EXPECT_FALSE(mode->latched);
    EXPECT_EQ(frame->Session().SeriesMode(), 0);
    frame->DoAction(QdTemperatureFrame::kPictureMode);

    // The default picture with a series of two spots and the floating marker, as the screen shows it.
    PictureBoard& board = frame->Board();
    TaggedFile none;
    ASSERT_EQ(none.Create(0, false), 0);
    ASSERT_EQ(board.LoadPictures(none), 0);  // no pictures stored: the default picture again
    KeyedSeries series;
    series.name = WString(u"Run 1");
    series.points = {{150, 120, 21.4}, {420, 300, 48.9}};
    board.SetSeries(&series);
    board.Arm(true);
    board.BeginHover();
    board.OnValue(19.0);
    board.MoveMarker(board.GetRect().left + 520, board.GetRect().top + 60);
    frame->Invalidate(false);
    frame->Update();
    board.MoveMarker(board.GetRect().left + 520, board.GetRect().top + 60);
    EXPECT_TRUE(
        qdshelltest::AreaMatchesGolden(*frame, "quickdeck/qdtemperature/tests/goldens/temperature_pictures.png"));
    board.SetSeries(nullptr);
}

using PictureModeOnDevices = qdshelltest::ScreenOnDevices<QdTemperatureFrame>;

// A run of the picture mode: the floating marker with the reading of each manual tick, a click stored
// at the next one (a second click meanwhile is ignored), button 11 taking the spot off again.
TEST_F(PictureModeOnDevices, ARunArmsTheBoardAndAClickStoresASpotAtTheNextReading) {
    ASSERT_NO_FATAL_FAILURE(ShowTheSensor());
    frame->DoAction(QdTemperatureFrame::kPictureMode);
    frame->DoAction(QuickdeckFrame::kStartStop);
    ASSERT_TRUE(frame->Session().IsRunning());
    PictureBoard& board = frame->Board();
    EXPECT_EQ(board.GetState(), PictureBoard::kArmed);
    ASSERT_NE(board.Series(), nullptr);
    EXPECT_EQ(board.Series(), frame->Session().CurrentKeyedSeries());
    frame->DoAction(QdTemperatureFrame::kPictureMode);  // not during a run
    EXPECT_EQ(frame->Session().SeriesMode(), 1);

    const platform::Rect r = board.GetRect();
    const platform::Point p{r.left + 200, r.top + 150};
    frame->OnMouseMove(p.x, p.y);
    ASSERT_TRUE(frame->IsTracking());
    EXPECT_TRUE(board.IsHovering());
    frame->OnMouseMove(p.x, p.y);
    EXPECT_EQ(board.FloatingSpot(), p);
    Control("step 500");
    clock.Advance(500);
    frame->OnTimer();  // a manual tick: the reading reaches the thermometer, digits and marker
    EXPECT_NE(frame->Thermometer().Value(), 0.0);
    EXPECT_EQ(board.LastValue(), frame->Thermometer().Value());
    EXPECT_EQ(At(frame, p.x, p.y + 5), kMarkerRed);

    const platform::Point q{r.left + 300, r.top + 250};
    frame->OnMouseDown(q.x, q.y, 0);
    frame->OnMouseDown(q.x + 40, q.y + 40, 0);  // the first click still waits: ignored
    EXPECT_EQ(board.GetState(), PictureBoard::kWaiting);
    EXPECT_EQ(board.PendingSpot(), q);
    Tick();  // within 500 ms of the last reading: nothing yet
    EXPECT_TRUE(board.Series()->points.empty());
    Control("step 500");
    clock.Advance(500);
    frame->OnTimer();
    EXPECT_EQ(board.GetState(), PictureBoard::kArmed);
    const SensorRecord* record = frame->Session().FindRecord(136);
    ASSERT_NE(record, nullptr);
    for (const auto& m : record->measurements) {
        ASSERT_EQ(m->currentSeries->points.size(), 1u);
        EXPECT_EQ(m->currentSeries->points[0].firstKey, 300);
        EXPECT_EQ(m->currentSeries->points[0].secondKey, 250);
    }
    EXPECT_EQ(board.Series()->points[0].value, board.LastValue());
    EXPECT_EQ(At(frame, q.x, q.y + 5), kMarkerRed);

    frame->DoAction(QdTemperatureFrame::kUndoSpot);
    for (const auto& m : record->measurements) EXPECT_TRUE(m->currentSeries->points.empty());
    frame->Update();
    EXPECT_NE(At(frame, q.x, q.y + 5), kMarkerRed);

    // The interface gone: the click's reading fails, so no spot is stored and none is shown.
    Control("unplug 0");
    const platform::Point lost{r.left + 400, r.top + 100};
    frame->OnMouseDown(lost.x, lost.y, 0);
    clock.Advance(500);
    frame->OnTimer();
    EXPECT_EQ(board.GetState(), PictureBoard::kArmed);
    EXPECT_TRUE(board.Series()->points.empty());
    EXPECT_NE(At(frame, lost.x, lost.y + 5), kMarkerRed);

    frame->DoAction(QuickdeckFrame::kStartStop);
    EXPECT_EQ(board.GetState(), PictureBoard::kIdle);
    frame->DoAction(QdTemperatureFrame::kUndoSpot);  // no run: nothing to take off
}

// Two series, the second on a chosen picture, saved and opened again: each comes back on its own.
TEST_F(PictureModeOnDevices, ADocumentReopensEachSeriesOnItsOwnPicture) {
    ASSERT_NO_FATAL_FAILURE(ShowTheSensor());
    testsupport::TempFolder files("qdpicdoc");
    frame->DoAction(QdTemperatureFrame::kPictureMode);
    frame->DoAction(QuickdeckFrame::kStartStop);
    frame->DoAction(QuickdeckFrame::kStartStop);
    dialogs.files.push_back(WriteHalves(files, "chosen.bmp", 1000, 500).u16string());
    frame->DoAction(QdTemperatureFrame::kChoosePicture);
    EXPECT_EQ(frame->Board().Series(), nullptr);
    frame->DoAction(QuickdeckFrame::kStartStop);
    ASSERT_TRUE(frame->Session().IsRunning());
    EXPECT_EQ(frame->Board().Series()->name, WString(u"Run 2"));
    frame->DoAction(QuickdeckFrame::kStartStop);
    const fs::path doc = files / "two pictures.qd";
    ASSERT_TRUE(frame->SaveDocument(PathText(doc)));

    ASSERT_TRUE(frame->OpenDocument(PathText(doc)));
    PictureBoard& board = frame->Board();
    ASSERT_EQ(board.Library().Entries().size(), 2u);
    const std::pair<const char16_t*, platform::Size> shown[] = {
        {u"Run 1", {640, 360}}, {u"Run 2", {662, 331}}, {u"Run 1", {640, 360}}};
    for (const auto& [name, size] : shown) {
        ASSERT_NE(board.Series(), nullptr);
        EXPECT_EQ(board.Series()->name, WString(name));
        EXPECT_EQ(board.Library().Current()->GetSize(), size) << platform::Utf16ToUtf8(name);
        if (size.cx == 662) {  // the chosen picture came back whole
            const platform::Rect pic = board.PictureRect();
            EXPECT_EQ(At(frame, pic.left + 5, pic.top + 5), RGB(255, 0, 0));
            EXPECT_EQ(At(frame, pic.right - 5, pic.bottom - 5), RGB(0, 0, 255));
        }
        frame->DoAction(QuickdeckFrame::kNextRun);
    }
}

}  // namespace
