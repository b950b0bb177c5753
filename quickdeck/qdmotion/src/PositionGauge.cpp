/*
 * Draws the sensor, the scaled column and the object at the measured distance into the canvas area
 * of the widget. Each setter stores its value and redraws in full, so while a run is active each
 * new value also moves the waves on by one. Draw paints the fixed parts and records objectArea_,
 * which Redraw then uses to place the object and the wave, so a full redraw has to come before a
 * partial one.
 */
#include "qdmotion/PositionGauge.h"

#include <cmath>

#include "QdMotionTexts.h"
#include "app/PBitmap.h"
#include "base/WString.h"
#include "platform/gui/dc.h"
#include "quickdeck/shell/ScreenCanvas.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/ScreenResources.h"

using namespace platform::gui;
namespace mt = qdmotion_texts;

namespace {

// A scale of more marks than this is a range no screen sets.
constexpr int kMaxMarks = 10000;

}  // namespace

PositionGauge::PositionGauge(ScreenCanvas* canvas, const platform::Rect& rect)
    : canvas_(canvas),
      rect_(rect),
      sensorPicture_(LoadScreenPicture(kSensorPicture)),
      noSensorPicture_(LoadScreenPicture(kNoSensorPicture)),
      objectPicture_(LoadScreenPicture(kObjectPicture)),
      columnBrush_(Brush::CreateSolid(RGB(156, 117, 78))),
      gridPen_(Pen::Create(PS_SOLID, 1, RGB(214, 214, 214))),
      tickPen_(Pen::Create(PS_SOLID, 3, RGB(0, 0, 0))),
      wavePen_(Pen::Create(PS_SOLID, 2, RGB(0, 0, 0))),
      font_(CreateScreenFont(nullptr, 100, mt::kTextFaceWidgets)),
      zeroY_((rect.top + rect.bottom) / 2) {}

void PositionGauge::SetRange(double min, double max, double step) {
    min_ = min;
    max_ = max;
    step_ = step;
    Redraw(true);
}

void PositionGauge::SetValue(double value) {
    value_ = value;
    Redraw(true);
}

void PositionGauge::SetSensorPresent(bool present) {
    sensorPresent_ = present;
    Redraw(true);
}

void PositionGauge::SetRunning(bool running) {
    running_ = running;
    // The redraw below already draws the first wave when a run starts, so waveStep_ is 1
    // afterwards.
    waveStep_ = 0;
    Redraw(true);
}

platform::Rect PositionGauge::ColumnRect() const {
    // Without a sensor picture its width counts as 0. A widget 105 wide gets a column of int(31.5)
    // = 31.
    const int left = rect_.left + (sensorPicture_ ? sensorPicture_.Width() : 0) + 4;
    return {left, rect_.top, left + int((rect_.right - rect_.left) * 0.3), zeroY_};
}

WString PositionGauge::ScaleLabel(double distance) {
    WString label;
    label.Format(distance == 0 ? u"%4.0f" : u"%4.1f", distance);
    label.TrimLeft();
    return label;
}

// Rows per metre, negative because rows grow downwards. With 358 rows above the zero line and a
// range of 0 to 2.05 m it is about -174.6, which puts 1 m 174 rows above the line. Equal limits
// give an infinity or NaN, which the callers check for.
double PositionGauge::YScale() const { return double(rect_.top - zeroY_) / (max_ - min_); }

int PositionGauge::YOf(double distance) const {
    const double scale = YScale();
    if (!std::isfinite(scale) || !std::isfinite(distance)) return zeroY_;
    // Clamped before the conversion, since a double too large for an int has no defined result.
    // The distance is not reduced by min_, so 0 stays on the zero line whatever the range.
    return int(std::fmax(-1e6, std::fmin(1e6, distance * scale))) + zeroY_;
}

