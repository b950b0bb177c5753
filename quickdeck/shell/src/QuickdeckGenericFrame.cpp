/*
 * Runs a screen made of a graph, a column gauge, a digits readout, a message line and a sensor
 * panel, and keeps them in step with the session. The constructor gives them a provisional range
 * and default texts; later the handlers for sensor status, runs, samples and live values read the
 * session and pass the result on to the readouts. A change of measurement goes through
 * ApplyMeasurement, which takes the run off the graph, and then OnRunSelected, which puts the
 * current run back and fits the range to it.
 */
#include "quickdeck/shell/QuickdeckGenericFrame.h"

#include <span>

#include "QuickdeckTexts.h"
#include "acquisition/sources/MeasurementManager.h"
#include "datamodel/store/Records.h"
#include "quickdeck/shell/ScreenReadouts.h"
#include "quickdeck/shell/ScreenResources.h"
#include "quickdeck/shell/SensorPanel.h"
#include "quickdeck/shell/TimeGraph.h"

using namespace platform::gui;
namespace qt = quickdeck_texts;

QuickdeckGenericFrame::QuickdeckGenericFrame()
    : GaugeGraphFrame(kProgramKind, kBackgroundPicture, kAppNumber, qt::kTextQuickdeckTitle, -1) {
    ScreenCanvas* canvas = &Canvas();
    graph_ = std::make_unique<TimeGraph>(canvas, InArea({126, 97, 788, 494}));
    // Provisional limits, replaced when ApplyMeasurement brings in the typical ones of a
    // measurement.
    graph_->SetRange(-10.2, 10.2, 1.0);
    graph_->SetUnits(ScreenText(qt::kTextDefaultUnits));
    graph_->SetTitle(ScreenText(qt::kTextDefaultTitle));
    graph_->valueDecimals = 0;
    gauge_ = std::make_unique<ColumnGauge>(canvas, InArea({20, 97, 125, 494}));
    gauge_->SetRange(-10.2, 10.2, 1.0);
    message_ = MakeMessageLine();
    digits_ = std::make_unique<DigitsReadout>(canvas, InArea({20, 520, 402, 580}));
    digits_->SetRange(-10.2, 10.2);
    digits_->SetUnits(ScreenText(qt::kTextDefaultUnits));
    digits_->SetDecimals(0);
    panel_ = std::make_unique<SensorPanel>(canvas, InArea({619, 518, 784, 586}));
    panel_->SetSensor(Session().SensorName(), MakeIcon());
}

QuickdeckGenericFrame::~QuickdeckGenericFrame() = default;

// Gives up ownership of the icon it returns, so a caller has to hand it on at once, as both do
// with SetSensor. If the session offers neither a bitmap nor a monochrome pattern, the icon comes
// back without a picture.
SensorIcon* QuickdeckGenericFrame::MakeIcon() {
    const SessionIcon made = Session().MakeSensorIcon();
    auto icon = std::make_unique<SensorIcon>(this);
    if (made.bitmap) {
        // The installed painter's bitmap, which the caller owns.
        std::unique_ptr<Bitmap> painted(static_cast<Bitmap*>(made.bitmap));
        icon->SetBitmap(std::move(*painted));
    } else if (made.monochrome) {
        // The length is fixed here, not read from the session, so the pattern must hold at least
        // 32 bytes: 256 bits, or 16 by 16 pixels at one bit each.
        icon->FromMonochrome16(std::span<const uint8_t>(made.monochrome, 32), 32, 32);
    }
    return icon.release();
}

void QuickdeckGenericFrame::UpdateSensorPanel() { panel_->SetSensor(Session().SensorName(), MakeIcon()); }

void QuickdeckGenericFrame::ShowTitles() {
    if (Session().CurrentMeasurementId() == -1) {
        // The axis says that no interface is there only when none is; the message line tells the rest.
        graph_->SetTitle(ScreenText(Session().InterfaceCount() == 0 ? qt::kTextNoInterface : qt::kTextDefaultTitle));
        graph_->SetUnits(ScreenText(qt::kTextDefaultUnits));
        digits_->SetUnits(ScreenText(qt::kTextDefaultUnits));
    } else {
        graph_->SetTitle(Session().MeasurementName());
        graph_->SetUnits(Session().MeasurementUnits());
        digits_->SetUnits(Session().MeasurementUnits());
    }
}

void QuickdeckGenericFrame::ApplyMeasurement() {
    QuickdeckSession& s = Session();
    // Detached first, so that the new title, units and range are not shown with the old run's
    // points. The graph has no run when this method ends; callers follow it with OnRunSelected.
    graph_->SetRun(nullptr);
    graph_->SetTitle(s.MeasurementName());
    graph_->SetUnits(s.MeasurementUnits());
    graph_->valueDecimals = s.DecimalPlaces();
    SetRoundedValueRange(s.TypicalMinimum(), s.TypicalMaximum());
    digits_->SetUnits(s.MeasurementUnits());
    // Set after the rounded range, so the digits end up sized for the typical limits themselves
    // and not for limits that came through SetValueRange.
    digits_->SetRange(s.TypicalMinimum(), s.TypicalMaximum());
    digits_->SetDecimals(s.DecimalPlaces());
}

