// The temperature screen's gauge: the column gauge's range, value, pens and picture drawn as a
// thermometer, a tube over a round bulb, filled with the bar colour up to the value.
#pragma once
#include "platform/geometry.h"
#include "quickdeck/shell/ScreenReadouts.h"

class ThermometerGauge : public ColumnGauge {
public:
    using ColumnGauge::ColumnGauge;

    void Redraw(bool full) override;

    // The tube (0.3 of the width, 30 pixels in, 17 short of the bottom).
    platform::Rect TubeRect() const;
    // The pixel row of value x on the tube's scale.
    int YOf(double x) const;
};
