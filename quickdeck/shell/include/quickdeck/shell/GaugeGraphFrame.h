// A full-screen program's screen built around one measurement: a column gauge beside the time graph of
// the run, large digits below them and a one-line message above. The gauge and the graph share the
// value range; a double click on the graph fits it to the run. Each screen places the widgets and adds
// its own.
#pragma once
#include <memory>

#include "quickdeck/shell/QuickdeckFrame.h"

class ColumnGauge;
class DigitsReadout;
class MessageLabel;
class TimeGraph;

class GaugeGraphFrame : public QuickdeckFrame {
public:
    ~GaugeGraphFrame() override;

    // Gauge, graph, message and digits, then the screen's own widgets.
    void DrawContents() override;
    void SetValueRange(double min, double max, double step) override;
    void OnRunStopped() override;
    void OnDoubleClick(int x, int y, uint32_t flags) override;
    // The gauge and the digits empty.
    void OnReadingLost() override;
    void ShowStopReason(const WString& text) override;

    TimeGraph& Graph() { return *graph_; }
    ColumnGauge& Gauge() { return *gauge_; }
    MessageLabel& Message() { return *message_; }
    DigitsReadout& Digits() { return *digits_; }

protected:
    using QuickdeckFrame::QuickdeckFrame;
    // The screen's widgets beside the four.
    virtual void DrawOwnContents() {}

    std::unique_ptr<TimeGraph> graph_;
    std::unique_ptr<ColumnGauge> gauge_;
    std::unique_ptr<MessageLabel> message_;
    std::unique_ptr<DigitsReadout> digits_;
};
