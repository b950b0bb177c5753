// Triggered recording and scope mode on the graph page: the trigger settings passed to the sensors (sample
// period and pre/post counts so that a scope sweep fills the X axis), re-arming, the Trigger Settings
// dialog, the Trigger tool's arrow keys, the trigger and stop marks, and the sweep notifications.
#include <algorithm>
#include <cmath>

#include "fw/apps/graph_dialogs.h"
#include "fw/apps/graph_view.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/triggers.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// Turns the graph's X axis and trigger marks into sensor settings and keeps a scope sweep going. A
// change of level, edge or stop ends in ConfigureTriggerSampling, which hands period and point
// counts to the sources and then arms the trigger. When a sweep is over, HoldSweepFlush raises a
// flag, and TriggerIdle re-arms once neither pane is still receiving. The live trigger values are
// cleared when the tool is left, while saved copies remain for the settings dialog. Scope mode
// also remembers each source's own period, so it can be given back at the end.
constexpr uint32_t kTriggerTextsMs = 5000;
// The longer of the two flush intervals: used for sweeps with an X span under half a second, and
// while a finished sweep waits to be re-armed.
constexpr uint32_t kSlowSweepFlushMs = 10000;
constexpr int kMarkSize = 16;
constexpr int32_t kDefaultCapturePoints = 300;
constexpr uint16_t kIconRising = 1073, kIconFalling = 1074, kIconDisabled = 1075, kIconStop = 1110;

// Span periods snap up to the first step above: bursts in 1-2-5 steps, other sensors also 2.5 and 4.
constexpr int32_t kBurstSteps[] = {10, 20, 50, 100};
constexpr int32_t kSensorSteps[] = {10, 20, 25, 40, 50, 100};

// Gives a period in µs at which the points span at least the axis. 1 s over 290 points is 3448,
// reduced to 34 with power 100: a burst sensor gets 5000, another sensor 4000. The step must be
// strictly greater, so an exact 100 becomes 200.
int32_t SpanPeriod(float span, int32_t points, bool burst) {
    // In single precision, as the axis holds it: a 0.03 s span is 30000 µs, not 29999.
    int32_t p = int32_t(std::trunc(span * 1000000.0f / float(std::max(points, 1))));
    int32_t power = 1;
    // Leaves p below 100, so the last table entry matches at the latest.
    while (p >= 100) {
        p /= 10;
        power *= 10;
    }
    int32_t q = 100;
    if (burst) {
        for (int32_t s : kBurstSteps)
            if (s > p) {
                q = s;
                break;
            }
    } else {
        for (int32_t s : kSensorSteps)
            if (s > p) {
                q = s;
                break;
            }
    }
    return q * power;
}

// Adds one digit when a minor division is finer than 1, so that neighbouring snap positions do not
// show the same text. A tick step of 5 with 10 minor divisions gives 0.5 and gets the extra digit;
// zero divisions count as one.
WString FormatMarkValue(const GraphAxis& axis, float v) {
    ::NumberFormat format = axis.numberFormat;
    if (axis.tickStep / float(std::max<uint16_t>(axis.minorDivisions, 1)) < 1.0f)
        format.IncrementDigits(format.GetNotation());
    ::WString out;
    format.FormatValue(out, double(v));
    return WString(out.c_str());
}

}  // namespace

void GraphView::ClearSensorTriggers() {
    if (SensorManager* m = TheSensorManager()) m->ClearTriggers();
}

