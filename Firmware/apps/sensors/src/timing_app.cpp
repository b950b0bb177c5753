// The Timing screen: the experiment's timing setups as a strip of pictures (connected ones first, each with
// the ports and channels of its inputs) and the selected setup's constants and measurement visibility
// below. "Add" offers the timing types, "Remove" deletes a setup; the application core asks the screen for a
// timing type when the sensor manager is told to make a setup without one.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/apps/sensors.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/timer_sensors.h"
#include "fw/ui/app.h"
#include "fw/ui/list_popup.h"
#include "fw/ui/popup.h"

namespace fw {

namespace {

constexpr int kLabelFont = 6, kTextFont = 1;
// A cell stacks two 16-pixel halves: the port label or the not-connected icon on top, the timing
// picture at cell.y + 16. The width is a minimum, since LayOutCells widens a cell for a long
// label.
constexpr int16_t kCellWidth = 16, kCellHeight = 32, kCellGap = 8;
constexpr char16_t kSubscriptOne = u'\u2081', kSubscriptTwo = u'\u2082';

// One row per timing type. The type number is what CreateTimer receives and what ChooseTimingType
// returns, so it has to stay above 0, which there means no choice.
struct TimingTypeItem {
    int32_t type;
    unsigned text;
    uint16_t picture;
    bool inAddMenu;
};
// The chooser's order; the "Add" menu keeps the marked ones in the same order.
constexpr TimingTypeItem kTimingTypes[] = {
    {12, texts::kTextMotionSensor, 1077, false},          {13, texts::kTextRotaryMotionSensor, 1077, false},
    {1, texts::kTextPhotogateAndPicketFence, 1042, true}, {2, texts::kTextSmartPulleyLinear, 1043, true},
    {3, texts::kTextSmartPulleyRotational, 1044, true},   {4, texts::kTextFreeFallAdapter, 1045, true},
    {5, texts::kTextPhotogateAndPendulum, 1046, true},    {6, texts::kTextTimeOfFlight, 1047, true},
    {7, texts::kTextPhotogateTiming, 1021, true},         {8, texts::kTextGeneralCounting, 1048, true},
    {11, texts::kTextCollisionTimer, 1050, true},         {10, texts::kTextDigitalInput, 1024, true},
    {14, texts::kTextRelayControl, 1079, false},
};

// Builds a new menu on each call and leaves the caller to own it. With chooser set, the whole
// table goes in, which adds types 12, 13 and 14 to those marked for "Add".
GuiMenu* TypeMenu(bool chooser) {
    auto* m = new GuiMenu;
    // The item id carries the type as an offset from kMenuFirstType; OnMenuCommand and
    // ChooseTimingType subtract the same base to get it back.
    for (const TimingTypeItem& t : kTimingTypes)
        if (chooser || t.inAddMenu)
            m->AddItem(uint16_t(TimingApp::kMenuFirstType + t.type), GetUiText(t.text), t.picture);
    return m;
}

bool TimingRtl() { return LanguageId() == kArabicLanguage; }

// The static visibility choices; their texts are set at each use.
FormChoice* VisibilityChoices() {
    // Rows built by SelectTimer are handed a pointer to this array, so it must outlive the call.
    // The values 0 and 1 match what measurementRows stores in visible.
    static FormChoice choices[] = {{nullptr, 0, 0}, {nullptr, 0, 1}, {}};
    choices[0].text = GetUiText(texts::kTextNotVisible);
    choices[1].text = GetUiText(texts::kTextVisible);
    return choices;
}

}  // namespace

// Writes each port in use as its digit followed by subscripts for its channels: bit 0 gives
// subscript one, bit 1 subscript two. Masks {1, 0, 3, 0} become "1₁3₁₂"; with no port in use the
// label is empty.
WString TimingApp::PortLabel(TimerSensor& timer) {
    uint8_t channels[4] = {};
    timer.InputMask(channels, 4);
    std::u16string label;
    for (int p = 0; p < 4; ++p) {
        if (!channels[p]) continue;
        label += char16_t(u'1' + p);
        if (channels[p] & 1) label += kSubscriptOne;
        if (channels[p] & 2) label += kSubscriptTwo;
    }
    return WString(label.c_str());
}

bool TimingApp::OnCreate() {
    addMenu.reset(TypeMenu(false));
    chooserMenu.reset(TypeMenu(true));
    delete menu;
    menu = new GuiMenu;
    // The submenu gets its own copy of the type menu because addMenu stays owned by its smart
    // pointer, for use in ChooseTimingType.
    menu->AddSubmenu(kMenuAdd, GetUiText(texts::kTextAdd355), TypeMenu(false));
    menu->AddItem(kMenuRemove, GetUiText(texts::kTextRemove356));
    const GuiRect c = GetClientRect();
    // The strip's height follows the two fonts, and the form list takes the rest of the client
    // area with a 2-pixel margin around it.
    strip = {c.x, c.y, c.width, int16_t(GetFontHeightById(kLabelFont) + GetFontHeightById(kTextFont) + 24)};
    list = new FormList({int16_t(c.x + 2), int16_t(strip.y + strip.height + 2), int16_t(c.width - 4),
                         int16_t(c.height - strip.height - 4)},
                        kSensorsListId, u"", this, &canvas);
    AddControl(list);
    // No setup is selected until RefreshTimers has filled the list.
    selected = -1;
    return true;
}

bool TimingApp::OnActivate() {
    SetFocus(kSensorsListId);
    App().SetSoftKeyMenu(menu);
    RefreshTimers();
    return true;
}

// Rebuilds the list of raw pointers from the sensor manager, which may have created or removed
// setups since the last call. Without a manager the list ends up empty.
void TimingApp::RefreshTimers() {
    timers.clear();
    const SensorManager* manager = TheSensorManager();
    for (TimerSensor* t = manager ? manager->NextTimer(nullptr) : nullptr; t; t = manager->NextTimer(t)) {
        // An active setup goes in before the first inactive one, so both groups keep the manager's
        // order: inactive A, active B, inactive C, active D come out as B, D, A, C.
        if (t->IsActive())
            timers.insert(std::find_if(timers.begin(), timers.end(), [](TimerSensor* o) { return !o->IsActive(); }), t);
        else
            timers.push_back(t);
    }
    // The selection is an index, not a particular setup. If index 2 of three was selected and one
    // is gone, it drops to 1; an empty list gives -1, and a list that has just gained entries
    // starts at 0.
    if (selected >= int16_t(timers.size())) selected = int16_t(int(timers.size()) - 1);
    if (selected < 0 && !timers.empty()) selected = 0;
    SelectTimer(selected);
}

void TimingApp::SelectTimer(int16_t index) {
    // This test comes before the range check so that the -1 passed for an empty list still clears
    // the old rows and redraws.
    if (timers.empty()) {
        selected = -1;
        list->Clear();
        measurementRows.clear();
        Draw();
        return;
    }
    // An index outside the list is ignored, so the arrow keys stop at either end of the strip
    // instead of wrapping.
    if (index < 0 || index >= int16_t(timers.size())) return;
    selected = index;
    // The form rows go first, because they are bound to addresses inside measurementRows and
    // inside the previous setup's constants.
    list->Clear();
    measurementRows.clear();
    TimerSensor& t = *timers[size_t(index)];
    for (size_t k = 0; k < t.constants.size(); ++k) {
        TimingConstant& c = t.constants[k];
        WString label = c.name;
        if (!c.units.IsEmpty()) {
            label += WString(u" (");
            label += c.units;
            label += WString(u")");
        }
        auto* row = new FormItem(uint16_t(kRowFirstConstant + k), label.c_str(), 0, 0, 1);
        // The row is bound to the constant itself, so OnFormItemChanged has nothing to copy for
        // it.
        row->BindFloat(&c.value, FormNumberFormat{int16_t(c.digits), false}, 0, 0, 1, false);
        list->AddItem(row);
    }
    const FormChoice* visibility = VisibilityChoices();
    for (SensorMeasurement* m = t.measurements; m; m = m->next) {
        if (m->hidden) continue;
        // Hidden measurements get no row, so a row's position can differ from the measurement's
        // place in the chain. The stored id is what leads back to it.
        measurementRows.push_back({m->id, m->visible ? 1 : 0});
        auto* row = new FormItem(uint16_t(kRowFirstMeasurement + measurementRows.size() - 1), m->name.c_str(), 0, 0, 1);
        row->BindInteger(&measurementRows.back().visible, visibility, 0, 0, 1, false);
        list->AddItem(row);
    }
    Draw();
}

// Fills cells in step with timers, one rectangle per setup at the same index; Draw and
// OnPointerDown rely on that match.
void TimingApp::LayOutCells() {
    cells.clear();
    const bool rtl = TimingRtl();
    // In right-to-left layout the first cell starts 24 pixels in from the right edge: 8 of margin
    // plus the 16-pixel picture.
    int x = rtl ? strip.x + strip.width - 24 : strip.x + 8;
    for (TimerSensor* t : timers) {
        int16_t width = kCellWidth;
        if (t->IsActive()) {
            canvas.SelectFont(kLabelFont);
            width = std::max<int16_t>(kCellWidth, int16_t(canvas.TextWidth(PortLabel(*t).c_str())));
            canvas.SelectFont(kTextFont);
        }
        cells.push_back({int16_t(x), int16_t(strip.y + 4), width, kCellHeight});
        // Left to right, a plain cell moves x on by 24 pixels, and one with a 30-pixel label by
        // 38.
        x += rtl ? -(width + kCellGap) : width + kCellGap;
    }
}

void TimingApp::Draw() {
    GuiWindow::Draw();
    canvas.SetBackColor(0);
    canvas.EraseRect(strip);
    canvas.SetTextColor(3);
    canvas.SetPenColor(3);
    const bool rtl = TimingRtl();
    // Read before the loop switches to the label font, since it sizes the hint and the setup's
    // name, both in the text font.
    const int16_t lineHeight = int16_t(canvas.GetFontHeight());
    LayOutCells();
    if (timers.empty()) {
        const char16_t* text = GetUiText(texts::kTextConnectATimingDevice);
        const int16_t width = int16_t(canvas.TextWidth(text));
        const int16_t x = rtl ? int16_t(strip.x + strip.width - width - 8) : int16_t(strip.x + 8);
        canvas.DrawText(text, {x, int16_t(strip.y + 2), width, lineHeight}, kTextLeft | kTextRightFixed);
    }
    for (size_t i = 0; i < timers.size(); ++i) {
        TimerSensor& t = *timers[i];
        const GuiRect& cell = cells[i];
        if (t.IsActive()) {
            canvas.SelectFont(kLabelFont);
            canvas.DrawText(PortLabel(t).c_str(), {cell.x, cell.y, cell.width, int16_t(canvas.GetFontHeight())},
                            kTextLeft | kTextRightFixed);
            canvas.SelectFont(kTextFont);
        } else {
            canvas.DrawBitmap(kIconNotConnected, cell.x, cell.y, false, false, 3);
        }
        canvas.DrawBitmap(uint16_t(t.iconNumber), cell.x, cell.y + 16, false, false, 3);
        if (int(i) != selected) continue;
        const GuiRect frame{int16_t(cell.x - 2), int16_t(cell.y - 2), int16_t(cell.width + 4),
                            int16_t(cell.height + 4)};
        canvas.DrawRect(frame);
        const int16_t width = int16_t(canvas.TextWidth(t.name.c_str()));
        // The name may be wider than the frame. Right-to-left it lines up with the frame's right
        // edge and extends leftwards.
        const int16_t x = rtl ? int16_t(frame.x + frame.width - width) : frame.x;
        canvas.DrawText(t.name.c_str(), {x, int16_t(strip.y + frame.height + 4), width, lineHeight},
                        kTextLeft | kTextRightFixed);
    }
    const int y = strip.y + strip.height - 1;
    canvas.DrawLine(strip.x, y, strip.x + strip.width, y);
}

bool TimingApp::OnKeyDown(uint16_t key, uint16_t repeat) {
    // The base window sees the key first, so the strip gets only what that leaves unhandled.
    if (GuiWindow::OnKeyDown(key, repeat)) return true;
    // Right-to-left, higher indexes lie further left, so the right arrow has to lower the index to
    // move the frame right.
    const int step = TimingRtl() ? -1 : 1;
    switch (key) {
        case kKeyRight: SelectTimer(int16_t(selected + step)); return true;
        case kKeyLeft: SelectTimer(int16_t(selected - step)); return true;
        case kKeyBackspace: RemoveSelected(); return true;
        default: return false;
    }
}

bool TimingApp::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    // The cells as drawn: a port label can make a cell wider than the picture.
    if (cells.size() != timers.size()) LayOutCells();
    for (size_t i = 0; i < cells.size(); ++i) {
        const GuiRect& c = cells[i];
        if (x >= c.x && x < c.x + c.width && y >= strip.y + 2 && y < strip.y + 2 + kCellHeight) {
            SelectTimer(int16_t(i));
            return true;
        }
    }
    return GuiWindow::OnPointerDown(x, y, flag);
}

