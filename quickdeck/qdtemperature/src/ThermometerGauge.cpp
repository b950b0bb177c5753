/*
 * Draws a thermometer: grid lines, a framed tube with a bulb, the coloured column and the labelled
 * ticks. TubeRect and YOf fix the geometry, and Redraw paints in layers from back to front, so the
 * order of its steps matters.
 */
#include "qdtemperature/ThermometerGauge.h"

#include <algorithm>
#include <cmath>

#include "app/PBitmap.h"
#include "base/WString.h"
#include "platform/gui/dc.h"
#include "quickdeck/shell/ScreenCanvas.h"

using namespace platform::gui;

// A gauge 105 wide has a tube of 31, starting 30 from the left. The 17 rows below it leave room
// for the bulb.
platform::Rect ThermometerGauge::TubeRect() const {
    const int w = int((rect_.right - rect_.left) * 0.3);
    return {rect_.left + 30, rect_.top, rect_.left + 30 + w, rect_.bottom - 17};
}

// The scale is negative because rows grow downwards. With top 97, bottom 491 and a range of -10 to
// 110 it is about -3.14 rows a degree, so 50 lands on 97 + 345 - 157 = 285, and 110 on the top
// row.
int ThermometerGauge::YOf(double x) const {
    const double scale = double(rect_.top - (rect_.bottom - 17)) / (max_ - min_);
    return rect_.top - int(scale * max_) + int(x * scale);
}

void ThermometerGauge::Redraw(bool full) {
    DeviceContext* dc = canvas_ ? canvas_->BeginDraw(rect_) : nullptr;
    if (!dc) return;
    const double scale = double(rect_.top - (rect_.bottom - 17)) / (max_ - min_);
    // An empty or reversed range, or a step that is not positive, would spoil the divisions below,
    // so then nothing is painted, but EndDraw still runs.
    if (full && std::isfinite(scale) && scale < 0 && step_ > 0) {
        const Font oldFont = dc->SelectFont(font_);
        dc->SetTextColor(RGB(0, 0, 0));
        dc->SetBkMode(TRANSPARENT);
        const Pen oldPen = dc->SelectPen(gridPen_);
        const Brush oldBrush = dc->CurrentBrush();
        const platform::Rect tube = TubeRect();
        const int floorY = rect_.bottom - 17;
        // Every grid value from the step below the minimum up, while its row lies inside the tube.
        auto eachRow = [&](auto&& draw) {
            const double first = std::floor(min_ / step_) * step_;
            // Multiplying by k keeps rounding errors from adding up over the rows, and the limit
            // ends the loop if a tiny step never reaches the top.
            for (int k = 0; k < 100000; ++k) {
                const double x = first + k * step_;
                const int y = YOf(x);
                if (y >= floorY) continue;
                if (y <= rect_.top) break;
                draw(x, y);
            }
        };
        eachRow([&](double, int y) {
            dc->MoveTo(rect_.left, y);
            dc->LineTo(rect_.right, y);
        });
        dc->SelectPen(Pen::Stock(BLACK_PEN));
        dc->FrameRect(tube, Brush::Stock(BLACK_BRUSH));

        // The bulb, white inside, then filled with the bar colour below the value.
        const int w = tube.right - tube.left;
        const platform::Rect bulb{tube.left - 6, tube.bottom - 28, tube.right + 6, tube.bottom - 28 + w + 12};
        dc->SelectBrush(Brush::Stock(WHITE_BRUSH));
        dc->Ellipse(bulb.left, bulb.top, bulb.right, bulb.bottom);
        // Without a finite value the level is the tube's bottom: the tube stays empty and only the
        // bulb's part below it is coloured.
        const int valueY = std::isfinite(value_) ? YOf(std::clamp(value_, -1e9, 1e9)) : tube.bottom;
        const platform::Rect below{bulb.left, std::max(tube.bottom - 20, valueY), bulb.right, bulb.bottom};
        // Saving and restoring confines the clip to the bulb's filling.
        dc->SaveDC();
        dc->IntersectClipRect(below);
        dc->SelectPen(Pen::Stock(NULL_PEN));
        dc->SelectBrush(barBrush_);
        dc->Ellipse(bulb.left, bulb.top, bulb.right, bulb.bottom);
        dc->RestoreDC(-1);
        // Wipes the bulb's outline between the tube walls so that column and bulb join. It must
        // come before the column, whose rows it would erase.
        dc->FillRect({tube.left + 1, tube.bottom - 29, tube.right - 1, tube.bottom - 21}, Brush::Stock(WHITE_BRUSH));

        const int top = std::max(valueY, tube.top + 1);
        if (top < tube.bottom - 20) dc->FillRect({tube.left + 1, top, tube.right - 1, tube.bottom - 20}, barBrush_);

        const int decimals = ColumnGauge::LabelDecimals(step_);
        dc->SelectPen(tickPen_);
        // Ticks and labels come after the column, so that it does not cover them.
        eachRow([&](double x, int y) {
            dc->MoveTo((tube.left + tube.right) / 2, y);
            dc->LineTo(tube.right - 3, y);
            const WString label(x, decimals, false);
            const platform::Size size = dc->GetTextExtent(label.View());
            ScreenCanvas::DrawTextAt(dc, (tube.right + rect_.right - size.cx) / 2, y - size.cy / 2, label.View());
        });
        // Beyond the scale: the mark at the tube's top, or at its foot above the bulb.
        DrawOffScaleMark(dc, {tube.left, tube.top, tube.right, tube.bottom - 20});
        if (!pictureHidden_ && overlay_)
            DrawBitmap(dc, &overlay_, rect_.left + 20, (rect_.top + rect_.bottom) / 2, 0, 0, true, false);
        dc->SelectPen(oldPen);
        dc->SelectBrush(oldBrush);
        dc->SelectFont(oldFont);
    }
    canvas_->EndDraw(rect_);
}
