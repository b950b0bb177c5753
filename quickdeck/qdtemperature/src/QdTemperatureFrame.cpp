/*
 * Runs the temperature screen, where a time graph and a picture board share one rectangle and the
 * session's series mode decides which is shown and fed. Button codes reach DoAction, which changes
 * the session and then has the units, decimals and range passed on to the widgets. Throttled live
 * and manual readings go to the thermometer and the digits, manual ones also to the board. Samples
 * of a measurement are not throttled and go to the graph as well, which can end the run.
 */
#include "qdtemperature/QdTemperatureFrame.h"

#include <limits>

#include "QdTemperatureTexts.h"
#include "datamodel/store/Records.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/loop.h"
#include "platform/gui/window.h"
#include "qdtemperature/PictureBoard.h"
#include "qdtemperature/ThermometerGauge.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenResources.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/TimeGraph.h"

using namespace platform::gui;
namespace tt = qdtemperature_texts;

namespace {

// Live readings (and those of a picture-mode run) reach the widgets at most this often.
constexpr uint32_t kLiveGapMs = 500;

// Whether a throttled hook acts now: at most once per gap, each hook with its own memory.
bool TakeTick(uint32_t* last) {
    // Zero means that the hook has not acted yet, so its first call passes. The unsigned
    // difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it is 512,
    // which is past the gap of 500.
    const uint32_t now = LoopTick();
    if (*last != 0 && now - *last < kLiveGapMs) return false;
    *last = now;
    return true;
}

// The starting state of one button. Celsius starts latched, which must agree with the Celsius
// units and the range of -10 to 110 that the constructor sets.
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
    message_ = MakeMessageLine();
    thermometer_ = std::make_unique<ThermometerGauge>(canvas, InArea({20, 97, 125, 491}));
    graph_ = std::make_unique<TimeGraph>(canvas, InArea({126, 97, 788, 491}));
    graph_->SetTitle(ScreenText(tt::kTextTemperatureGraphTitle));
    graph_->SetUnits(ScreenText(tt::kTextCelsius));
    // The board takes its rectangle from the graph, so the graph has to exist first.
    board_ = std::make_unique<PictureBoard>(canvas, graph_->GetRect(), &Session());
    board_->SetUnits(ScreenText(tt::kTextCelsius));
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

// Gives null when no slot holds the action, so callers check the result before using it.
ScreenButton* QdTemperatureFrame::ActionButton(int action) const {
    for (int i = 0; i < kMaxButtons; ++i)
        if (ScreenButton* b = Button(i); b && b->Action() == action) return b;
    return nullptr;
}

// Statuses 0 and 1 clear the message and hide the thermometer's picture. Status 1 also selects the
// measurement again from the latched unit button, so the user's choice of unit is kept. Any other
// status shows the picture with a message.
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
    message_->SetText(SensorStatusMessage(status, tt::kTextNoSensor, tt::kTextNotATemperatureSensor));
}

void QdTemperatureFrame::UpdateUnitsAndRange() {
    QuickdeckSession& s = Session();
    WString units;
    int decimals = 1;
    double min = 0, max = 0;
    // With the id at -1 the session's units and limits are not used. The Celsius button decides
    // instead: -10 to 110 when latched, otherwise 0 to 212.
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
        // The run is taken off while units and decimals change, so this drawing does not show it
        // under the new units. OnRunSelected at the end puts it back.
        graph_->SetRun(nullptr);
        graph_->SetUnits(units);
        graph_->valueDecimals = decimals;
        graph_->Draw();
    } else {
        board_->SetUnits(units);
        board_->SetDecimals(decimals);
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
            // The two unit buttons work as a pair: pressing the latched one does nothing, so one
            // of them stays latched.
            if (!chosen || chosen->latched) return;
            // Yields the 0 and 1 that OnSensorStatus also uses, provided that kFahrenheit directly
            // follows kCelsius.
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
        case kPictureMode: {
            ScreenButton* mode = ActionButton(kPictureMode);
            // The mode must hold for a whole run: OnRunStarted arms the board by it and
            // OnRunStopped disarms by it, so a switch in between would leave the board armed.
            if (Session().IsRunning() || !mode) {
                MessageBeep(MB_OK);
                return;
            }
            mode->latched = mode->latched ? 0 : 1;
            Session().SetSeriesMode(mode->latched ? 1 : 0);
            UpdateUnitsAndRange();
            Invalidate(false);
            return;
        }
        case kUndoSpot:
            // Spots come off only during a picture-mode run, while a picture can be chosen only
            // between runs.
            if (Session().SeriesMode() != 1 || !Session().IsRunning()) {
                MessageBeep(MB_OK);
                return;
            }
            Session().RemoveLastPoint();
            Invalidate(false);
            return;
        case kChoosePicture:
            if (Session().SeriesMode() != 1 || Session().IsRunning()) {
                MessageBeep(MB_OK);
                return;
            }
            // Cleared for the length of the call and then set to 1, whatever it was before.
            mayMinimise_ = 0;
            board_->ChoosePicture(this);
            mayMinimise_ = 1;
            Invalidate(false);
            return;
        default: QuickdeckFrame::DoAction(code); return;
    }
}

