// The factory test: a full-height popup whose soft keys choose one of four pages. General/Key shows the
// versions, the battery and a live picture of the keypad; Sensors the live readings of the ports; LCD steps
// the back light, full fills and the contrast every 2 s; Output plays test tones every 3 s. Leaving a page
// gives back what it changed; Esc released while no other key is held closes the window.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "fw/apps/service.h"
#include "fw/graphics/canvas.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/battery.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/kernel.h"
#include "fw/platform/startup.h"
#include "fw/string/wstring.h"
#include "fw/ui/app.h"
#include "fw/ui/choosers.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "fw/ui/settings.h"
#include "fw/ui/window.h"

namespace fw {

namespace {
// Runs a modal window that owns four page objects and forwards idle time and drawing to the
// current one. SelectPage calls OnLeave on the old page before OnEnter on the new one, and closing
// the window also calls OnLeave, which is how the LCD and tone pages undo their changes. Nothing
// here blocks: a page compares the clock with its own timer in OnIdle and moves on when its
// interval has passed. The pages share the window's canvas, including its font and colours, and
// lay themselves out inside the area set in OnCreate.
constexpr char16_t kTitlePrefix[] = u"Ostro Test : ";
constexpr char16_t kCompleted[] = u"** Tests Completed **";
constexpr uint32_t kKeyPageMs = 250, kSensorsPageMs = 500, kLcdStepMs = 2000, kOutputStepMs = 3000;
constexpr int kLargeFont = 3, kUnitsFont = 1;
constexpr int kBatteryCountsPerVolt = 409;
constexpr int kGlyphRows = 16;

GuiRect Rect(int x, int y, int w, int h) { return {int16_t(x), int16_t(y), int16_t(w), int16_t(h)}; }

// Left-aligned text at (x, y), one line of the canvas's font.
void TextAt(GuiCanvas& c, const char16_t* text, int x, int y) {
    c.DrawText(text, Rect(x, y, c.TextWidth(text) + 1, c.GetFontHeight()), kTextLeft);
}
// Text centred on x.
void CentredAt(GuiCanvas& c, const char16_t* text, int x, int y) {
    const int w = c.TextWidth(text);
    TextAt(c, text, x - w / 2, y);
}
}  // namespace

WString BatteryVoltageText(int counts) {
    // Multiplying before dividing keeps the millivolts in integer arithmetic: 1656 counts give
    // 1656000 / 409 = 4048, shown as 4.048. The %03d matters, since the remainder 48 would
    // otherwise read as 4.48.
    const int millivolts = counts * 1000 / kBatteryCountsPerVolt;
    WString text;
    text.Format(u"Battery Voltage (V): %d.%03d", millivolts / 1000, millivolts % 1000);
    return text;
}

// ---------------------------------------------------------------- pages

void FactoryTestPage::RestartTimer() { timer = Now(); }
// The interval is a minimum, because it is only tested when a page gets idle time.
bool FactoryTestPage::Elapsed(uint32_t ms) const { return Now() - timer >= ms; }

// The keypad picture follows the keys by polling, so it changes at most once every 250 ms. Draw is
// called on the page alone, without the window's erase, and therefore clears its own changing
// fields.
void GeneralKeyTestPage::OnIdle() {
    if (!Elapsed(kKeyPageMs)) return;
    RestartTimer();
    Draw();
}

void GeneralKeyTestPage::Draw() {
    GuiCanvas& c = window.canvas;
    c.SetPenColor(3);
    c.SetTextColor(3);
    c.SetBackColor(0);
    // Lines at the glyphs' own height: the page must hold the versions, the battery and the whole keypad
    // between the status and soft-key bars.
    const int line = kGlyphRows;
    const StartupState& st = Startup();
    const WString* versions[] = {&st.firmwareVersionText, &st.coreVersionText, &st.bootVersionText};
    int y = area.y;
    TextAt(c, u"VERSION INFO:", area.x + 5, y);
    // y moves down before each text, so the versions stand 16, 32 and 48 pixels below the heading
    // and bottom ends up 64 below area.y.
    for (const WString* v : versions) TextAt(c, v->c_str(), area.x + 15, y += line);
    const int bottom = y + line;

    // The battery column starts 35 pixels right of the widest version text (the first), or of the heading
    // when the versions are shorter.
    const int widest = std::max(c.TextWidth(st.firmwareVersionText.c_str()) + 10, int(c.TextWidth(u"VERSION INFO:")));
    const int column = area.x + 5 + widest + 35;
    c.DrawLine(column - 15, area.y, column - 15, bottom);
    BatteryManager& battery = Kernel().battery;
    y = area.y;
    TextAt(c, u"BATTERY INFO:", column, y);
    const int width = area.x + area.width - column;
    WString text;
    text.Format(u"Is Charging: %ls", battery.IsGaugeCharging() ? u"Yes" : u"No");
    // The line is erased to the right edge first, or a shorter text would leave the tail of the
    // previous one. The y += line inside the argument also places the text drawn next.
    c.EraseRect(Rect(column, y += line, width, line));
    TextAt(c, text.c_str(), column, y);
    text.Format(u"Charging Current (mA): %.1f", battery.GetCurrent());
    c.EraseRect(Rect(column, y += line, width, line));
    TextAt(c, text.c_str(), column, y);
    // The gauge is read again at once: the device's gauge answers without the settling wait of a real one,
    // and a wait here would run the event loop in the middle of drawing.
    battery.RefreshGauge();
    c.EraseRect(Rect(column, y += line, width, line));
    TextAt(c, BatteryVoltageText(battery.cachedReading).c_str(), column, y);

    // The keypad, one 8 x 8 box a key, filled while held, beside its heading under the rule.
    const int rule = bottom + 1;
    c.DrawLine(area.x + 10, rule, area.x + area.width - 10, rule);
    TextAt(c, u"KEYPAD TEST", area.x + 10, rule + 2);
    // Box offsets count from the page's centre column and from y0, which is area.y + 66. The last
    // keypad row starts 102 below y0 and is 8 high, so the picture needs 176 pixels of page
    // height.
    const int cx = area.x + area.width / 2, y0 = rule + 1;
    struct Box {
        uint16_t key;
        int dx, dy;
    };
    static constexpr int kColumns[4] = {-23, -10, 3, 16};
    // The soft keys and digits are written as offsets from kKeyMenu1 and kKeyDigit0, so their key
    // codes must stay consecutive.
    static constexpr Box kBoxes[] = {
        {kKeyMenu1, -23, 0}, {kKeyMenu1 + 1, -10, 0}, {kKeyMenu1 + 2, 3, 0}, {kKeyMenu1 + 3, 16, 0},
        {kKeyUp, -4, 13},    {kKeyLeft, -13, 22},     {kKeyEnter, -4, 22},   {kKeyRight, 5, 22},
        {kKeyDown, -4, 31},  {kKeyEsc, -21, 44},      {kKeyHome, 13, 44},    {kKeyStartStop, -4, 53},
        {kKeyNote, -21, 62}, {kKeyBackspace, 13, 62},
    };
    static constexpr uint16_t kPad[4][4] = {
        {kKeyDigit0 + 7, kKeyDigit0 + 8, kKeyDigit0 + 9, kKeyDivide},
        {kKeyDigit0 + 4, kKeyDigit0 + 5, kKeyDigit0 + 6, kKeyMultiply},
        {kKeyDigit0 + 1, kKeyDigit0 + 2, kKeyDigit0 + 3, kKeyMinus},
        {kKeyDigit0, kKeyPoint, kKeyEquals, kKeyPlus},
    };
    auto box = [&](uint16_t key, int bx, int by) {
        const GuiRect r = Rect(bx, by, 8, 8);
        if (App().WasKeyPressed(key)) {
            c.FillRect(r);
        } else {
            // Erasing before outlining removes the fill left from when the key was held.
            c.EraseRect(r);
            c.DrawRect(r);
        }
    };
    for (const Box& b : kBoxes) box(b.key, cx + b.dx, y0 + b.dy);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) box(kPad[row][col], cx + kColumns[col], y0 + 75 + 9 * row);