void PositionGauge::Draw(DeviceContext* dc) {
    const Font oldFont = dc->SelectFont(font_);
    const Pen oldPen = dc->CurrentPen();
    const Brush oldBrush = dc->CurrentBrush();
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
    TextMetrics tm;
    dc->GetTextMetrics(&tm);

    if (sensorPicture_) DrawBitmap(dc, &sensorPicture_, rect_.left, zeroY_, 0, 0, false, false);
    const platform::Rect column = ColumnRect();
    const double scale = YScale();
    // The mark loops stop when a row passes the column's top, which needs a scale that rises and a
    // positive step.
    const bool scaled = std::isfinite(scale) && scale < 0 && step_ > 0;

    // Grid lines come first, across the whole widget, so that the column covers them and the ticks
    // lie on top of both.
    if (scaled) {
        dc->SelectPen(gridPen_);
        for (int k = 1; k < kMaxMarks; ++k) {
            const int y = YOf(min_ + k * step_);
            if (y < column.top) break;
            dc->MoveTo(rect_.left, y);
            dc->LineTo(rect_.right, y);
        }
    }
    dc->SelectPen(Pen::Stock(BLACK_PEN));
    dc->SelectBrush(columnBrush_);
    dc->Rectangle(column.left, column.top, column.right, column.bottom);

    if (scaled) {
        dc->SelectPen(tickPen_);
        for (int k = 0; k < kMaxMarks; ++k) {
            const double d = min_ + k * step_;
            const int y = YOf(d);
            if (y < column.top) break;
            // Distance 0 gets a label but no tick, as the column's foot already marks it.
            if (d != 0) {
                dc->MoveTo((column.left + column.right) / 2, y);
                dc->LineTo(column.right - 3, y);
            }
            const WString label = ScaleLabel(d);
            const int width = dc->GetTextExtent(label.View()).cx;
            // Centres the label between the column and the widget's right edge, and on its mark's
            // row.
            ScreenCanvas::DrawTextAt(dc, (rect_.right + column.right - width) / 2, y - tm.height / 2, label.View());
        }
    }
    // A distance beyond the scale: the mark at the column's top, or at its foot on the zero line.
    if (sensorPresent_) ColumnGauge::DrawOffScaleMark(dc, column, ColumnGauge::OffScaleOf(value_, min_, max_));
    if (!sensorPresent_ && noSensorPicture_)
        DrawBitmap(dc, &noSensorPicture_, rect_.left + 15, zeroY_ - 13, 0, 0, true, false);

    objectArea_ = {rect_.left, column.top, rect_.left + (sensorPicture_ ? sensorPicture_.Width() : 0), zeroY_};
    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
    dc->SelectFont(oldFont);
}

void PositionGauge::Redraw(bool full) {
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    if (full) Draw(dc);
    const Pen oldPen = dc->CurrentPen();
    const Brush oldBrush = dc->CurrentBrush();
    if (sensorPresent_ && objectPicture_) {
        const int h = objectPicture_.Height();
        const int x = (objectArea_.left + objectArea_.right - objectPicture_.Width()) / 2;
        // The middle of the picture lies on the distance's row: a height of 40 puts its top 20
        // rows above it.
        DrawBitmap(dc, &objectPicture_, x, YOf(value_) + h / 2 - h, 0, 0, true, false);
    }
    if (running_) {
        // One wave of ten, each higher and wider than the one before.
        const int c = (objectArea_.left + objectArea_.right) / 2, w = waveStep_, b = zeroY_ - 5 * w;
        dc->SelectPen(wavePen_);
        // The circle keeps its size, and the arc runs counterclockwise over its top between two
        // points that move apart. Wave 0 reaches 3 to each side at the zero line; wave 9 aims at
        // 21 to each side, 45 rows higher.
        dc->Arc(c - 20, b - 3, c + 20, b + 37, c + 2 * w + 3, b - 3, c - 2 * w - 3, b - 3);
        waveStep_ = (w + 1) % kWaves;
    }
    dc->SelectPen(oldPen);
    dc->SelectBrush(oldBrush);
    canvas_->EndDraw(rect_);
}
