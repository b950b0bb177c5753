// The Digits app: box layout and title controls, the values with their last-shown fallback and shrinking
// fonts, the choosers behind the titles, live readings while idle, and the app's state record.
#include "fw/apps/digits_app.h"

#include <algorithm>
#include <memory>

#include "base/NumberFormat.h"
#include "fw/apps/readout_services.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app.h"
#include "fw/ui/control.h"
#include "fw/ui/menu.h"

namespace fw {

namespace {

constexpr int kInset = 5;
constexpr uint16_t kTitleStyle = 139;
constexpr uint32_t kValueFlags = kTextCenter | kTextVCenter | kTextErase | kTextClip;  // 4370
// Indexed in step with the command ids: OnCreate gives entry i the id kCommandTwo + i, so the
// order here must follow the ids.
constexpr uint16_t kMenuTexts[4] = {texts::kTextTwo, texts::kTextFour, texts::kTextSix, texts::kTextEight};

// Record tags.
enum : int16_t { kTagBoxCount = 0, kTagBox = 1, kTagBoxSource = 0, kTagBoxRun = 1 };

// Picks the sources whose values are redrawn between runs; DrawAllValues(true) leaves a box with
// another kind of source as it stands on the screen.
bool IsSensorOrCalculation(LoggerDataSource* s) {
    return s->kind() == kSourceSensor || s->kind() == kSourceCalculation;
}

// Used after a read that may find nothing, so that a missing tag or record does not linger as the
// error LoadState returns.
void ClearNotFound(FirmwareTaggedFile* s) { s->ClearNotFound(); }

}  // namespace

// ---- boxes

void DigitsApp::SetBoxSource(DigitsSlot& box, LoggerDataSource* source) {
    box.source = source;
    // The run is set first because the column name and units are asked for that run.
    box.run = source->GetCurrentRun();
    box.name = source->GetColumnName(1, box.run);
    box.units.Format(GetUiText(texts::kTextSymbol565), source->GetColumnUnits(1, box.run).c_str());
    // The remembered text belongs to the previous source or run; left in place, DrawValue would
    // show it under the new title until a reading arrives.
    box.lastValue.Empty();
}

// Leaves the geometry and font alone. The placeholder name keeps a title on the box that can still
// be selected to choose a source, while the empty units make PlaceTitleControls leave out the
// second control.
void DigitsApp::EmptyBox(DigitsSlot& box) {
    box.source = nullptr;
    box.run = 0;
    box.name = GetUiText(texts::kTextSymbol561);
    box.units.Empty();
    box.lastValue.Empty();
}

// Places the boxes for a count brought to an even number from 2 to 8: 5 becomes 4 and 0 becomes 2.
// Titles are measured here, so names and units must be set before the call. Pass redraw as false
// when the window must not paint, for instance because another one is in front.
void DigitsApp::Layout(uint16_t count, bool redraw) {
    count = uint16_t(std::clamp<int>(count, 2, kMaxBoxes) & ~1);
    boxCount = count;
    // The controls are deleted next, so the focus must not go on naming one of them; OnKeyUp and
    // OnCommand look this id up.
    focusId = 0;
    children.DeleteAll();
    const GuiRect all = GetClientRect();
    const int x0 = all.x + kInset, y0 = all.y + kInset;
    const int W = all.width - 2 * kInset, H = all.height - 2 * kInset;
    const int band = GetFontHeightById(1) + 4;
    const uint16_t font = uint16_t(5 - count / 2);  // 4, 3, 2, 1
    // Runs over the full array, not just the visible boxes, so that a box beyond the count gives
    // up its source.
    for (int f = 0; f < kMaxBoxes; ++f) {
        DigitsSlot& b = boxes[f];
        b.index = uint16_t(f);
        if (f >= count) {
            EmptyBox(b);
            continue;
        }
        GuiRect box;
        // Two boxes are stacked at full width. Larger counts use two columns filled row by row:
        // with 6 boxes there are 3 rows, and box 3 lands in the right column of the second row.
        if (count <= 2) {
            box = {int16_t(x0), int16_t(y0 + (H / 2) * f), int16_t(W), int16_t(H / 2 - 5)};
        } else {
            const int rows = count / 2;
            box = {int16_t(x0 + (W / 2) * (f % 2)), int16_t(y0 + (H / rows) * (f / 2)), int16_t(W / 2 - 2),
                   int16_t(H / rows - 5)};
        }
        b.titleBand = {box.x, box.y, box.width, int16_t(band)};
        // Starts on the last pixel row of the title band, so the two frames share one line; the
        // one added to the height makes up for that overlap.
        b.valueArea = {box.x, int16_t(box.y + band - 1), box.width, int16_t(box.height - band + 1)};
        // Also undoes the shrinking done by DrawValue, which lowers this font and keeps it
        // lowered.
        b.valueFont = font;
        if (!b.source) EmptyBox(b);
        PlaceTitleControls(f);
    }
    if (redraw) Draw();
}

// Replaces the two title controls of a box. Ids run in pairs, the name at kFirstTitleId + 2 * f
// and the units right after it, and OnCommand decodes them by the same rule. Removing the old pair
// first matters when the call does not come from Layout, which has already deleted the children.
void DigitsApp::PlaceTitleControls(int f) {
    DigitsSlot& b = boxes[f];
    const uint16_t nameId = uint16_t(kFirstTitleId + 2 * f), unitsId = uint16_t(nameId + 1);
    RemoveControl(nameId);
    RemoveControl(unitsId);
    GuiCanvas& c = canvas;
    c.SelectFont(1);
    const GuiRect& band = b.titleBand;
    b.nameWidth = int16_t(c.TextWidth(b.name.c_str()) + 4);
    b.unitsWidth = b.units.IsEmpty() ? int16_t(0) : int16_t(c.TextWidth(b.units.c_str()) + 4);
    // When both do not fit, the name gives up width and the units keep theirs. In a band 100 wide,
    // a name of 90 and units of 30 leave the name 66 at the left edge; a name of 40 and units of
    // 20 take 62 with the gap and start 19 in.
    if (b.nameWidth + b.unitsWidth + 4 > band.width) {
        b.nameWidth = int16_t(std::max(0, band.width - b.unitsWidth - 4));
        b.labelX = band.x;
    } else {
        const int total = b.nameWidth + (b.unitsWidth ? b.unitsWidth + 2 : 0);
        b.labelX = int16_t(band.x + (band.width - total) / 2);
    }
    const int16_t y = int16_t(band.y + 2), h = int16_t(band.height - 4);
    std::u16string name(b.name.c_str());
    AddControl(new TextField({b.labelX, y, b.nameWidth, h}, nameId, 0, name.c_str(), kTitleStyle, &canvas));
    if (b.unitsWidth)
        AddControl(new TextField({int16_t(b.labelX + b.nameWidth + 2), y, b.unitsWidth, h}, unitsId, 0, b.units.c_str(),
                                 kTitleStyle, &canvas));
}

// Gives empty boxes default sources, provided the services are installed and report a fresh
// experiment. It neither places titles nor draws, so after a true result the caller must do both.
bool DigitsApp::FillEmptyBoxes() {
    const ReadoutServices& s = Readouts();
    if (!s.freshExperiment || !s.freshExperiment() || !s.findDefaultSource) return false;
    bool filled = false;
    for (int f = 0; f < boxCount; ++f) {
        if (boxes[f].source) continue;
        // Rebuilt on each turn so that the service also sees the sources assigned to earlier boxes
        // by this loop.
        std::vector<LoggerDataSource*> shown;
        for (int g = 0; g < boxCount; ++g)
            if (boxes[g].source) shown.push_back(boxes[g].source);
        LoggerDataSource* d = s.findDefaultSource(shown);
        // The list of shown sources would be the same for the next empty box, so asking again is
        // pointless.
        if (!d) break;
        SetBoxSource(boxes[f], d);
        filled = true;
    }
    return filled;
}

void DigitsApp::SetSources(const DigitsRange& sources) {
    // An odd list drops its last source; a single source still gets the smallest layout.
    const uint16_t count = uint16_t(std::clamp<size_t>(sources.size() & ~size_t(1), 2, kMaxBoxes));
    for (int f = 0; f < kMaxBoxes; ++f) {
        // The size test matters for a list of one: its count is raised to 2, but index 1 does not
        // exist. A null entry also leaves its box empty.
        if (f < count && size_t(f) < sources.size() && sources[size_t(f)])
            SetBoxSource(boxes[f], sources[size_t(f)]);
        else
            EmptyBox(boxes[f]);
    }
    Layout(count, true);
    SetModified(true);
}

// ---- drawing

void DigitsApp::DrawBox(int f) {
    DigitsSlot& b = boxes[f];
    canvas.SetPenColor(1);
    canvas.DrawRect(b.valueArea);
    // Drawn after the value frame so that the band's colour wins on the line they share.
    canvas.SetPenColor(2);
    canvas.DrawRect(b.titleBand);
    RedrawControl(uint16_t(kFirstTitleId + 2 * f));
    RedrawControl(uint16_t(kFirstTitleId + 2 * f + 1));
    DrawValue(f, b.run);
}

// Draws the last reading of the given run, which is a parameter so that live values can be shown
// without changing the run stored in the box. With no reading, the text last shown is repeated,
// and dashes appear if there is none.
void DigitsApp::DrawValue(int f, uint16_t run) {
    DigitsSlot& b = boxes[f];
    const WString dashes(GetUiText(texts::kTextSymbol563));
    WString text = dashes;
    if (LoggerDataSource* s = b.source) {
        if (s->IsText(1)) {
            if (auto* user = dynamic_cast<UserDataSource*>(s))
                text = user->GetEntryText(uint32_t(s->GetLastIndex(run)));
        } else {
            float row[2] = {0, 0};
            if (s->GetLastPoint(run, row)) {
                ::NumberFormat format = s->GetNumberFormat(1);
                ::WString out;
                format.FormatValue(out, double(row[1]));
                text = out.c_str();
            }
        }
    }
    // Dashes and empty text are not stored in lastValue, so a gap in the data cannot wipe out the
    // last real reading.
    if (text.IsEmpty() || text == dashes) {
        if (!b.lastValue.IsEmpty()) text = b.lastValue;
    } else {
        b.lastValue = text;
    }
    canvas.SetBackColor(0);
    canvas.SetTextColor(3);
    canvas.SelectFont(b.valueFont);
    // One pixel inside the frame, because the text is drawn with erasing and would otherwise rub
    // out the border.
    const GuiRect r = {int16_t(b.valueArea.x + 1), int16_t(b.valueArea.y + 1), int16_t(b.valueArea.width - 2),
                       int16_t(b.valueArea.height - 2)};
    // At most one font step per draw, down to font 1. The smaller font stays until the next
    // Layout, so the size does not jump back and forth as the value changes length.
    if (canvas.TextWidth(text.c_str()) > r.width - 4 && b.valueFont > 1) canvas.SelectFont(--b.valueFont);
    canvas.DrawText(text.c_str(), r, kValueFlags, 0, 3);
    canvas.SelectFont(1);
}

void DigitsApp::Draw() {
    canvas.SetBackColor(0);
    canvas.EraseRect(GetClientRect());
    for (int f = 0; f < std::min<int>(boxCount, kMaxBoxes); ++f) DrawBox(f);
}

// Live drawing reads kLiveRun for sensors and calculations; otherwise each box shows the run it
// holds.
void DigitsApp::DrawAllValues(bool live) {
    for (int f = 0; f < boxCount; ++f) {
        LoggerDataSource* s = boxes[f].source;
        if (!live)
            DrawValue(f, boxes[f].run);
        else if (s && IsSensorOrCalculation(s))
            DrawValue(f, kLiveRun);
    }
}

// ---- window operations

bool DigitsApp::OnCreate() {
    Layout(2, false);
    menu = new GuiMenu;
    for (uint16_t i = 0; i < 4; ++i) menu->AddItem(uint16_t(kCommandTwo + i), GetUiText(kMenuTexts[i]));
    return true;
}

bool DigitsApp::OnActivate() {
    lastReading = Now();
    // Makes the first live reading after activation pass true to ReadLiveSensorValues; OnIdle then
    // clears it.
    startSensors = true;
    if (menu) App().SetSoftKeyMenu(menu);
    // Detaching comes first: it empties boxes whose source has gone, and the attach step can then
    // fill them.
    OnSensorDetached(0);
    OnSensorAttached();
    Draw();
    return true;
}

void DigitsApp::OnIdle() {
    const uint32_t now = Now();
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32.
    if (now - lastReading < kReadingIntervalMs) return;
    lastReading = now;
    // During sampling the values come from the boxes' own runs, and the live read is skipped.
    if (App().IsSampling()) {
        DrawAllValues(false);
        return;
    }
    ReadLiveSensorValues(startSensors);
    startSensors = false;
    DrawAllValues(true);
}

void DigitsApp::OnMeasurementsChanged(uint32_t) {
    // Compares with the last idle reading but does not move lastReading, so notifications do not
    // put off the next idle turn.
    if (Now() - lastReading < kReadingIntervalMs) return;
    DrawAllValues(false);
}

bool DigitsApp::OnKeyUp(uint16_t key) {
    // Enter moves into the titles only when none has the focus; with one focused it goes on to
    // GuiWindow. Esc works the other way round.
    const bool focused = children.FindById(focusId) != nullptr;
    if (key == kKeyEnter && !focused) {
        SetFocus(kFirstTitleId);
        return true;
    }
    if (key == kKeyEsc && focused) {
        SetFocus(-1);
        return true;
    }
    return GuiWindow::OnKeyUp(key);
}

bool DigitsApp::OnMenuCommand(uint16_t id, bool) {
    if (id >= kCommandTwo && id <= kCommandEight) {
        // An id of 3 gives 6 boxes. The count is raised before filling because FillEmptyBoxes
        // stops at boxCount, and Layout must follow to give the added boxes their places.
        boxCount = uint16_t(2 * id);
        FillEmptyBoxes();
        Layout(boxCount, true);
    }
    SetModified(true);
    return true;
}

bool DigitsApp::OnCommand(uint16_t id) {
    if (!children.FindById(focusId)) return false;
    SetModified(true);
    if (id < kFirstTitleId) return true;
    // Reverses the pairing of PlaceTitleControls: an offset of 5 is box 2, and being odd it means
    // the units.
    const int f = (id - kFirstTitleId) / 2;
    if (f >= boxCount) return true;
    DigitsSlot& b = boxes[f];
    const ReadoutServices& s = Readouts();
    if ((id - kFirstTitleId) % 2 == 0) {
        const DataSourceChoice choice =
            s.chooseDataSource ? s.chooseDataSource(id, b.source, b.source != nullptr) : DataSourceChoice{};
        if (choice.kind == DataSourceChoice::kDismissed) return true;
        if (choice.kind == DataSourceChoice::kCleared || !choice.source)
            EmptyBox(b);
        else
            SetBoxSource(b, choice.source);
        // The title widths have changed, so everything is placed anew; this also drops the focus
        // and restores the full font size.
        Layout(boxCount, true);
    } else if (b.source) {
        LoggerDataSource* other = s.chooseAlternativeUnit ? s.chooseAlternativeUnit(id, b.source) : nullptr;
        if (other) SetBoxSource(b, other);
        Layout(boxCount, true);
    }
    return true;
}

void DigitsApp::OnSamplingStarted() {
    FillEmptyBoxes();
    for (int f = 0; f < boxCount; ++f) {
        if (boxes[f].source) {
            LoggerDataSource* s = boxes[f].source;
            // Setting the same source again moves the box to the new run, rereads its name and
            // units and forgets the value of the old run.
            SetBoxSource(boxes[f], s);
        }
        PlaceTitleControls(f);
        DrawBox(f);
    }
    lastReading = Now();
}

void DigitsApp::OnSensorAttached() {
    if (FillEmptyBoxes()) Layout(boxCount, CurrentWindow() == this);
}

void DigitsApp::OnSensorDetached(uint32_t) {
    // A listed source is kept. The pointer is tested against the list without being dereferenced,
    // since its object may be gone. The argument is ignored, which is why OnActivate can pass 0.
    for (DigitsSlot& b : boxes)
        if (b.source && !LoggerDataSource::IsListed(b.source)) EmptyBox(b);
    Layout(boxCount, CurrentWindow() == this);
}

void DigitsApp::SetRect(const GuiRect& r) {
    // The base class goes first because Layout works from the client rectangle.
    GuiWindow::SetRect(r);
    Layout(boxCount, false);
}

// ---- the state record

int DigitsApp::SaveState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    const bool data = !HeadersOnlySave();
    if (data) s->WriteLong(kTagBoxCount, boxCount);
    // The box records are written even in a headers-only save, but then without the source and run
    // inside them.
    for (int f = 0; f < boxCount; ++f) {
        RecordSink child;
        FirmwareTaggedFile* c = child.GetStore();
        if (!c) continue;
        if (data) {
            // An empty box is stored as -1, which LoadState takes as no source.
            c->WriteLong(kTagBoxSource, boxes[f].source ? int32_t(boxes[f].source->handle()) : -1);
            c->WriteLong(kTagBoxRun, boxes[f].run);
        }
        if (c->GetError() != 0) continue;
        sink.WriteNested(kTagBox, child);
    }
    SetModified(false);
    return sink.GetError();
}

