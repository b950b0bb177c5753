// The Meter app: the automatic scale and its ticks, the dial drawn into its layer, the needle and the
// reading, the labels that open the choosers, throttled readings, and the app's state record.
#include "fw/apps/meter_app.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "fw/apps/readout_services.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/control.h"
#include "fw/ui/menu.h"

namespace fw {

namespace {

// These numbers identify the values in saved records, so changing one makes existing records
// unreadable or misread.
enum : int16_t {
    kMeterTagSource = 0,
    kMeterTagRun = 1,
    kMeterTagDivisions = 2,
    kMeterTagMinor = 3,
    kMeterTagFirst = 4,
    kMeterTagStep = 5,
    kMeterTagDecimals = 6,
};
constexpr uint16_t kLabelStyle = 139;
// In degrees to either side of upright; a value off the scale rests the needle here.
constexpr float kNeedleLimit = 39.0f;

// The formatter fills the global WString, while the window's code uses the one in fw, hence the
// copy.
WString Formatted(::NumberFormat& format, double v) {
    ::WString out;
    format.FormatValue(out, v);
    return WString(out.c_str());
}

}  // namespace

MeterApp::~MeterApp() {
    // The canvas must let go of the layer before it is deleted.
    canvas.ReleaseLayer();
    delete dialLayer;
}

// ---- scale

void MeterApp::UpdateScale(bool reset, bool currentRun) {
    // A reset forgets the shown value, as is needed for a new source; without it the reading and
    // needle value survive a change of scale.
    if (reset) reading = GetUiText(texts::kTextSymbol563);
    if (source) {
        run = source->GetCurrentRun();
        name = source->GetColumnName(1, 0);
        units.Format(GetUiText(texts::kTextSymbol565), source->GetColumnUnits(1, 0).c_str());
        // Copies, so that a failed GetRange leaves the previous limits in force.
        float lo = lowest, hi = highest;
        if (source->GetRange(1, currentRun ? run : 0, lo, hi)) {
            lowest = lo;
            highest = hi;
        }
        // A range without width gets one: 5 to 5 becomes 5 to 10. For 0 to 0 the span stays zero
        // and AutoTicks raises it to FLT_MIN.
        if (lowest == highest) highest = 2 * lowest;
        // Parks the needle at zero when the range spans it, otherwise at the low end, until a
        // reading comes.
        if (reset) value = (lowest < 0 && 0 < highest) ? 0.0f : lowest;
    } else {
        lowest = -10;
        highest = 10;
        run = 0;
        name = GetUiText(texts::kTextSymbol561);
        units.Empty();
        if (reset) value = 0;
    }
    AutoTicks(sweep, radius, std::fabs(highest - lowest), lowest);
    // AutoTicks sets just the tick figures; the end, span and degrees per unit have to be derived
    // from them afterwards.
    ApplyTicks();
}

// Chooses a round step. The span is scaled by powers of ten to a number s from 10 up to 100, and
// the smallest divisor that gives few enough labels wins. A span of 0.5 becomes 50 with e = -2;
// with room for 5 labels the divisor is 10, so the step is 0.1, with 6 divisions and 2 decimals.
void MeterApp::AutoTicks(float sweepDegrees, int radiusPixels, float spanValue, float low) {
    // The length of the dial's arc in pixels: 90 degrees at a radius of 100 give 157.
    const int arc = int(std::numbers::pi * double(sweepDegrees) * radiusPixels / 180.0);
    // Zero could never be multiplied up to 10, nor infinity brought below 100; the clamp and the
    // limits on e keep both loops finite.
    float s = std::clamp(spanValue, FLT_MIN, FLT_MAX);
    int e = 0;
    while (s >= 100) {
        ++e;
        s *= 0.1f;
        if (e >= 36) {
            e = 36;
            s = 1;
        }
    }
    while (s < 10) {
        --e;
        s *= 10;
        if (e <= -35) {
            e = -35;
            s = 100;
        }
    }
    decimals = e >= 0 ? 0 : (e > -8 ? -e : 8);
    const double u = std::pow(10.0, e);
    const WString sample(-u, decimals, false);
    const int w = std::max<int>(1, canvas.TextWidth(sample.c_str()));
    // Labels may cover about half the arc. For an arc of 157 and a label 20 wide that is 78 / 20 =
    // 3; the result is held between 3 and 5.
    const int labels = std::clamp(arc / 2 / w, 3, 5);
    static constexpr struct { int divisor, minor; } kCandidates[] = {{1, 5}, {2, 4}, {5, 5}, {10, 5}, {20, 4}, {50, 5}};
    for (const auto& c : kCandidates) {
        const int n = int(std::floor(s / float(c.divisor)));
        // The last candidate is accepted regardless, so the loop cannot end without a step.
        if (n <= labels || &c == &kCandidates[5]) {
            // One more division for the part of the span that the rounding down cut off: 24 in
            // steps of 5 gives 4, so 5 divisions are used.
            divisions = n + 1;
            step = float(c.divisor * u);
            minorDivisions = c.minor;
            break;
        }
    }
    // Rounds down to a multiple of the step, also below zero: -7 with a step of 5 starts at -10.
    firstTick = std::floor(low / step) * step;
}

// Must run after a change to the first tick, step or number of divisions, because the needle and
// tick angles use these results. A first tick of -10 with 5 divisions of 5 ends at 15, a span of
// 25.
void MeterApp::ApplyTicks() {
    lastTick = firstTick + float(divisions) * step;
    span = lastTick - firstTick;
    degreesPerUnit = sweep / span;
}

// Linear: the first tick falls on startAngle and the last one a full sweep further.
float MeterApp::ValueToAngle(float v) const { return (v - firstTick) / span * sweep + startAngle; }

// Turns a point about the pivot, clockwise for positive angles because y grows downward: a point
// 50 above the pivot, turned by 90, lies 50 to its right. An angle that is not finite counts as 0,
// since it could not be converted to pixels. The pivot must have been set by DrawDial.
MeterPoint MeterApp::RotatePoint(MeterPoint p, float angle) const {
    const double r = std::isfinite(angle) ? double(angle) * std::numbers::pi / 180.0 : 0.0;
    const double dx = p.x - pivot.x, dy = p.y - pivot.y;
    return {int16_t(pivot.x + int(std::cos(r) * dx - std::sin(r) * dy)),
            int16_t(pivot.y + int(std::sin(r) * dx + std::cos(r) * dy))};
}

void MeterApp::DrawRotatedLine(MeterPoint p, MeterPoint q, float angle) {
    const MeterPoint a = RotatePoint(p, angle), b = RotatePoint(q, angle);
    canvas.DrawLine(a.x, a.y, b.x, b.y, false, false);
}

// ---- drawing

void MeterApp::DrawDial(bool newLayer) {
    // Nothing is drawn or set up behind another window, so OnActivate has to call this again.
    if (CurrentWindow() != this && !printing) return;
    const GuiRect client = GetClientRect();
    bool intoLayer = false;
    if (newLayer && !printing) {
        // Released before it is deleted, so that the canvas does not go on drawing into a dead
        // layer. If no new one can be made, the dial goes straight to the canvas.
        canvas.ReleaseLayer();
        delete dialLayer;
        dialLayer = canvas.CreateLayer(client);
        if (dialLayer) {
            dialLayer->SetFlushInterval(0);
            intoLayer = canvas.SelectLayer(dialLayer);
        }
    }
    canvas.SetBackColor(0);
    canvas.EraseRect(client);
    const int X = dial.x, Y = dial.y, W = dial.width, H = dial.height;
    const int16_t cx = int16_t(X + W / 2);
    pointA = {cx, int16_t(Y + 12)};
    // This and pointA and pointB are used by RotatePoint and DrawNeedle, so the dial must have
    // been drawn before the needle.
    pivot = {cx, int16_t(Y + radius)};
    canvas.SetPenColor(2);
    tickFormat.SetDigits(decimals);
    tickFormat.SetZeroBand(double(step) / minorDivisions);
    tickFormat.SetExponentLow(-decimals - 1);

    // The label of a value centred on the label point rotated by `angle`.
    const MeterPoint labelAt = {cx, int16_t(Y + 12 + H / 7 + H / 24)};
    auto label = [&](const WString& text, float angle) {
        const MeterPoint p = RotatePoint(labelAt, angle);
        const int h = canvas.GetFontHeight(), w = canvas.TextWidth(text.c_str());
        canvas.DrawText(text.c_str(), {int16_t(p.x - w / 2 - 1), int16_t(p.y - h / 2), int16_t(w + 2), int16_t(h)},
                        kTextCenter | kTextVCenter, 0, 3);
    };
    canvas.SetPenColor(3);
    canvas.SetTextColor(3);
    canvas.SelectFont(5);
    // The two end ticks are longer than the ones between and are labelled in font 5; the loop
    // below leaves both ends out.
    const MeterPoint endInner = {cx, int16_t(Y + 12 + H / 6)};
    DrawRotatedLine(pointA, endInner, startAngle);
    DrawRotatedLine(pointA, endInner, endAngle);
    label(Formatted(tickFormat, firstTick), startAngle);
    label(Formatted(tickFormat, lastTick), endAngle);

    const float m = step / float(minorDivisions);
    const MeterPoint majorEnd = {cx, int16_t(Y + 12 + H / 7)}, minorEnd = {cx, int16_t(Y + 12 + H / 12)};
    float v = firstTick;
    for (int i = 0; i <= divisions; ++i) {
        canvas.SelectFont(1);
        canvas.SetPenColor(3);
        if (firstTick < v && v < lastTick) {
            const float a = ValueToAngle(v);
            // Adding steps in floating point can miss zero by a tiny remainder, as from -0.3 in
            // steps of 0.1. A tick within one minor step of zero is therefore set to exactly 0,
            // and the following ticks count on from there.
            if (-m < v && v < m) {
                canvas.SelectFont(5);
                v = 0;
            }
            DrawRotatedLine(pointA, majorEnd, a);
            label(Formatted(tickFormat, v), a);
        }
        float u = v + m;
        // Starts at 1 because the major tick holds place 0: 5 minor divisions give 4 short ticks.
        for (int j = 1; j < minorDivisions; ++j, u += m) {
            if (!(firstTick < u && u < lastTick)) continue;
            canvas.SetPenColor(2);
            DrawRotatedLine(pointA, minorEnd, ValueToAngle(u));
        }
        v += step;
    }
    canvas.SetPenColor(3);
    // The arc is made of short chords, one for every 4 pixels of width: a dial 200 wide uses steps
    // of a fiftieth of the sweep. The lower limit of 1 avoids a division by zero on a tiny dial.
    const float d = sweep / float(std::max(1, W / 4));
    MeterPoint prev = RotatePoint(pointA, startAngle);
    for (float a = startAngle + d; a < endAngle; a += d) {
        const MeterPoint p = RotatePoint(pointA, a);
        canvas.DrawLine(prev.x, prev.y, p.x, p.y, false, false);
        prev = p;
    }
    // The added steps rarely hit the end angle exactly, so the last chord is drawn to it
    // separately.
    const MeterPoint end = RotatePoint(pointA, endAngle);
    canvas.DrawLine(prev.x, prev.y, end.x, end.y, false, false);
    pointB = {cx, int16_t(Y + 12 + H / 12)};
    canvas.SelectFont(1);
    if (intoLayer) canvas.FlushLayer(true);
}

void MeterApp::DrawNeedle() {
    const int X = dial.x, Y = dial.y, W = dial.width, H = dial.height;
    const int16_t cx = int16_t(X + W / 2);
    canvas.SetPenColor(3);
    // The same mapping as ValueToAngle, but limited. With a scale from 0, 2 degrees per unit and a
    // start of -30, the value 10 stands at -10.
    const float angle = std::clamp((value - firstTick) * degreesPerUnit + startAngle, -kNeedleLimit, kNeedleLimit);
    const MeterPoint tip = {pointB.x, int16_t(pointB.y + 5)};
    const MeterPoint left = {int16_t(cx - 5), int16_t(Y + H - H / 5)}, right = {int16_t(cx + 5), left.y};
    DrawRotatedLine(tip, left, angle);
    DrawRotatedLine(tip, right, angle);
    DrawRotatedLine(left, right, angle);

    canvas.SelectFont(2);
    canvas.SetBackColor(0);
    canvas.SetTextColor(3);
    const int h = canvas.GetFontHeight();
    const int total = canvas.TextWidth(reading.c_str());
    const int point = reading.Find(u".");
    // Puts the decimal point at the centre, so the reading stays still when the digits before or
    // after it change in number. Text without a point is centred as a whole.
    const int x = point >= 0 ? cx - canvas.TextWidth(reading.c_str(), point) : cx - total / 2;
    const int16_t top = int16_t(Y + H - h);
    canvas.DrawText(reading.c_str(), {int16_t(x), top, int16_t(total + 1), int16_t(h)}, kTextLeft, 0, 3);
    canvas.SelectFont(5);
    const int uw = canvas.TextWidth(units.c_str());
    canvas.DrawText(units.c_str(), {int16_t(x + total + 5), int16_t(top + 3), int16_t(uw + 1), int16_t(h)}, kTextLeft,
                    0, 3);
    canvas.SelectFont(1);
}

// On the screen the finished dial is copied from its layer and just the needle and reading are
// drawn over it, which spares redrawing the ticks for each value. Printing, or having no layer,
// draws everything directly.
void MeterApp::Draw() {
    if (printing) {
        DrawDial(false);
        DrawNeedle();
    } else if (dialLayer && canvas.BeginLayer(GetClientRect())) {
        canvas.CopyLayerBits(dialLayer);
        DrawNeedle();
        canvas.FlushLayer(false);
    } else {
        DrawDial(false);
        DrawNeedle();
    }
    DrawControls();
}

void MeterApp::Repaint() {
    if (CurrentWindow() == this || printing) Draw();
}

// Rebuilds the title controls from name and units, so UpdateScale must have run first. It ends
// with a repaint, and callers need none of their own.
void MeterApp::BuildLabels() {
    children.DeleteAll();
    focusId = 0;
    GuiCanvas& screen = ScreenCanvas();
    const int wn = screen.TextWidth(name.c_str()), wu = units.IsEmpty() ? 0 : screen.TextWidth(units.c_str());
    const int cx = dial.x + dial.width / 2;
    // The 12 covers 4 pixels of slack in each field and a gap of 4. With a name of 60, units of 20
    // and the centre at 100, the pair runs from 54 to 146.
    const int left = cx - (wn + wu + 12) / 2;
    const int16_t h = int16_t(GetFontHeightById(1));
    auto* n = new TextField({int16_t(left), 0, int16_t(wn + 4), h}, kNameLabel, 1, name.c_str(), kLabelStyle, &canvas);
    AddControl(n);
    n->SetState(0);
    if (!units.IsEmpty()) {
        auto* u = new TextField({int16_t(left + wn + 8), 0, int16_t(wu + 4), h}, kUnitsLabel, 1, units.c_str(),
                                kLabelStyle, &canvas);
        AddControl(u);
        u->SetState(0);
    }
    Repaint();
}

void MeterApp::UpdateReading() {
    // Stays when a read below fails; the needle value is then left as it was, and no repaint is
    // made.
    reading = GetUiText(texts::kTextSymbol563);
    if (!source) return;
    if (source->IsText(1)) {
        const int32_t last = source->GetLastIndex(run);
        float row[2] = {0, 0};
        uint32_t position = uint32_t(last);
        uint16_t got = 0;
        if (!source->ReadPoints(position, run, row, 1, got) || got == 0) return;
        // For a text source the needle follows the first number of the row, while the reading
        // shows the entry's text.
        value = row[0];
        if (auto* user = dynamic_cast<UserDataSource*>(source)) reading = user->GetEntryText(uint32_t(last));
    } else {
        float row[2] = {0, 0};
        if (!source->GetLastPoint(run, row)) return;
        value = row[1];
        ::NumberFormat format = source->GetNumberFormat(1);
        reading = Formatted(format, double(value));
    }
    Repaint();
}

// ---- window operations

bool MeterApp::OnCreate() {
    menu = new GuiMenu;
    menu->AddItem(kCommandAutoScale, GetUiText(texts::kTextAutoScale));
    menu->AddItem(kCommandReset, GetUiText(texts::kTextReset));
    menu->AddItem(0, u"");
    menu->AddItem(kCommandPrint, GetUiText(texts::kTextPrint));
    tickFormat.SetNotation(1);
    tickFormat.SetDigits(1);
    tickFormat.SetZeroSnap(true);
    // Sets the name, units and ticks that the labels and dial below depend on.
    UpdateScale(true, false);
    // The factory creates the window on its rectangle without a SetRect: the dial is placed here too.
    PlaceDial();
    BuildLabels();
    return true;
}

// The client less 5 pixels on every side and a line of font 1 for the labels.
void MeterApp::PlaceDial() {
    const GuiRect c = GetClientRect();
    const int f1 = GetFontHeightById(1);
    dial = {int16_t(c.x + 5), int16_t(c.y + 5 + f1), int16_t(c.width - 10), int16_t(c.height - 10 - f1)};
}

void MeterApp::SetRect(const GuiRect& r) {
    GuiWindow::SetRect(r);
    PlaceDial();
    // The layer has the size of the old client area and must be made anew.
    DrawDial(true);
    BuildLabels();
}

bool MeterApp::OnActivate() {
    if (menu) App().SetSoftKeyMenu(menu);
    // Drops a source that has gone, so that the attach step can choose a default in its place.
    OnSensorDetached(0);
    OnSensorAttached();
    DrawDial(true);
    // Makes a reading due on the next idle turn, without waiting out the interval since the last
    // one.
    lastUpdate = 0;
    startLive = true;
    return true;
}

// The order counts: the scale provides the ticks for the dial and the name and units for the
// labels, and the reading comes last because the reset blanks it.
void MeterApp::TakeSource(LoggerDataSource* s) {
    source = s;
    UpdateScale(true, false);
    DrawDial(true);
    BuildLabels();
    UpdateReading();
}

bool MeterApp::OnMenuCommand(uint16_t id, bool) {
    switch (id) {
        case kCommandAutoScale:
            SetModified(true);
            // Auto scale asks for the range of the current run, Reset for that of run 0. Neither
            // clears the reading or the needle value.
            UpdateScale(false, true);
            DrawDial(true);
            Repaint();
            break;
        case kCommandReset:
            UpdateScale(false, false);
            DrawDial(true);
            Repaint();
            break;
        case kCommandPrint:
            if (const auto& print = Readouts().createPrintJob) print(true);
            break;
        default: break;
    }
    return true;
}

bool MeterApp::OnCommand(uint16_t id) {
    const ReadoutServices& s = Readouts();
    LoggerDataSource* chosen = nullptr;
    if (id == kNameLabel) {
        const DataSourceChoice c = s.chooseDataSource ? s.chooseDataSource(id, source, false) : DataSourceChoice{};
        // Dismissing the chooser, clearing it or picking the same source again changes nothing, so
        // the window is not marked as modified.
        if (c.kind == DataSourceChoice::kChosen && c.source != source) chosen = c.source;
    } else if (id == kUnitsLabel && source) {
        LoggerDataSource* other = s.chooseAlternativeUnit ? s.chooseAlternativeUnit(id, source) : nullptr;
        if (other != source) chosen = other;
    } else {
        return false;
    }
    if (!chosen) return true;
    SetModified(true);
    TakeSource(chosen);
    return true;
}

void MeterApp::OnSamplingStarted() {
    OnSensorAttached();
    // A source that was already there is skipped by OnSensorAttached, so it is moved to the new
    // run here; its scale is left as it is.
    if (source) run = source->GetCurrentRun();
    lastUpdate = Now();
}

void MeterApp::OnSensorAttached() {
    if (source) return;
    // The empty list tells the service that nothing is shown yet.
    const auto& find = Readouts().findDefaultSource;
    if (LoggerDataSource* d = find ? find({}) : nullptr) TakeSource(d);
}

void MeterApp::OnSensorDetached(uint32_t) {
    if (!source || LoggerDataSource::IsListed(source)) return;
    // Cleared before UpdateScale, which would otherwise call into an object that may no longer
    // exist.
    source = nullptr;
    UpdateScale(true, false);
    DrawDial(true);
    BuildLabels();
}

void MeterApp::OnIdle() {
    const uint32_t now = Now();
    if (now - lastUpdate < kIdleReadingMs) return;
    lastUpdate = now;
    if (App().IsSampling()) {
        UpdateReading();
        return;
    }
    ReadLiveSensorValues(startLive);
    startLive = false;
    // UpdateReading reads from the member run, so it is switched to the live run for one call and
    // put back; otherwise SaveState would store the live run.
    const uint16_t kept = run;
    run = kLiveRun;
    UpdateReading();
    run = kept;
}

void MeterApp::OnMeasurementsChanged(uint32_t) {
    const uint32_t now = Now();
    if (now - lastUpdate <= kNotifiedReadingMs) return;
    // Moves the shared time stamp, so a reading made on a notification also delays the next idle
    // one.
    lastUpdate = now;
    UpdateReading();
}

// ---- the state record

int MeterApp::SaveState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    if (!HeadersOnlySave()) {
        s->WriteLong(kMeterTagSource, source ? int32_t(source->handle()) : -1);
        s->WriteLong(kMeterTagRun, run);
        s->WriteLong(kMeterTagDivisions, divisions);
        s->WriteLong(kMeterTagMinor, minorDivisions);
        // The last tick and the span are not stored, because ApplyTicks derives them from these
        // values.
        s->WriteDouble(kMeterTagFirst, double(firstTick));
        s->WriteDouble(kMeterTagStep, double(step));
        s->WriteLong(kMeterTagDecimals, decimals);
    }
    SetModified(false);
    return sink.GetError();
}

