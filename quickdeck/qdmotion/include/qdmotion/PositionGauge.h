// The motion screen's gauge: a picture of the sensor at the zero line, a column scaled in metres above
// it, and a picture of the object hovering at the measured distance; while a run is active each redraw
// adds the next of ten waves rising from the sensor. Without a sensor, the no-sensor picture.
#pragma once
#include "base/WString.h"
#include "platform/geometry.h"
#include "platform/gui/gdi.h"

class ScreenCanvas;
namespace platform::gui {
class DeviceContext;
}

class PositionGauge {
public:
    static constexpr unsigned kSensorPicture = 28931;
    static constexpr unsigned kNoSensorPicture = 28911;
    static constexpr unsigned kObjectPicture = 28930;
    static constexpr int kWaves = 10;

    PositionGauge(ScreenCanvas* canvas, const platform::Rect& rect);

    void SetRange(double min, double max, double step);
    void SetValue(double value);
    void SetSensorPresent(bool present);
    // Waves from the first again.
    void SetRunning(bool running);
    // The row of distance 0 (the screen's).
    void SetZeroY(int y) { zeroY_ = y; }
    void Redraw(bool full);

    const platform::Rect& GetRect() const { return rect_; }
    // The column, from the widget's top down to the zero line.
    platform::Rect ColumnRect() const;
    // Where the object picture was last placed (left and right of the sensor picture, column top, zero line).
    const platform::Rect& ObjectArea() const { return objectArea_; }
    int YOf(double distance) const;
    // A mark's label: one decimal, none for 0, no leading blanks.
    static WString ScaleLabel(double distance);
    int ZeroY() const { return zeroY_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    double Step() const { return step_; }
    double Value() const { return value_; }
    bool IsSensorPresent() const { return sensorPresent_; }
    bool IsRunning() const { return running_; }
    int WaveStep() const { return waveStep_; }

private:
    void Draw(platform::gui::DeviceContext* dc);
    double YScale() const;

    ScreenCanvas* canvas_;
    platform::Rect rect_;
    platform::gui::Bitmap sensorPicture_;
    platform::gui::Bitmap noSensorPicture_;
    platform::gui::Bitmap objectPicture_;
    platform::gui::Brush columnBrush_;
    platform::gui::Pen gridPen_;
    platform::gui::Pen tickPen_;
    platform::gui::Pen wavePen_;
    platform::gui::Font font_;
    int zeroY_;
    double min_ = 0.0;
    double max_ = 1.25;
    double step_ = 0.1;
    double value_ = 0.0;
    bool sensorPresent_ = false;
    bool running_ = false;
    platform::Rect objectArea_{};
    int waveStep_ = 0;
};
