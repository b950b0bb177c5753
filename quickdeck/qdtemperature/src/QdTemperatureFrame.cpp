#include "qdtemperature/QdTemperatureFrame.h"

#include "QdTemperatureTexts.h"
#include "datamodel/store/Records.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/loop.h"
#include "platform/gui/window.h"
#include "qdtemperature/ThermometerGauge.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenResources.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/TimeGraph.h"

using namespace platform::gui;
namespace tt = qdtemperature_texts;

namespace {

// Live readings reach the gauge and digits at most this often.
constexpr uint32_t kLiveGapMs = 500;

struct TemperatureButton {
    int action;
    platform::Rect rect;  // relative to the area
    unsigned label;
    bool latching, latched;
};

// In the order they take the frame's free button slots.
constexpr TemperatureButton kTemperatureButtons[] = {
    {QdTemperatureFrame::kPictureMode, {638, 505, 693, 600}, tt::kTextButtonPictureMode, true, false},
    {QdTemperatureFrame::kChoosePicture, {700, 500, 800, 550}, tt::kTextButtonChoosePicture, false, false},
    {QdTemperatureFrame::kUndoSpot, {700, 550, 800, 600}, tt::kTextButtonUndoSpot, false, false},
    {QdTemperatureFrame::kCelsius, {500, 502, 620, 552}, tt::kTextButtonCelsius, true, true},
    {QdTemperatureFrame::kFahrenheit, {500, 550, 620, 600}, tt::kTextButtonFahrenheit, true, false},
};

}  // namespace

QdTemperatureFrame::QdTemperatureFrame()
    : QuickdeckFrame(kProgramKind, kBackgroundPicture, kAppNumber, tt::kTextTemperatureTitle, kSensorFilter) {
    ScreenCanvas* canvas = &Canvas();
    message_ = std::make_unique<MessageLabel>(canvas, InArea({150, 60, 651, 80}), MessageLabel::kLeft);
    thermometer_ = std::make_unique<ThermometerGauge>(canvas, InArea({20, 97, 125, 491}));
    graph_ = std::make_unique<TimeGraph>(canvas, InArea({126, 97, 788, 491}));
    graph_->SetTitle(ScreenText(tt::kTextTemperatureGraphTitle));
    graph_->SetUnits(ScreenText(tt::kTextCelsius));
    digits_ = std::make_unique<DigitsReadout>(canvas, InArea({16, 520, 271, 580}));
    digits_->SetUnits(ScreenText(tt::kTextCelsius));
    digits_->SetDecimals(1);
    for (const TemperatureButton& b : kTemperatureButtons) {
        const int slot = AddButton(b.action, b.rect, b.label);
        if (ScreenButton* button = Button(slot)) {
            button->latching = b.latching;
            button->latched = b.latched;
        }
    }
    SetRoundedValueRange(-10.0, 110.0);
}

QdTemperatureFrame::~QdTemperatureFrame() = default;

ScreenButton* QdTemperatureFrame::ActionButton(int action) const {
    for (int i = 0; i < kMaxButtons; ++i)
        if (ScreenButton* b = Button(i); b && b->Action() == action) return b;
    return nullptr;
}

void QdTemperatureFrame::OnSensorStatus(int status) {
    if (status == 0 || status == 1) {
        thermometer_->SetPictureHidden(true);
        message_->SetText(WString());
        if (status == 1) {
            const ScreenButton* celsius = ActionButton(kCelsius);
            Session().SelectMeasurement(celsius && celsius->latched ? 0 : 1);
            UpdateUnitsAndRange();
        }
        return;
    }
    thermometer_->SetPictureHidden(false);
    WString text;
    switch (status) {
        case -5: text = ScreenText(tt::kTextNotATemperatureSensor); break;
        case -4: text = ScreenText(tt::kTextNoSensor); break;
        case -3: text = ScreenText(tt::kTextSensorUnreadable); break;
        case -2: text = ScreenText(tt::kTextInterfaceSilent); break;
        case -1: text = ScreenText(tt::kTextNoInterface); break;
        default: text.FormatId(tt::kTextSensorStatus, status); break;
    }
    message_->SetText(text);
}