// Works only while pane 0 has the Trigger tool and a source. Old triggers are removed before the
// new settings go out, and ArmTrigger comes last, when every source has its settings.
void GraphView::ConfigureTriggerSampling() {
    if (panes[0].tool != kToolTrigger || !panes[0].source) return;
    ClearSensorTriggers();
    for (int i = 0; i < 2; ++i) {
        GraphPane& p = panes[i];
        // When both panes plot the same source it is configured once; a second call would replace
        // the settings made for pane 0.
        if (!p.source || (i == 1 && p.source == panes[0].source)) continue;
        LoggerDataSource& s = *p.source;
        int32_t rate = 0, points = kDefaultCapturePoints;
        const bool burst = s.GetRateInfo(&rate, &points);
        // Ten points are held back below, so a capacity of 10 or less is replaced by the default
        // to keep n above zero.
        if (points <= 10) points = kDefaultCapturePoints;
        const int32_t n = points - 10;
        const GraphAxis& X = *p.xAxis;
        int32_t period = 0, post = 0, pre = 0;
        if (scopeMode) {
            // Groups get no period from the axis and fall back on the candidate below. The
            // source's period is noted only on the first call; later calls would read the period
            // already changed for the sweep.
            const int32_t spanPeriod = s.kind() == kSourceGroup ? 0 : SpanPeriod(X.span, n, burst);
            // The sensor's own period, given back when scope mode ends.
            if (!nominalPeriods.count(&s)) nominalPeriods[&s] = s.GetPeriodMicros();
            int32_t candidate = 0;
            if (burst)
                candidate = rate > 0 ? 1000000 / rate : 0;
            else
                candidate = std::max<int32_t>(s.GetPeriodMicros(), int32_t(PortLinks().MinimumPeriod()));
            // The slower of the two wins: the axis must fit into the available points, and the
            // sensor cannot be asked to go faster than the candidate.
            period = std::max(spanPeriod, candidate);
            if (period > 0) {
                // For a span of 0.03 s and the default 300 points the period is 200 µs, so post is
                // 10 + 150 = 160. An axis starting at -0.01 s asks for 50 points before the
                // trigger; a start at or above zero asks for none.
                post = 10 + int32_t(std::trunc(X.span * 1000000.0f / float(period)));
                pre = std::max(0, int32_t(std::trunc(-X.minimum * 1000000.0f / float(period))));
                if (pre > post) pre = 0;
            }
        } else if ((stopCondition == kStopAtValue || stopCondition == kStopSweep) && stopValue > 0) {
            // Outside scope mode the stop value becomes a point count: 2.5 s at 10000 µs is 250
            // points. A noted period is preferred, as the source may still be running at sweep
            // speed.
            auto it = nominalPeriods.find(&s);
            period = it != nominalPeriods.end() ? it->second : s.GetPeriodMicros();
            if (period > 0) post = int32_t(std::trunc(double(stopValue) * 1000000.0 / double(period)));
        }
        // Level and edge go to both sources, but only the one in pane 0 gets true as the first
        // argument.
        s.ConfigureSampling(i == 0, triggerEnabled, triggerLevel, risingEdge, uint32_t(std::max(period, 0)),
                            uint32_t(post), uint32_t(pre));
    }
    ArmTrigger();
}

void GraphView::ArmTrigger() {
    // A running triggered recording starts waiting again (nothing happens while nothing samples).
    if (scopeMode && panes[0].source && Trigger().inUse) Trigger().Restart();
    App().stopAtValue = stopCondition == kStopAtValue;
    if (layers[1]) {
        // Brings the flush interval back to normal after HoldSweepFlush or a short sweep
        // lengthened it.
        layers[1]->SetFlushInterval(kDataFlushMs);
        layers[1]->RestartFlushTimer();
    }
}

// Shows the level and stop texts beside the marks for another 5 seconds after each change, or
// hides them if neither pane has the Trigger tool.
void GraphView::RestartTriggerDeadline() {
    if (active->tool == kToolTrigger || panes[0].tool == kToolTrigger) {
        triggerDeadline = CurrentTick() + kTriggerTextsMs;
        triggerDeadlineSet = true;
        triggerTextsShown = true;
    } else {
        triggerDeadlineSet = false;
        triggerTextsShown = false;
    }
}

bool GraphView::ExpireTriggerTexts() {
    // The signed difference survives a wrap of the tick counter: tick 0xFFFFFF00 against deadline
    // 0x100 gives -512, still waiting, where a plain comparison would expire at once.
    if (!triggerDeadlineSet || int32_t(CurrentTick() - triggerDeadline) < 0) return false;
    triggerDeadlineSet = false;
    triggerTextsShown = false;
    InvalidateTools(false);
    return true;
}