int DigitsApp::LoadState(RecordSink& sink) {
    FirmwareTaggedFile* s = sink.GetStore();
    if (!s) return -1;
    // With no boxes and no controls, a draw during loading finds nothing half restored.
    boxCount = 0;
    children.DeleteAll();
    int32_t count = 2;
    if (s->ReadLong(kTagBoxCount, &count) != 0) count = 2;
    ClearNotFound(s);
    // A damaged count becomes the nearest valid one: 2..8, even.
    count = std::clamp<int32_t>(count, 2, kMaxBoxes);
    count += count & 1;
    count = std::min<int32_t>(count, kMaxBoxes);
    for (int f = 0; f < count; ++f) {
        std::unique_ptr<FirmwareTaggedFile> child;
        // Records are counted from 1. If one is missing, its box keeps what it had, and Layout
        // supplies the placeholder name if it has no source.
        if (s->ReadRecord(kTagBox, &child, uint32_t(f + 1)) != 0 || !child) {
            ClearNotFound(s);
            continue;
        }
        int32_t id = -1, run = 0;
        child->ReadLong(kTagBoxSource, &id);
        child->ReadLong(kTagBoxRun, &run);
        DigitsSlot& b = boxes[f];
        LoggerDataSource* source = id == -1 ? nullptr : LoggerDataSource::Lookup(uint32_t(id));
        if (source) {
            SetBoxSource(b, source);
            // Must come after SetBoxSource, which sets the source's current run.
            b.run = uint16_t(run);
        } else {
            EmptyBox(b);
        }
    }
    Layout(uint16_t(count), false);
    SetSaveState(true);
    SetModified(false);
    return s->GetError();
}

void RegisterDigitsApp() {
    AppWindowClass cls;
    cls.create = []() -> GuiWindow* { return new DigitsApp; };
    // The cast relies on being handed a window made by the create function above.
    cls.showRange = [](GuiWindow* w, const DigitsRange& range) { static_cast<DigitsApp*>(w)->SetSources(range); };
    RegisterAppWindow(kAppDigits, cls);
}

}  // namespace fw