void QuickdeckGenericFrame::ShowMeasurement() {
    ApplyMeasurement();
    OnRunSelected();
}

// Status 0 only clears the warning picture and the message. Status 1 sets up the measurement and
// the panel again and leaves message and picture alone. Other values show the picture with a text
// that explains them.
void QuickdeckGenericFrame::OnSensorStatus(int status) {
    if (status == 0) {
        gauge_->SetPictureHidden(true);
        message_->SetText(WString());
        return;
    }
    if (status == 1) {
        ShowMeasurement();
        UpdateSensorPanel();
        return;
    }
    gauge_->SetPictureHidden(false);
    message_->SetText(status == QuickdeckSession::kNoneCurrent ? OtherSensorKindMessage()
                                                               : SensorStatusMessage(status, qt::kTextNoSensor, 0));
    // Without an interface or a sensor (or with one not recognised) the titles and the panel say so.
    const bool noSensor = status == -1 || status == -3 || status == -4;
    if (noSensor) ShowTitles();
    // Nor do the readouts show a reading there is none of: only a run's last value stays on screen.
    if (noSensor && !Session().CurrentRun()) OnReadingLost();
    // Status -5 refreshes the panel alone: the titles and readings still belong to the measurement
    // in use.
    if (noSensor || status == -5) UpdateSensorPanel();
}

// Any sensor does until the first run (or an opened file) fixes the kind: -5 is a sensor of another kind,
// named beside the one the runs were measured with.
WString QuickdeckGenericFrame::OtherSensorKindMessage() {
    const MeasurementManager* plugged = Session().SensorNotTaken();
    const MeasurementManager* kept = Session().CurrentSensor();
    if (!plugged || !kept) return ScreenText(qt::kTextOtherSensorKindUnnamed);
    WString text;
    // The names are used within this one statement, so even if GetName returns temporaries, their
    // c_str pointers stay valid until FormatId is done.
    text.FormatId(qt::kTextOtherSensorKind, plugged->GetName().c_str(), kept->GetName().c_str());
    return text;
}

void QuickdeckGenericFrame::DrawOwnContents() { panel_->Draw(); }

void QuickdeckGenericFrame::SetValueRange(double min, double max, double step) {
    GaugeGraphFrame::SetValueRange(min, max, step);
    digits_->SetRange(min, max);
}

void QuickdeckGenericFrame::OnRunStarted() {
    gauge_->SetRunning(true);
    graph_->SetRun(Session().CurrentRun());
}

// Without a run the graph is emptied, but gauge and digits keep the value they had. A run with no
// points yet shows 0.
void QuickdeckGenericFrame::OnRunSelected() {
    RunSeries* run = Session().CurrentRun();
    graph_->SetRun(run);
    if (!run) return;
    const double last = run->Count() > 0 ? run->ValueAt(run->Count() - 1) : 0.0;
    digits_->SetValue(last);
    gauge_->SetValue(last);
    FitValueRange();
}

int QuickdeckGenericFrame::LoadScreenSettings(TaggedFile*) {
    ApplyMeasurement();
    UpdateSensorPanel();
    OnRunSelected();
    return 0;
}

// A pressed button takes the release first, so letting go of it over the panel does not also
// switch the measurement. NextMeasurement is called only for a release inside the panel.
bool QuickdeckGenericFrame::OnMouseUp(int x, int y, uint32_t flags) {
    if (PressedButton()) return GaugeGraphFrame::OnMouseUp(x, y, flags);
    if (panel_->GetRect().Contains({x, y}) && Session().NextMeasurement()) {
        ShowMeasurement();
        return true;
    }
    return false;
}

void QuickdeckGenericFrame::OnSample(int measurementId, SampleRecord* sample) {
    // values[0] is the time and values[1] the reading, hence the minimum of two. Samples of a
    // measurement other than the current one are dropped before the base class sees them.
    if (!sample || sample->valueCount < 2 || measurementId != Session().CurrentMeasurementId()) return;
    GaugeGraphFrame::OnSample(measurementId, sample);
    const double time = sample->values[0], value = sample->values[1];
    gauge_->SetValue(value);
    digits_->SetValue(value);
    // Tested first because SetText repaints the label, which would otherwise happen on every
    // sample.
    if (!message_->Text().IsEmpty()) message_->SetText(WString());
    if (graph_->AddPoint(time, value) == 0) StopRun();
}

// Before a run the gauge and the digits follow the sensor, so the screen never shows a reading it does not have.
void QuickdeckGenericFrame::OnLiveValue(double value) {
    gauge_->SetValue(value);
    digits_->SetValue(value);
}