    // The pointing device.
    const int x = area.x + area.width - c.TextWidth(u"Detected  ");
    const int middle = area.y + area.height / 2;
    // Cleared on every draw, so the two words disappear once the pointer is no longer shown.
    c.EraseRect(Rect(x, middle, area.x + area.width - x, 2 * line));
    if (App().pointerShown) {
        TextAt(c, u"Mouse", x, middle);
        TextAt(c, u"Detected", x, middle + line);
    }
}

void SensorsTestPage::OnEnter() {
    RestartTimer();
    // SelectPage erases the client area after this call. With the cache emptied, no cell matches
    // its old text and the following Draw paints all seven.
    for (WString& t : cached) t.Empty();
}

void SensorsTestPage::OnIdle() {
    if (!Elapsed(kSensorsPageMs)) return;
    RestartTimer();
    Draw();
}

// Returns the first visible measurement of the port's sensor that can be read live, and its units
// through the pointer, which must not be null. Without a manager, a sensor, or a readable
// measurement, or when the sensor is hidden, the result is a row of asterisks with empty units.
WString SensorsTestPage::PortText(int port, WString* units) {
    units->Empty();
    SensorManager* manager = TheSensorManager();
    Sensor* sensor = manager ? manager->FindSensorByPort(port) : nullptr;
    const SensorListing& listing = App().sensorListing;
    if (!sensor || (listing.isHidden && listing.isHidden(sensor))) return WString(u"********");
    for (SensorMeasurement* m = sensor->measurements; m; m = m->next) {
        if (!m->visible) continue;
        double value = 0;
        // A non-zero result means the read failed, and the next measurement is tried.
        if (manager->ReadLiveValue(sensor, m->id, &value, true) != 0) continue;
        ::WString out;
        if (m->dataSource) {
            // A data source brings its own number format and units; without one the value gets two
            // decimals, 2.5 becoming 2.50, and the units of the measurement's second axis.
            m->dataSource->GetNumberFormat(1).FormatValue(out, value);
        } else {
            WString two;
            two.Format(u"%.2f", value);
            out = ::WString(two.c_str());
        }
        *units = m->dataSource ? m->dataSource->GetUnits() : m->axis[1].units;
        return WString(out.c_str());
    }
    return WString(u"********");
}