// Asks for confirmation only when the setup holds data. The strip is not rebuilt here; that
// happens in RefreshTimers, which OnSensorDetached runs.
void TimingApp::RemoveSelected() {
    SensorManager* manager = TheSensorManager();
    if (!manager || selected < 0 || size_t(selected) >= timers.size()) return;
    TimerSensor* t = timers[size_t(selected)];
    if (t->HasData() && ShowMessageF(u"%s", GetUiText(texts::kTextDoYouWantTo358)) == kButtonCancel) return;
    manager->RemoveTimer(t);
}

bool TimingApp::OnMenuCommand(uint16_t id, bool) {
    // Every id from kMenuFirstType up counts as a timing type, so other commands need ids below
    // it.
    if (id >= kMenuFirstType) {
        if (SensorManager* manager = TheSensorManager())
            manager->CreateTimer(int32_t(id - kMenuFirstType), nullptr, -1, 0);
        return true;
    }
    if (id == kMenuRemove) {
        RemoveSelected();
        return true;
    }
    return false;
}

// Any edit marks the experiment as modified, but only measurement rows need more work: their
// choice sits in measurementRows and must be carried over to the sensor.
void TimingApp::OnFormItemChanged(uint16_t id) {
    App().MarkModified(true);
    if (id < kRowFirstMeasurement || selected < 0 || size_t(selected) >= timers.size()) return;
    const size_t k = size_t(id - kRowFirstMeasurement);
    if (k >= measurementRows.size()) return;
    // The choice is applied to the measurement found by id and to each alternate chained after it,
    // so they all share one visibility.
    for (SensorMeasurement* m = timers[size_t(selected)]->FindMeasurement(uint16_t(measurementRows[k].key)); m;
         m = m->alternateNext)
        m->visible = measurementRows[k].visible ? 1 : 0;
}

void TimingApp::OnSensorAttached() {
    selected = int16_t(int(timers.size()) - 1);
    RefreshTimers();
    Draw();
}

void TimingApp::OnSensorDetached(uint32_t) {
    RefreshTimers();
    Draw();
}

// Runs a popup over the full table or the "Add" selection and returns the chosen type, or 0 if
// nothing was chosen or the menus have not been built yet.
int32_t TimingApp::ChooseTimingType(bool withMotionSensors) {
    const GuiRect anchor{80, client.height, 80, 20};
    PopupMenuWindow popup;
    GuiMenu* m = withMotionSensors ? chooserMenu.get() : addMenu.get();
    const GuiMenuItem* chosen = m ? popup.TrackMenu(m, anchor, 0, -1, 0) : nullptr;
    return chosen ? int32_t(chosen->id - kMenuFirstType) : 0;
}

}  // namespace fw