void QdTemperatureFrame::DrawContents() {
    thermometer_->Redraw(true);
    message_->Draw();
    digits_->Draw();
    if (Session().SeriesMode() == 1)
        board_->Draw();
    else
        graph_->Draw();
}

void QdTemperatureFrame::SetValueRange(double min, double max, double step) {
    // A range set in picture mode does not reach the graph, while the thermometer and digits take
    // it in both modes.
    if (Session().SeriesMode() == 0) graph_->SetRange(min, max, step);
    thermometer_->SetRange(min, max, step);
    digits_->SetRange(min, max);
}

void QdTemperatureFrame::OnRunStarted() {
    thermometer_->SetRunning(true);
    if (Session().SeriesMode() == 0) {
        graph_->SetRun(Session().CurrentRun());
    } else {
        // The board gets the new run's series before it is armed, so spots are not placed on the
        // previous one.
        board_->SetSeries(Session().CurrentKeyedSeries());
        board_->Arm(true);
    }
}

void QdTemperatureFrame::OnRunStopped() {
    thermometer_->SetRunning(false);
    if (Session().SeriesMode() == 1) board_->Arm(false);
}

void QdTemperatureFrame::OnRunSelected() {
    if (Session().SeriesMode() == 0)
        graph_->SetRun(Session().CurrentRun());
    else
        board_->SetSeries(Session().CurrentKeyedSeries());
}

int QdTemperatureFrame::SaveScreenSettings(TaggedFile& record) {
    board_->SavePictures(record);
    return 0;
}

int QdTemperatureFrame::LoadScreenSettings(TaggedFile* record) {
    // Pictures are loaded before the run is selected, so the board already has them when it is
    // given the series. A null record leaves the pictures alone and counts as success.
    const int result = record ? board_->LoadPictures(*record) : 0;
    OnRunSelected();
    return result;
}

void QdTemperatureFrame::OnLiveValue(double value) {
    // A reading inside the gap is dropped, not queued.
    if (!TakeTick(&lastLiveTick_)) return;
    thermometer_->SetValue(value);
    digits_->SetValue(value);
}

void QdTemperatureFrame::OnReadingLost() {
    // Zero is a real temperature, so a lost reading is passed as NaN, for which the thermometer
    // leaves its tube empty.
    const double none = std::numeric_limits<double>::quiet_NaN();
    thermometer_->SetValue(none);
    digits_->SetValue(none);
}

void QdTemperatureFrame::ShowStopReason(const WString& text) { message_->SetText(text); }

void QdTemperatureFrame::OnManualTick() {
    // Has its own tick memory, so live readings do not hold back manual ones. A click on the board
    // waits for this reading: made 100 ms after a tick, it is stored 400 ms later at the earliest.
    if (!TakeTick(&lastManualTick_)) return;
    double value = 0;
    if (!Session().ReadLiveValue(&value)) value = 0;
    thermometer_->SetValue(value);
    digits_->SetValue(value);
    board_->OnValue(value);
}

void QdTemperatureFrame::OnDoubleClick(int x, int y, uint32_t) {
    if (graph_->GetRect().Contains({x, y})) FitValueRange();
}

// A hovered button comes first. Entering the shared rectangle only starts tracking, and the marker
// moves from the next mouse move on. Leaving it ends the hover before the buttons are tried, so
// the marker does not stay behind.
void QdTemperatureFrame::OnMouseMove(int x, int y) {
    const platform::Point p{x, y};
    if (KeepHoverButton(p)) return;
    const bool overGraph = graph_->GetRect().Contains(p);
    const bool pictures = Session().SeriesMode() == 1;
    if (tracking_) {
        if (overGraph) {
            if (pictures)
                board_->MoveMarker(x, y);
            else
                graph_->TrackMarker(x, y);
            return;
        }
        if (pictures)
            board_->EndHover();
        else
            graph_->HideMarker();
        tracking_ = 0;
    }
    if (TrackButtons(p)) return;
    if (overGraph) {
        if (pictures)
            board_->BeginHover();
        else
            graph_->BeginTracking();
        tracking_ = 1;
    }
}

void QdTemperatureFrame::OnMouseDown(int x, int y, uint32_t flags) {
    QuickdeckFrame::OnMouseDown(x, y, flags);
    const ScreenButton* hover = HoverButton();
    // A click on the hovered button belongs to that button and must not place a spot too.
    if (hover && hover->GetRect().Contains({x, y})) return;
    // Needs an earlier mouse move over the board, since only OnMouseMove sets tracking_.
    if (tracking_ && Session().SeriesMode() == 1) board_->BeginPlacing(x, y);
}

void QdTemperatureFrame::OnSample(int measurementId, SampleRecord* sample) {
    // Values 0 and 1 are read as time and temperature, so a shorter sample is dropped, as is one
    // of a measurement that is not current.
    if (!sample || sample->valueCount < 2 || measurementId != Session().CurrentMeasurementId()) return;
    QuickdeckFrame::OnSample(measurementId, sample);
    const double time = sample->values[0], value = sample->values[1];
    thermometer_->SetValue(value);
    digits_->SetValue(value);
    // A zero from the graph means that the run ends here.
    if (graph_->AddPoint(time, value) == 0) StopRun();
}