void SensorsTestPage::Draw() {
    GuiCanvas& c = window.canvas;
    c.SetTextColor(3);
    c.SetBackColor(0);
    c.SelectFont(kLargeFont);
    const int cell = c.GetFontHeight();
    const int half = area.width / 2;
    struct Cell {
        int port;
        GuiRect r;
    };
    const int row2 = area.y + cell, rest = row2 + cell + 1;
    // The array order is the drawing order and also the index into cached, so cached[0] belongs to
    // port 3, not port 0. Right-hand cells take area.width - half, which covers the odd pixel: a
    // width of 301 splits into 150 and 151.
    const Cell cells[7] = {
        {3, Rect(area.x, area.y, half, cell)},
        {2, Rect(area.x + half, area.y, area.width - half, cell)},
        {0, Rect(area.x, row2, half, cell)},
        {1, Rect(area.x + half, row2, area.width - half, cell)},
        {4, Rect(area.x, rest, area.width, cell)},
        {5, Rect(area.x, rest + cell, area.width, cell)},
        {6, Rect(area.x, rest + 2 * cell, area.width, cell)},
    };
    for (int i = 0; i < 7; ++i) {
        const Cell& k = cells[i];
        WString units;
        const WString value = PortText(k.port, &units);
        const WString shown = value + units;
        // Value and units are compared together, so a change of units alone also repaints the
        // cell.
        if (shown == cached[i]) continue;
        cached[i] = shown;
        c.EraseRect(k.r);
        // Ports 0 to 3 are labelled "1" to "4", the others by their pictures.
        WString label;
        if (k.port < 4) label.Format(u"%d", k.port + 1);
        const WString text = label.IsEmpty() ? value : label + WString(u"  ") + value;
        c.SelectFont(kLargeFont);
        const int textWidth = c.TextWidth(text.c_str());
        c.SelectFont(kUnitsFont);
        const int unitsWidth = units.IsEmpty() ? 0 : c.TextWidth(units.c_str()) + 3;
        // Value and units are centred as one group although they use different fonts. In a cell
        // 150 wide at x 0, a value of 60 and units of 17 plus the gap of 3 start at 35; the units
        // follow at 98 and end at 115.
        int x = k.r.x + (k.r.width - textWidth - unitsWidth) / 2;
        if (k.port >= 4) {
            // The pictures for ports 4, 5 and 6 must have the consecutive ids 1026, 1027 and 1028.
            c.DrawBitmap(uint16_t(1026 + (k.port - 4)), k.r.x + 4, k.r.y + 2, false, false, 3);
        }
        c.SelectFont(kLargeFont);
        TextAt(c, text.c_str(), x, k.r.y);
        x += textWidth + 3;
        c.SelectFont(kUnitsFont);
        // The small units font is selected here, so its height sets the units on the bottom edge
        // of the large value's cell.
        if (!units.IsEmpty()) TextAt(c, units.c_str(), x, k.r.y + cell - c.GetFontHeight());
    }
    // The other pages draw on this canvas without choosing a font, so the large one must not stay
    // selected.
    c.SelectFont(kUnitsFont);
}

