// The temperature screen's gauge: the column gauge's range, value, pens and picture drawn as a
// thermometer, a tube over a round bulb, filled with the bar colour up to the value.
#pragma once
#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class ScreenCanvas;

class ThermometerGauge {
public:
    ThermometerGauge(ScreenCanvas* canvas, const platform::Rect& rect);

    void SetRange(double min, double max, double step);
    void SetValue(double value);
    void SetPictureHidden(bool hidden);
    void SetRunning(bool running);
    void Redraw(bool full);

    // The tube (0.3 of the width, 30 pixels in, 17 short of the bottom).
    platform::Rect TubeRect() const;
    // The pixel row of value x on the tube's scale.
    int YOf(double x) const;

    const platform::Rect& GetRect() const { return rect_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    double Step() const { return step_; }
    double Value() const { return value_; }
    bool IsPictureHidden() const { return pictureHidden_; }
    bool IsRunning() const { return running_; }

private:
    ScreenCanvas* canvas_;
    platform::Rect rect_;
    platform::gui::Bitmap overlay_;
    platform::gui::Brush barBrush_;
    platform::gui::Pen gridPen_;
    platform::gui::Pen tickPen_;
    platform::gui::Font font_;
    double min_ = 0.0;
    double max_ = 1.25;
    double step_ = 0.1;
    double value_ = 0.0;
    bool pictureHidden_ = false;
    bool running_ = false;
};
