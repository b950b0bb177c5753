/*
 * Passes a screen's events on to its gauge, graph, message line and digits, and gives graph and
 * gauge the same range, so that the gauge's scale can serve as the graph's value axis.
 */
#include "quickdeck/shell/GaugeGraphFrame.h"

#include <limits>

#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/TimeGraph.h"

GaugeGraphFrame::~GaugeGraphFrame() = default;

void GaugeGraphFrame::DrawContents() {
    gauge_->Redraw(true);
    graph_->Draw();
    message_->Draw();
    digits_->Draw();
    DrawOwnContents();
}

void GaugeGraphFrame::SetValueRange(double min, double max, double step) {
    graph_->SetRange(min, max, step);
    gauge_->SetRange(min, max, step);
}

void GaugeGraphFrame::OnRunStopped() { gauge_->SetRunning(false); }

void GaugeGraphFrame::OnDoubleClick(int x, int y, uint32_t) {
    if (graph_->GetRect().Contains({x, y})) FitValueRange();
}

// Not a number empties the bar and the digits, where 0 would pass for a real reading.
void GaugeGraphFrame::OnReadingLost() {
    const double none = std::numeric_limits<double>::quiet_NaN();
    gauge_->SetValue(none);
    digits_->SetValue(none);
}

void GaugeGraphFrame::ShowStopReason(const WString& text) { message_->SetText(text); }