void LcdTestPage::OnEnter() {
    // The user's values must be saved before Advance, which changes the back light at once on its
    // way to step 1.
    savedContrast = Settings().contrast;
    savedBackLight = Settings().backLight;
    step = 0;
    active = true;
    Advance();
}

// Moves to the next step: 1 and 2 switch the back light, 3 and 4 only fill the screen, which Draw
// does, and 5 begins the contrast part. Step 5 is the last; OnIdle then counts contrastStep
// instead of calling this again.
void LcdTestPage::Advance() {
    DeviceSettings& s = Settings();
    // step still holds the step being left, so the back light returns to 1 before the fills begin.
    if (step == 2) {
        s.backLight = 1;
        App().ApplySetting(kSettingBackLight);
    }
    ++step;
    if (step == 1 || step == 2) {
        // The step number doubles as the setting: 1 is shown as off and 2 as on.
        s.backLight = step;
        App().ApplySetting(kSettingBackLight);
    } else if (step == 5) {
        contrastStep = 1;
        s.contrast = -10;
        App().ApplySetting(kSettingContrast);
    }
    RestartTimer();
}

void LcdTestPage::OnIdle() {
    if (!active || !Elapsed(kLcdStepMs)) return;
    if (step == 5) {
        DeviceSettings& s = Settings();
        // Contrast stays at -10 for one interval and at 10 for the next, then the saved value
        // returns and active goes false, which makes Draw add the completion text.
        if (contrastStep == 1) {
            contrastStep = 2;
            s.contrast = 10;
            App().ApplySetting(kSettingContrast);
        } else {
            if (s.contrast != savedContrast) {
                s.contrast = savedContrast;
                App().ApplySetting(kSettingContrast);
            }
            active = false;
        }
        RestartTimer();
    } else {
        Advance();
    }
    // Drawing is left to the queued repaint. The soft-key bar is redrawn as well, because steps 3
    // and 4 paint over the whole screen and not just this window.
    Kernel().events.Post(kEventRepaint, 0, 0);
    App().RedrawSoftKeyBar();
}

void LcdTestPage::OnLeave() {
    DeviceSettings& s = Settings();
    // Leaving can happen at any step, so each setting is compared with its saved value and applied
    // only when it differs. Even after a full run the back light may still need this, since the
    // sequence ends with it at 1.
    if (s.contrast != savedContrast) {
        s.contrast = savedContrast;
        App().ApplySetting(kSettingContrast);
    }
    if (s.backLight != savedBackLight) {
        s.backLight = savedBackLight;
        App().ApplySetting(kSettingBackLight);
    }
    active = false;
    App().RedrawSoftKeyBar();
}

void LcdTestPage::Draw() {
    GuiCanvas& c = window.canvas;
    c.SetTextColor(3);
    c.SetBackColor(0);
    const int middle = area.x + area.width / 2;
    switch (step) {
        case 1: CentredAt(c, u"Back Light: OFF", middle, 5); break;
        case 2: CentredAt(c, u"Back Light: ON", middle, 5); break;
        case 3:
        case 4: {
            // The whole screen, past the window's own client area.
            GuiCanvas& screen = ScreenCanvas();
            screen.SetBackColor(step == 3 ? 0 : 3);
            screen.EraseRect(Rect(0, 0, kLcdWidth, kLcdHeight));
            break;
        }
        case 5: {
            const int line = c.GetFontHeight();
            WString text;
            text.Format(u"Contrast: %d", int(Settings().contrast));
            // Measured with the longest text expected, so that the erased field also covers a
            // longer number shown before.
            const int w = c.TextWidth(u"Contrast: -10");
            c.DrawText(text.c_str(), Rect(middle - w / 2, area.y + 5, w, line), kTextCenter | kTextErase);
            // Each square holds three lines of text with 5 pixels above and below: a line height
            // of 12 gives a side of 46. Two squares a row, starting one side left of the middle,
            // centre the grid.
            const int side = 3 * line + 10;
            const int left = middle - side, top = area.y + 5 + line + 4;
            const int colours[4] = {3, 2, 1, 0};
            for (int i = 0; i < 4; ++i) {
                const GuiRect r = Rect(left + (i % 2) * side, top + (i / 2) * side, side, side);
                c.SetBackColor(colours[i]);
                c.EraseRect(r);
                int y = r.y + 5;
                for (int ink = 3; ink >= 0; --ink) {
                    // Ink in the square's own colour would be invisible, and skipping it before y
                    // advances leaves three lines without a gap.
                    if (ink == colours[i]) continue;
                    c.SetTextColor(ink);
                    c.DrawText(u"Contrast", Rect(r.x, y, side, line), kTextCenter | kTextTransparent);
                    y += line;
                }
            }
            c.SetTextColor(3);
            c.SetBackColor(0);
            if (!active) CentredAt(c, kCompleted, middle, top + 2 * side + 4);
            break;
        }
        default: break;
    }
}

