/*
 * Connects the sensor session to the gauge, the graph, the digits and the message line. Samples
 * arrive in OnSample, which counts down during the start delay and afterwards passes them to the
 * graph, stopping the run when the graph says it is over. Match mode is held twice, as the latch
 * of its button and as the graph's own mode, and the two are changed together with the start
 * delay. The score shown is the graph's, copied to the digits after the actions and samples that
 * change it.
 */
#include "qdmotion/QdMotionFrame.h"

#include <limits>

#include "QdMotionTexts.h"
#include "datamodel/store/Records.h"
#include "qdmotion/MotionGraph.h"
#include "qdmotion/PositionGauge.h"
#include "quickdeck/shell/ScreenButton.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/ScreenResources.h"

namespace mt = qdmotion_texts;

namespace {

// The maximum lies half a step above 2.0, so 2.0 is the last mark on the scale and 2.1 falls
// beyond it.
constexpr double kMinimum = 0.0, kMaximum = 2.05, kStep = 0.1;

struct MotionButton {
    int action;
    platform::Rect rect;  // relative to the area
    unsigned label;       // 0: none
    bool latched;
};

// In the order they take the frame's free button slots; all latching.
constexpr MotionButton kMotionButtons[] = {
    {QdMotionFrame::kMatchMode, {485, 525, 535, 595}, mt::kTextButtonMatch, false},
    {QdMotionFrame::kTarget1, {545, 507, 587, 547}, 0, true},
    {QdMotionFrame::kTarget2, {597, 507, 639, 547}, 0, false},
    {QdMotionFrame::kTarget3, {545, 557, 587, 597}, 0, false},
    {QdMotionFrame::kTarget4, {597, 557, 639, 597}, 0, false},
};

}  // namespace

QdMotionFrame::QdMotionFrame()
    : QuickdeckFrame(kProgramKind, kBackgroundPicture, kAppNumber, mt::kTextMotionTitle, kSensorFilter) {
    ScreenCanvas* canvas = &Canvas();
    message_ = MakeMessageLine();
    gauge_ = std::make_unique<PositionGauge>(canvas, InArea({20, 97, 125, 505}));
    // The zero line is set before the range, because SetRange redraws with a scale that is
    // computed from it.
    gauge_->SetZeroY(gauge_->GetRect().bottom - 50);
    gauge_->SetRange(kMinimum, kMaximum, kStep);
    graph_ = std::make_unique<MotionGraph>(canvas, InArea({126, 97, 788, 490}));
    graph_->SetYOfZero(graph_->GetRect().bottom - 34);
    // Must agree with the target button that starts latched in kMotionButtons.
    graph_->SelectTarget(1);
    graph_->SetRange(kMinimum, kMaximum, kStep);
    digits_ = std::make_unique<DigitsReadout>(canvas, InArea({30, 520, 270, 580}));
    digits_->SetUnits(ScreenText(mt::kTextMetres));
    digits_->SetDecimals(2);
    digits_->SetRange(kMinimum, kMaximum);
    for (const MotionButton& b : kMotionButtons) {
        const int slot = AddButton(b.action, b.rect, b.label);
        if (ScreenButton* button = Button(slot)) {
            button->latching = 1;
            button->latched = b.latched;
        }
    }
    scoreDigits_ = std::make_unique<DigitsReadout>(canvas, InArea({670, 536, 780, 576}));
    scoreDigits_->SetDecimals(1);
    scoreDigits_->SetRange(0, 100);
    scoreLabel_ = std::make_unique<MessageLabel>(canvas, InArea({670, 521, 780, 536}), MessageLabel::kRight);
    scoreLabel_->SetText(ScreenText(mt::kTextScore));
}

QdMotionFrame::~QdMotionFrame() = default;

ScreenButton* QdMotionFrame::ActionButton(int action) const {
    for (int i = 0; i < kMaxButtons; ++i)
        if (ScreenButton* b = Button(i); b && b->Action() == action) return b;
    return nullptr;
}

bool QdMotionFrame::MatchModeOn() const {
    const ScreenButton* match = ActionButton(kMatchMode);
    return match && match->latched;
}

// Draws the button only when its state changes, and accepts a null button, so callers can pass on
// what ActionButton returns.
void QdMotionFrame::SetLatched(ScreenButton* button, bool latched) {
    if (!button || bool(button->latched) == latched) return;
    button->latched = latched;
    button->Draw();
}

void QdMotionFrame::TurnMatchModeOn() {
    SetLatched(ActionButton(kMatchMode), true);
    SetStartDelay(kMatchStartDelayMs);
    graph_->SetMatchMode(true);
}

void QdMotionFrame::OnSensorStatus(int status) {
    // Both statuses count as a sensor being present, but only 1 selects the measurement; 0 leaves
    // the selection alone.
    if (status == 0 || status == 1) {
        if (status == 1) Session().SelectMeasurement(kPosition);
        gauge_->SetSensorPresent(true);
        message_->SetText(WString());
        return;
    }
    gauge_->SetSensorPresent(false);
    message_->SetText(SensorStatusMessage(status, mt::kTextNoSensor, mt::kTextNotAMotionSensor));
}