int MeterApp::LoadState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    auto clear = [s] { s->ClearNotFound(); };
    SetSaveState(true);
    int32_t id = -1, number = run;
    if (s->ReadLong(kMeterTagSource, &id) != 0) id = -1;
    clear();
    source = id == -1 ? nullptr : LoggerDataSource::Lookup(uint32_t(id));
    if (s->ReadLong(kMeterTagRun, &number) == 0) run = uint16_t(number);
    clear();
    // Works out the automatic scale first, so that its figures stand in for stored ones that are
    // missing or rejected.
    UpdateScale(false, false);
    BuildLabels();
    // The stored scale, taken only when it is whole and sound: a damaged one keeps the automatic scale
    // (no endless tick loop, no division by zero).
    int32_t n = divisions, minor = minorDivisions, places = decimals;
    double first = firstTick, major = step;
    s->ReadLong(kMeterTagDivisions, &n);
    clear();
    s->ReadLong(kMeterTagMinor, &minor);
    clear();
    s->ReadDouble(kMeterTagFirst, &first);
    clear();
    s->ReadDouble(kMeterTagStep, &major);
    clear();
    s->ReadLong(kMeterTagDecimals, &places);
    clear();
    // Checked in the floats the dial computes with.
    const float f = float(first), st = float(major), last = f + float(n) * st, width = last - f;
    // The width test catches steps too small for a float: a first tick of 1e9 with 5 divisions of
    // 1 adds up to 1e9 again, a width of 0. The limit on divisions also bounds the work in
    // DrawDial.
    const bool sound = n >= 1 && n <= 50 && minor >= 1 && minor <= 10 && places >= 0 && places <= 8 &&
                       std::isfinite(f) && std::isfinite(st) && st > 0 && std::isfinite(last) && width >= FLT_MIN &&
                       std::isfinite(sweep / width);
    if (sound) {
        divisions = n;
        minorDivisions = minor;
        firstTick = float(first);
        step = float(major);
        decimals = places;
    }
    // Brings the derived figures into line with the stored scale if it was taken; with the
    // automatic one it repeats the same result.
    ApplyTicks();
    SetModified(false);
    return s->GetError();
}

void RegisterMeterApp() {
    AppWindowClass cls;
    // Hands a new window to the caller. No showRange is set here, unlike in the Digits app.
    cls.create = []() -> GuiWindow* { return new MeterApp; };
    RegisterAppWindow(kAppMeter, cls);
}

}  // namespace fw