namespace {
// A frequency of 0 means the channel is off, and -1 for route or mono leaves that output setting
// as it is.
struct ToneStep {
    double left, right;
    int32_t route, mono;
};
// Indexed by step. OnEnter goes straight to row 1, and row 5 silences both channels to end the
// run.
constexpr ToneStep kToneSteps[6] = {
    {0, 0, -1, -1}, {440, 0, 1, 1}, {440, 445, 1, 1}, {880, 0, 2, 0}, {0, 880, 2, 0}, {0, 0, -1, -1},
};
}  // namespace

OutputTestPage::OutputTestPage(GuiWindow& w) : FactoryTestPage(w), generator(CurrentSignalGenerator()) {
    if (!generator) return;
    // The saved settings go in first, so that the test's own gain and volume override them.
    generator->ApplySavedSettings();
    generator->SetInputGain(8, 0);
    generator->SetVolume(8);
}

OutputTestPage::~OutputTestPage() { AllOff(); }

// Turns off just the channels that are on, so it can be called again from the destructor after
// OnLeave.
void OutputTestPage::AllOff() {
    if (!generator) return;
    for (int ch = 0; ch < 2; ++ch)
        if (generator->IsChannelOn(ch)) generator->SetChannelOn(ch, false);
}

void OutputTestPage::EnterStep(int next) {
    step = next;
    // The timer restarts before the generator is checked, so the page still walks through its
    // steps when there is no generator.
    RestartTimer();
    if (!generator) return;
    const ToneStep& t = kToneSteps[step];
    if (t.route != -1) generator->SetOutputRoute(t.route);
    if (t.mono != -1) generator->SetMono(t.mono);
    const double hz[2] = {t.left, t.right};
    for (int ch = 0; ch < 2; ++ch) {
        if (hz[ch] > 0) {
            // The frequency is set before the channel is switched on, so the tone does not start
            // at the previous pitch.
            generator->SetChannelFrequency(ch, hz[ch]);
            generator->SetChannelOn(ch, true);
        } else {
            generator->SetChannelOn(ch, false);
        }
    }
}

void OutputTestPage::OnEnter() {
    step = 0;
    active = true;
    if (generator)
        for (int ch = 0; ch < 2; ++ch) generator->SetChannelOn(ch, false);
    EnterStep(1);
}

void OutputTestPage::OnIdle() {
    if (!active || !Elapsed(kOutputStepMs)) return;
    if (step < 5) EnterStep(step + 1);
    // Checked after the step has moved, so entering step 5 ends the run in the same call. The
    // tones of steps 1 to 4 take about 12 seconds in all.
    if (step >= 5) active = false;
    window.Draw();
}

void OutputTestPage::OnLeave() {
    AllOff();
    active = false;
}