// Both panes must have finished receiving before the next sweep is armed, or the slower one would
// be cut off. The flag is dropped before arming, so each finished sweep re-arms once.
void GraphView::TriggerIdle() {
    ExpireTriggerTexts();
    if (!sweepRefresh) return;
    for (const GraphPane& p : panes)
        if (p.source && p.receiving) return;
    sweepRefresh = false;
    readoutFlags |= 0xFF;
    InvalidateTools(false);
    ArmTrigger();
}

// Clears the live settings but leaves the saved enable, edge and level, which the dialog offers
// again. In scope mode the sources are configured anew without a trigger, so sweeping goes on
// untriggered.
void GraphView::DisarmTrigger() {
    triggerEnabled = false;
    risingEdge = false;
    triggerLevel = 0;
    stopCondition = kStopNone;
    App().stopAtValue = false;
    triggerDeadlineSet = triggerTextsShown = false;
    if (scopeMode)
        RestartScope();
    else
        ClearSensorTriggers();
}

// Refused during a normal recording, but allowed in scope mode, where the sweep can be
// reconfigured as it runs. Cancel leaves everything unchanged.
void GraphView::ShowTriggerSettings() {
    if (sampling && !scopeMode) return;
    TriggerSettingsDialog dialog;
    dialog.enabled = savedEnabled ? 1 : 0;
    dialog.edge = savedRising ? 1 : 0;
    dialog.level = savedLevel;
    dialog.stop = stopCondition == kStopAtValue ? 1 : 0;
    dialog.levelFormat = panes[0].yAxis->numberFormat;
    if (active->yAxis) dialog.levelFormat = active->yAxis->numberFormat;
    if (dialog.DoModal() != kButtonOk) return;
    // With the stop turned off, scope mode still ends each capture at the sweep length, so the
    // condition is kStopSweep there and not kStopNone.
    const int32_t stop = dialog.stop ? kStopAtValue : (scopeMode ? kStopSweep : kStopNone);
    // Compared with the live values, not the saved ones shown: after the trigger was disarmed,
    // plain OK on an enabled trigger still counts as a change and configures the sensors.
    const bool changed = triggerEnabled != (dialog.enabled != 0) || risingEdge != (dialog.edge != 0) ||
                         triggerLevel != dialog.level || stopCondition != stop;
    triggerEnabled = savedEnabled = dialog.enabled != 0;
    risingEdge = savedRising = dialog.edge != 0;
    triggerLevel = savedLevel = dialog.level;
    // A new stop condition starts at the right end of the X axis, snapped to a minor tick and
    // never negative; an unchanged one keeps the value the user has set.
    if (stopCondition != stop) {
        const GraphAxis& X = *panes[0].xAxis;
        stopValue = std::max(0.0f, X.SnapToMinorTick(X.minimum + X.span, false));
    }
    stopCondition = savedStopCondition = stop;
    if (changed) {
        InvalidateTools(false);
        ConfigureTriggerSampling();
    }
    RestartTriggerDeadline();
    Refresh();
}

// Returns false, with nothing changed, for keys it does not use. Holding Esc turns Left and Right
// from trigger settings into moves of the stop value.
bool GraphView::OnTriggerKey(uint16_t key) {
    const bool escHeld = App().WasKeyPressed(kKeyEsc);
    const GraphAxis& X = *panes[0].xAxis;
    const GraphAxis& Y = *panes[0].yAxis;
    switch (key) {
        // Right steps through three states: disabled, rising, falling, then disabled again.
        case kKeyRight:
            if (escHeld) {
                stopValue = X.SnapToMinorTick(stopValue, true);
            } else if (!triggerEnabled) {
                triggerEnabled = true;
                risingEdge = true;
            } else if (risingEdge) {
                risingEdge = false;
            } else {
                triggerEnabled = false;
            }
            savedEnabled = triggerEnabled;
            savedRising = risingEdge;
            break;
        case kKeyLeft:
            if (!escHeld) {
                // Returns at once, as the dialog has already applied and drawn whatever was
                // changed.
                ShowTriggerSettings();
                return true;
            }
            stopValue = std::max(0.0f, X.SnapToMinorTick(stopValue, false));
            break;
        case kKeyUp:
        case kKeyDown: triggerLevel = savedLevel = Y.SnapToMinorTick(triggerLevel, key == kKeyUp); break;
        default: return false;
    }
    InvalidateTools(false);
    Refresh();
    // Every key step sends the settings to the sensors again, so a new level or stop applies
    // without leaving the tool.
    ConfigureTriggerSampling();
    RestartTriggerDeadline();
    return true;
}