void QdTemperatureFrame::UpdateUnitsAndRange() {
    QuickdeckSession& s = Session();
    WString units;
    int decimals = 1;
    double min = 0, max = 0;
    if (s.CurrentMeasurementId() == -1) {
        const ScreenButton* celsius = ActionButton(kCelsius);
        const bool c = celsius && celsius->latched;
        units = ScreenText(c ? tt::kTextCelsius : tt::kTextFahrenheit);
        min = c ? -10.0 : 0.0;
        max = c ? 110.0 : 212.0;
    } else {
        units = s.MeasurementUnits();
        decimals = s.DecimalPlaces();
        min = s.TypicalMinimum();
        max = s.TypicalMaximum();
    }
    if (s.SeriesMode() == 0) {
        graph_->SetRun(nullptr);
        graph_->SetUnits(units);
        graph_->valueDecimals = decimals;
        graph_->Draw();
    }
    digits_->SetUnits(units);
    digits_->SetDecimals(decimals);
    SetRoundedValueRange(min, max);
    OnRunSelected();
}

void QdTemperatureFrame::DoAction(int code) {
    switch (code) {
        case kCelsius:
        case kFahrenheit: {
            ScreenButton* chosen = ActionButton(code);
            ScreenButton* other = ActionButton(code == kCelsius ? kFahrenheit : kCelsius);
            if (!chosen || chosen->latched) return;
            Session().SelectMeasurement(code - kCelsius);
            if (other) {
                other->latched = 0;
                other->Draw();
            }
            chosen->latched = 1;
            chosen->Draw();
            UpdateUnitsAndRange();
            Invalidate(false);
            return;
        }
        // The picture mode (spots on a picture) is not offered by this screen yet.
        case kPictureMode:
        case kUndoSpot:
        case kChoosePicture: MessageBeep(MB_OK); return;
        default: QuickdeckFrame::DoAction(code); return;
    }
}

void QdTemperatureFrame::DrawContents() {
    thermometer_->Redraw(true);
    message_->Draw();
    digits_->Draw();
    graph_->Draw();
}

void QdTemperatureFrame::SetValueRange(double min, double max, double step) {
    if (Session().SeriesMode() == 0) graph_->SetRange(min, max, step);
    thermometer_->SetRange(min, max, step);
    digits_->SetRange(min, max);
}

void QdTemperatureFrame::OnRunStarted() {
    thermometer_->SetRunning(true);
    if (Session().SeriesMode() == 0) graph_->SetRun(Session().CurrentRun());
}

void QdTemperatureFrame::OnRunStopped() { thermometer_->SetRunning(false); }

void QdTemperatureFrame::OnRunSelected() {
    if (Session().SeriesMode() == 0) graph_->SetRun(Session().CurrentRun());
}

int QdTemperatureFrame::LoadScreenSettings(TaggedFile*) {
    OnRunSelected();
    return 0;
}

void QdTemperatureFrame::OnLiveValue(double value) {
    const uint32_t now = LoopTick();
    if (lastLiveTick_ != 0 && now - lastLiveTick_ < kLiveGapMs) return;
    lastLiveTick_ = now;
    thermometer_->SetValue(value);
    digits_->SetValue(value);
}

void QdTemperatureFrame::OnDoubleClick(int x, int y, uint32_t) {
    if (graph_->GetRect().Contains({x, y})) FitValueRange();
}

void QdTemperatureFrame::OnMouseMove(int x, int y) {
    const platform::Point p{x, y};
    if (KeepHoverButton(p)) return;
    const bool overGraph = graph_->GetRect().Contains(p);
    if (tracking_) {
        if (overGraph) {
            graph_->TrackMarker(x, y);
            return;
        }
        graph_->HideMarker();
        tracking_ = 0;
    }
    if (TrackButtons(p)) return;
    if (overGraph) {
        graph_->BeginTracking();
        tracking_ = 1;
    }
}

void QdTemperatureFrame::OnSample(int measurementId, SampleRecord* sample) {
    if (!sample || sample->valueCount < 2 || measurementId != Session().CurrentMeasurementId()) return;
    QuickdeckFrame::OnSample(measurementId, sample);
    const double time = sample->values[0], value = sample->values[1];
    thermometer_->SetValue(value);
    digits_->SetValue(value);
    if (graph_->AddPoint(time, value) == 0) StopRun();
}