void OutputTestPage::Draw() {
    GuiCanvas& c = window.canvas;
    c.SetTextColor(3);
    c.SetBackColor(0);
    const int line = c.GetFontHeight();
    const int middle = area.x + area.width / 2;
    const ToneStep& t = kToneSteps[step];
    const char16_t* label = u"Output Device: ";
    // The label ends at the middle and the device name begins there, so the label stays put when
    // the name changes.
    TextAt(c, label, middle - c.TextWidth(label), 5);
    TextAt(c, t.route == 1 ? u"Internal Speaker" : t.route == 2 ? u"External Speaker" : u"None", middle, 5);
    const int y = 5 + 2 * line + 5;
    const double hz[2] = {t.left, t.right};
    const char16_t* names[2] = {u"Left Channel", u"Right Channel"};
    for (int ch = 0; ch < 2; ++ch) {
        // The channels are centred at one and three quarters of the width: 75 and 225 for an area
        // 300 wide.
        const int x = area.x + area.width * (1 + 2 * ch) / 4;
        CentredAt(c, names[ch], x, y);
        WString freq(u"Freq. (Hz): ");
        if (hz[ch] > 0) {
            WString n;
            n.Format(u"%d", int(hz[ch]));
            freq = freq + n;
        } else {
            freq = freq + WString(u"******");
        }
        CentredAt(c, freq.c_str(), x, y + line);
    }
    if (step == 5) CentredAt(c, kCompleted, middle, y + 4 * line);
}

// ---------------------------------------------------------------- the window

FactoryTestWindow::FactoryTestWindow() : PopupWindow(kTitlePrefix, uint16_t(kLcdHeight - SoftKeyBar::GetHeight()), 0) {}

FactoryTestWindow::~FactoryTestWindow() = default;

bool FactoryTestWindow::OnCreate() {
    // Noted before the base class runs, because page keys are added only if the window had no menu
    // beforehand and still has no items afterwards.
    const bool hadMenu = menu != nullptr;
    PopupWindow::OnCreate();
    pages.push_back(std::make_unique<GeneralKeyTestPage>(*this));
    pages.push_back(std::make_unique<SensorsTestPage>(*this));
    pages.push_back(std::make_unique<LcdTestPage>(*this));
    pages.push_back(std::make_unique<OutputTestPage>(*this));
    const GuiRect c = GetClientRect();
    for (auto& page : pages) page->area = Rect(c.x + 2, c.y + 2, c.width - 4, c.height - 4);
    if (!hadMenu && (!menu || menu->items.empty())) {
        if (!menu) menu = new GuiMenu;
        // The command id encodes the page's index, which OnMenuCommand subtracts back out, so the
        // order of the push_back calls decides which key opens which page.
        for (size_t i = 0; i < pages.size(); ++i) menu->AddItem(uint16_t(kFirstPageCommand + i), pages[i]->GetName());
    }
    return true;
}

bool FactoryTestWindow::OnActivate() {
    SelectPage(0);
    return true;
}

void FactoryTestWindow::SelectPage(int index) {
    // Leaving first matters even when the same page is chosen again: the LCD page must restore the
    // user's settings before OnEnter saves them, or it would save its own test values.
    if (current) current->OnLeave();
    // An index outside the list leaves no page current, which the idle, close and draw methods all
    // allow for.
    if (index < 0 || size_t(index) >= pages.size()) {
        current = nullptr;
        return;
    }
    current = pages[size_t(index)].get();
    current->OnEnter();
    title = WString(kTitlePrefix) + WString(current->GetName());
    if (CurrentWindow() == this) Draw();
}

bool FactoryTestWindow::OnMenuCommand(uint16_t id, bool flag) {
    if (id >= kFirstPageCommand && id < kFirstPageCommand + pages.size()) {
        // While a key is held, a page command is consumed without effect, so pressing several keys
        // at once does not switch the page.
        if (!App().AnyKeyPressed()) SelectPage(id - kFirstPageCommand);
        return true;
    }
    return PopupWindow::OnMenuCommand(id, flag);
}

bool FactoryTestWindow::OnKeyUp(uint16_t key) {
    if (key == kKeyEsc) {
        // Esc counts as handled even when another key keeps the window open, so the base class
        // does not see its release.
        if (!App().AnyKeyPressed()) EndModal(kButtonCancel);
        return true;
    }
    return PopupWindow::OnKeyUp(key);
}

void FactoryTestWindow::OnIdle() {
    if (current) current->OnIdle();
}

bool FactoryTestWindow::OnClose() {
    if (current) current->OnLeave();
    return true;
}

void FactoryTestWindow::Draw() {
    App().SetSoftKeyMenu(menu);
    canvas.SetBackColor(0);
    // Pages expect a blank background here; the sensors page, for one, paints only cells whose
    // text has changed.
    canvas.EraseRect(GetClientRect());
    DrawFrame();
    if (current) current->Draw();
}

void RunFactoryTest() {
    FactoryTestWindow window;
    window.DoModal();
}

}  // namespace fw