// The mark sits left of the plot and stays beside it when the level is off the axis. The inner max
// keeps the upper bound from falling below top on a very low plot, which std::clamp does not
// allow.
GuiRect GraphView::TriggerMarkRect() const {
    const GraphAxis& X = *panes[0].xAxis;
    const GraphAxis& Y = *panes[0].yAxis;
    const int top = Y.pixelStart, bottom = Y.pixelStart + Y.pixelLength;
    int y = Y.ValueToPixel(triggerLevel) - kMarkSize / 2;
    y = std::clamp(y, top, std::max(top, bottom - kMarkSize));
    return {int16_t(X.pixelStart - kMarkSize), int16_t(y), kMarkSize, kMarkSize};
}

// Centred on the stop value below the X axis but held within the plot's width: with 300 pixels the
// offset stays between 0 and 284.
GuiRect GraphView::StopMarkRect() const {
    const GraphAxis& X = *panes[0].xAxis;
    const GraphAxis& Y = *panes[0].yAxis;
    const int offset = X.ValueToPixel(stopValue) - X.pixelStart - kMarkSize / 2;
    const int x = X.pixelStart + std::clamp(offset, 0, std::max(0, int(X.pixelLength) - kMarkSize));
    return {int16_t(x), int16_t(Y.pixelStart + Y.pixelLength + 3), kMarkSize, kMarkSize};
}

void GraphView::DrawTriggerMarks() {
    if (!canvas || panes[0].tool != kToolTrigger || cursorFollow) return;
    const GraphAxis& X = *panes[0].xAxis;
    const GraphAxis& Y = *panes[0].yAxis;
    const GuiRect mark = TriggerMarkRect();
    const uint16_t icon = !triggerEnabled ? kIconDisabled : risingEdge ? kIconRising : kIconFalling;
    canvas->SetPenColor(3);
    canvas->DrawBitmap(icon, mark.x, mark.y, false, false, 3);
    const int right = X.pixelStart + X.pixelLength;
    const int levelY = Y.ValueToPixel(triggerLevel);
    // The icon is held at the edge for a level off the axis, but the dashed line is drawn only for
    // a level strictly inside, so it never suggests a wrong value.
    const bool levelInside = triggerLevel > Y.minimum && triggerLevel < Y.minimum + Y.span;
    if (levelInside) canvas->DrawLine(X.pixelStart, levelY, right, levelY, true);
    GuiRect stop{};
    const bool withStop = stopCondition == kStopAtValue;
    if (withStop) {
        stop = StopMarkRect();
        canvas->DrawBitmap(kIconStop, stop.x, stop.y, false, false, 3);
        if (stopValue > X.minimum && stopValue < X.minimum + X.span) {
            const int sx = X.ValueToPixel(stopValue);
            canvas->DrawLine(sx, Y.pixelStart, sx, Y.pixelStart + Y.pixelLength, true);
        }
    }
    if (!triggerTextsShown) return;
    canvas->SetTextColor(3);
    const int16_t h = rowHeight();
    WString level = FormatMarkValue(Y, triggerLevel);
    level += u" ";
    level += panes[0].source ? panes[0].source->GetColumnUnits(1, panes[0].run) : WString();
    canvas->DrawText(level.c_str(), {int16_t(X.pixelStart + 2), int16_t(mark.y), int16_t(X.pixelLength - 4), h},
                     kTextClip);
    if (withStop) {
        WString at = FormatMarkValue(X, stopValue);
        at += u" ";
        at += X.timeAxis ? WString(GetUiText(texts::kTextS)) : X.units;
        const int w = canvas->TextWidth(at.c_str()) + 4;
        int x = stop.x + kMarkSize;
        // The text moves to the left of the mark when it would pass the plot's right edge. With
        // the mark at 280, a width of 40 and the edge at 310, 296 + 40 is too far, so it starts at
        // 240.
        if (x + w > right) x = stop.x - w;
        canvas->DrawText(at.c_str(), {int16_t(std::max<int>(x, X.pixelStart)), int16_t(stop.y - h - 3), int16_t(w), h},
                         kTextClip);
    }
}