void QdMotionFrame::DoAction(int code) {
    if (code == kMatchMode) {
        if (MatchModeOn()) {
            SetLatched(ActionButton(kMatchMode), false);
            SetStartDelay(0);
            graph_->SetMatchMode(false);
        } else {
            TurnMatchModeOn();
        }
        scoreDigits_->SetValue(graph_->Score());
        return;
    }
    if (code >= kTarget1 && code <= kTarget4) {
        // Choosing a target while the mode is off turns it on first, even when that target is
        // already latched and nothing else has to change.
        if (!MatchModeOn()) TurnMatchModeOn();
        ScreenButton* chosen = ActionButton(code);
        if (!chosen || chosen->latched) return;
        // One target stays latched at a time: the others are released before the chosen one is
        // set.
        for (int action = kTarget1; action <= kTarget4; ++action) SetLatched(ActionButton(action), false);
        SetLatched(chosen, true);
        // The target actions follow kMatchMode in the enum, so the difference is the target's
        // number: kTarget3 is 16, and 16 - 13 = 3. Reordering the enum would break this.
        graph_->SelectTarget(code - kMatchMode);
        scoreDigits_->SetValue(graph_->Score());
        return;
    }
    QuickdeckFrame::DoAction(code);
}

void QdMotionFrame::DrawContents() {
    gauge_->Redraw(true);
    graph_->Draw();
    message_->Draw();
    digits_->Draw();
    scoreDigits_->Draw();
    scoreLabel_->Draw();
}

void QdMotionFrame::OnRunStarted() {
    gauge_->SetRunning(true);
    graph_->SetRun(Session().CurrentRun());
    scoreDigits_->SetValue(0);
    if (graph_->MatchMode()) {
        message_->SetText(ScreenText(mt::kTextFollowTheTarget));
        // Set directly, because the graph's score for a run without samples is 0.
        scoreDigits_->SetValue(100);
    } else {
        graph_->HidePositionArrow();
    }
}

void QdMotionFrame::OnRunStopped() {
    // A run stopped during its start delay still has the arrow on the window.
    if (graph_->MatchMode()) graph_->HidePositionArrow();
    gauge_->SetRunning(false);
}

void QdMotionFrame::OnRunSelected() {
    graph_->SetRun(Session().CurrentRun());
    if (graph_->MatchMode()) scoreDigits_->SetValue(graph_->Score());
}

int QdMotionFrame::LoadScreenSettings(TaggedFile*) {
    Session().SelectMeasurement(kPosition);
    // Hiding an arrow sets the score to 100, so it comes before SetRun, which computes the score
    // of the run.
    graph_->HidePositionArrow();
    graph_->SetRun(Session().CurrentRun());
    return 0;
}

void QdMotionFrame::OnSample(int measurementId, SampleRecord* sample) {
    // The time and the distance are the first two values, so a shorter record cannot be used.
    if (!sample || sample->valueCount < 2 || measurementId != Session().CurrentMeasurementId()) return;
    const double time = sample->values[0], value = sample->values[1];
    gauge_->SetValue(value);
    digits_->SetValue(value);
    message_->SetText(WString());
    if (Session().IsSettling()) {
        // Milliseconds to seconds with one decimal: 4800 left reads 4.8.
        const WString seconds(Session().SettlingLeft() / 1000.0, 1, false);
        WString text;
        text.FormatId(mt::kTextGetReady, seconds.c_str());
        message_->SetText(text);
        graph_->ShowPositionArrow(value);
        // Samples of the delay move the arrow but never reach AddPoint, so they do not affect the
        // score.
        return;
    }
    // Before AddPoint, because removing the arrow starts the score at 100 and this first sample
    // must already lower it.
    graph_->HidePositionArrow();
    if (graph_->AddPoint(time, value) == 0) StopRun();
    if (graph_->MatchMode()) scoreDigits_->SetValue(graph_->Score());
}

// Before a run the gauge and the digits show the distance the sensor reads now.
void QdMotionFrame::OnLiveValue(double value) {
    gauge_->SetValue(value);
    digits_->SetValue(value);
}

void QdMotionFrame::OnReadingLost() { digits_->SetValue(std::numeric_limits<double>::quiet_NaN()); }

void QdMotionFrame::ShowStopReason(const WString& text) { message_->SetText(text); }

void QdMotionFrame::OnMouseMove(int x, int y) {
    const platform::Point p{x, y};
    // A hovered button comes first, then a marker being tracked, then the other buttons, and last
    // the start of tracking on the graph.
    if (KeepHoverButton(p)) return;
    const bool overGraph = graph_->GetRect().Contains(p);
    if (tracking_) {
        if (overGraph) {
            graph_->TrackMarker(x, y);
            return;
        }
        // Leaving the graph ends the tracking but not the handling of this move, which may already
        // be over a button.
        graph_->HideMarker();
        tracking_ = 0;
    }
    if (TrackButtons(p)) return;
    if (overGraph) {
        // The move that enters the graph only begins tracking; the marker follows from the next
        // move on.
        graph_->BeginTracking();
        tracking_ = 1;
    }
}