// Switching on changes only the axis and the stop condition; the sources get their sweep settings
// when ConfigureTriggerSampling runs.
void GraphView::SetScopeMode(bool on) {
    scopeMode = on;
    GraphAxis& X = *panes[0].xAxis;
    if (on) {
        stopCondition = savedStopCondition = kStopNone;
        float span = X.span;
        // A span above 1 s is replaced by 0.03 s, while one of 0.5 s is kept; either way the axis
        // then starts at zero.
        if (span > 1) span = 0.03f;
        X.SetRange(0, span);
    } else {
        // Sensors made faster for the sweep get their own period back.
        for (GraphPane& p : panes) {
            if (!p.source) continue;
            auto it = nominalPeriods.find(p.source);
            if (it == nominalPeriods.end()) continue;
            // Only a source now running faster than its noted period is changed, for example from
            // 200 µs back to 20000; a slower one keeps its setting.
            if (it->second > p.source->GetPeriodMicros())
                p.source->ConfigureSampling(false, false, 0, false, uint32_t(it->second), 0, 0);
        }
        // Emptied so that the next scope session notes the periods afresh instead of giving back
        // old ones.
        nominalPeriods.clear();
        if (layers[1]) layers[1]->SetFlushInterval(kDataFlushMs);
    }
    InvalidateBase();
}

void GraphView::RestartScope() { ConfigureTriggerSampling(); }

// Marks every pane with a source as receiving, which is what TriggerIdle waits on before it
// re-arms.
void GraphView::ResumePlotting(bool checkScope) {
    if (checkScope && !scopeMode) return;
    for (GraphPane& p : panes) {
        p.receiving = p.source != nullptr;
        p.finished = false;
    }
}

// Also drops a pending re-arm, since the sweep it belonged to is being replaced.
void GraphView::RestartSweep() {
    for (GraphPane& p : panes) {
        p.finished = false;
        p.restart = true;
    }
    sweepRefresh = false;
    Replot(false);
    if (layers[1]) layers[1]->SetFlushInterval(panes[0].xAxis->span >= 0.5f ? kDataFlushMs : kSlowSweepFlushMs);
}

// Only requests the re-arm; TriggerIdle carries it out later, and ArmTrigger then shortens the
// flush interval again.
void GraphView::HoldSweepFlush() {
    sweepRefresh = true;
    if (layers[1]) layers[1]->SetFlushInterval(kSlowSweepFlushMs);
}

// ---- the dialogs

GraphFormPopup::GraphFormPopup(const char16_t* title, uint16_t h, uint16_t listId)
    : PopupWindow(title, h, kButtonOk | kButtonCancel), listId_(listId) {}

// Must run before rows are added, because list does not exist until then. The list fills the
// client area less a 2 pixel margin.
void GraphFormPopup::AddList() {
    const GuiRect c = GetClientRect();
    list = new FormList({int16_t(c.x + 2), int16_t(c.y + 2), int16_t(c.width - 4), int16_t(c.height - 4)}, listId_, u"",
                        this, &canvas);
    list->focusable = 1;
    AddControl(list);
}

bool GraphFormPopup::OnActivate() {
    SetFocus(listId_);
    return true;
}

void GraphFormPopup::Draw() {
    canvas.ToDeviceRect(GetClientRect());
    canvas.SetBackColor(0);
    canvas.EraseRect(GetClientRect());
    DrawControls();
    canvas.ResetClip();
}

// Fixed notation passes its decimal places. The others pass their digit count in the same field
// and set autoExponent, which tells the form how to read it.
FormNumberFormat ToFormFormat(const ::NumberFormat& format) {
    FormNumberFormat f;
    switch (format.GetNotation()) {
        case NotationFixed: f.decimals = int16_t(format.GetDecimalPlaces()); break;
        case NotationSignificant:
            f.decimals = int16_t(format.GetSignificantDigits());
            f.autoExponent = true;
            break;
        default:
            f.decimals = int16_t(format.GetDigits());
            f.autoExponent = true;
            break;
    }
    return f;
}

namespace {

// Built once; the texts are fetched again for every dialog (the language may have changed).
FormChoice g_enabledChoices[] = {{nullptr, 0, 0}, {nullptr, 0, 1}, {}};
// The values 0 and 1 are those ShowTriggerSettings puts in the dialog's edge field, so their order
// must stay falling, then rising.
FormChoice g_edgeChoices[] = {{nullptr, 0, 0}, {nullptr, 0, 1}, {}};
FormChoice g_stopChoices[] = {{nullptr, 0, 0}, {nullptr, 0, 1}, {}};
constexpr uint16_t kTriggerListId = 1, kTriggerLevelOptions = 95;
// Row ids start at 2 because the list itself has id 1 in the same popup.
enum : uint16_t { kRowEnabled = 2, kRowEdge = 3, kRowLevel = 4, kRowStop = 5 };

}  // namespace

// The height is computed for four rows, matching those OnCreate adds; a further row needs a larger
// count here.
TriggerSettingsDialog::TriggerSettingsDialog()
    : GraphFormPopup(GetUiText(texts::kTextTriggerSettings), uint16_t(ComputePopupHeight(4, true, false, 2)),
                     kTriggerListId) {}

// Rows are bound to the addresses of the dialog's fields, which is how edits reach
// ShowTriggerSettings after DoModal. Those fields and levelFormat must be set before the dialog
// opens, and the choice texts are filled in before the rows that use them.
bool TriggerSettingsDialog::OnCreate() {
    g_enabledChoices[0].text = GetUiText(texts::kTextDisabled);
    g_enabledChoices[1].text = GetUiText(texts::kTextEnabled);
    g_edgeChoices[0].text = GetUiText(texts::kTextFalling);
    g_edgeChoices[1].text = GetUiText(texts::kTextRising);
    g_stopChoices[0].text = GetUiText(texts::kTextOff);
    g_stopChoices[1].text = GetUiText(texts::kTextOn);
    AddList();
    auto* enabledRow = new FormItem(kRowEnabled, GetUiText(texts::kTextTriggerEnabled));
    enabledRow->BindInteger(&enabled, g_enabledChoices, 0, 0, 1, false);
    list->AddItem(enabledRow);
    auto* edgeRow = new FormItem(kRowEdge, GetUiText(texts::kTextTriggerEdge));
    edgeRow->BindInteger(&edge, g_edgeChoices, 0, 0, 1, false);
    list->AddItem(edgeRow);
    auto* levelRow = new FormItem(kRowLevel, GetUiText(texts::kTextTriggerLevel), 0, kTriggerLevelOptions);
    levelRow->BindFloat(&level, ToFormFormat(levelFormat), 0, 0, 1.0f, false);
    list->AddItem(levelRow);
    auto* stopRow = new FormItem(kRowStop, GetUiText(texts::kTextStopCondition), kIconStop);
    stopRow->BindInteger(&stop, g_stopChoices, 0, 0, 1, false);
    list->AddItem(stopRow);
    return PopupWindow::OnCreate();
}

}  // namespace fw
