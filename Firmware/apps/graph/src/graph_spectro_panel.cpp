// The Graph page's spectrometer panel: while it is open the page plots the live spectrum in the upper part
// and a tab control with the spectrometer's settings (acquisition, lamp, scan mode) fills the bottom; its
// own soft keys store the dark and reference spectra or forget them. Every change goes to the device at
// once. Closing it deletes the runs the live spectrum made, puts the device into the chosen scan mode and
// gives the page back what it plotted (a time or Beer's law scan against the wavelength's absorbance).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/NumberFormat.h"
#include "fw/apps/graph_view.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/spectrometer_sensor.h"
#include "fw/ui/app.h"
#include "fw/ui/experiment.h"
#include "fw/ui/form_list.h"
#include "fw/ui/menu.h"
#include "fw/ui/popup.h"
#include "fw/ui/tab_control.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// Copies the spectrometer's settings into the page's spectro fields and binds form rows straight
// to those fields, so an edit lands there first and OnSpectroItemChanged then passes it to the
// sensor. CheckSpectrometer opens or closes the panel as the device comes and goes, and
// OnSpectrometerCommand does the same for menu commands. Opening notes the plotted sources, the
// run and the highest run number, and closing needs those notes to undo the live spectrum.
// panelKind (1 while this panel is open) and the spectrometer pointer guard these steps. The scan
// page is enabled only while both a dark and a reference spectrum are stored.
constexpr uint16_t kRowStyle = 1;
constexpr int16_t kPanelMargin = 2;
// The wavelength range assumed without a wavelength table, nm.
constexpr float kNoTableFirst = 100.0f, kNoTableLast = 1000.0f;
constexpr int32_t kNoSpectrometerMaxRate = 100;

// The sample rates offered for time acquisition, Hz.
constexpr FormChoice kRates[] = {
    {u"1", 0, 1},
    {u"2", 0, 2},
    {u"5", 0, 5},
    {u"10", 0, 10},
    {u"20", 0, 20},
    {u"25", 0, 25},
    {u"40", 0, 40},
    {u"50", 0, 50},
    {u"100", 0, 100},
    {u"200", 0, 200},
    {u"250", 0, 250},
    {u"500", 0, 500},
    {u"1000", 0, 1000},
    {u"2000", 0, 2000},
    {u"2500", 0, 2500},
    {u"4000", 0, 4000},
    {u"5000", 0, 5000},
    {u"10000", 0, 10000},
    {u"20000", 0, 20000},
    {u"25000", 0, 25000},
    {u"40000", 0, 40000},
    {u"50000", 0, 50000},
    {},
};

// An opening runs once at a time (a device event may ask again while it runs).
bool g_opening = false;

// The column of concentrations a Beer's law scan is plotted against, by its handle (0 none); it stays
// registered once made, and a new experiment that removed it makes the next scan make another.
uint32_t g_concentration = 0;

// The manager's spectrometer, attached or not; null when it has none.
SpectrometerSensor* FindSpectrometer() {
    SensorManager* manager = TheSensorManager();
    return manager ? dynamic_cast<SpectrometerSensor*>(manager->FindSensorById(kSensorIdSpectrometer)) : nullptr;
}

// Null also when the sensor is known to the manager but not active, so callers that drive the
// device need one test only.
SpectrometerSensor* ActiveSpectrometer() {
    SpectrometerSensor* s = FindSpectrometer();
    return s && s->IsActive() ? s : nullptr;
}

// Without the hook this gives 0 both at opening and at closing, and CloseSpectrometerPanel then
// deletes no run.
uint32_t HighestRun() { return ExperimentHooks().highestRun ? ExperimentHooks().highestRun() : 0; }

// Takes the first and last table entries, so a sensor with a table must have a pixelCount of at
// least 1. A null sensor is allowed and gives the default range.
void WavelengthRange(const SpectrometerSensor* s, float& first, float& last) {
    first = kNoTableFirst;
    last = kNoTableLast;
    if (const float* w = s ? s->Wavelengths() : nullptr) {
        first = w[0];
        last = w[s->pixelCount - 1];
    }
}

// Turns a period in seconds into whole hertz, rounded: 0.0004 gives 2500. A zero, negative,
// infinite or NaN period gives `none`, which keeps the division and the integer conversion away
// from such values.
int32_t NearestRate(double period, int32_t none) {
    return period > 0 && std::isfinite(period) ? int32_t(std::lround(1.0 / period)) : none;
}

WString LabelWithUnits(unsigned label, unsigned units) {
    WString text(GetUiText(label));
    text += u" (";
    text += GetUiText(units);
    text += u")";
    return text;
}

// The row keeps working on `value` itself, so the pointer must stay valid as long as the form
// does; here it points into the page's spectro. The row is returned so that the caller can set it
// up further.
FormItem* AddIntegerRow(FormList* form, uint16_t id, const WString& label, int32_t* value, const FormChoice* choices,
                        int32_t minimum, int32_t maximum, int32_t step) {
    auto* row = new FormItem(id, label.c_str(), 0, 0, kRowStyle);
    row->BindInteger(value, choices, minimum, maximum, step, false);
    form->AddItem(row);
    return row;
}

// Both limits are passed as 0. The wavelength's range is checked only after the edit, when
// OnSpectroItemChanged offers the value to the sensor.
void AddFloatRow(FormList* form, uint16_t id, const WString& label, float* value, int16_t decimals) {
    auto* row = new FormItem(id, label.c_str(), 0, 0, kRowStyle);
    row->BindFloat(value, FormNumberFormat{decimals, false}, 0.0f, 0.0f, 1.0f, false);
    form->AddItem(row);
}

bool IsCurrent(const GuiWindow* window) { return window && CurrentWindow() == window; }

// Sideways out of a page's form: the tab control (the listener's context, which owns the form) shows the
// next enabled page that way.
void OnPageEdge(void* context, FormList* list, FormListEvent* event) {
    auto* tabs = static_cast<TabControl*>(context);
    if (event->handled || (event->code != 2 && event->code != 3)) return;
    // Code 3 goes forward and code 2 backward.
    const int n = int(tabs->pages.size()), step = event->code == 3 ? 1 : -1;
    for (int k = 1; k < n; ++k) {
        // The second `+ n` keeps the index from going negative. With three pages, page 0 selected
        // and step -1, k = 1 gives 2; if that page is disabled, k = 2 gives 1.
        const int i = ((tabs->selected + step * k) % n + n) % n;
        if (tabs->pages[size_t(i)]->enabled) {
            tabs->Select(i, true);
            break;
        }
    }
    // The key is used up even when no other page is enabled, so the form does not act on it again.
    list->pendingKey = 0;
    event->handled = true;
}

}  // namespace

// Changes the page's copy only; nothing is sent to the device here.
void GraphView::ResetSpectrometerSettings() { spectro = SpectrometerSettings{}; }

// Null without a window or while the panel is closed, so each caller has to test the result.
TabControl* GraphView::SpectroTabs() const {
    return window ? dynamic_cast<TabControl*>(window->children.FindById(kSpectroTabs)) : nullptr;
}

// Works in a fixed order: check the device, copy its settings, note what the pane plots, switch to
// the raw spectrum, build the tabs and the menu, then start sampling. The notes must be taken
// before the source is switched, or closing would give back the live spectrum.
void GraphView::OpenSpectrometerPanel() {
    if (g_opening || !window || panelKind == 1) return;
    g_opening = true;
    // The destructor clears the flag on each way out, including the early return below; a flag
    // left set would block later openings.
    struct Clear {
        ~Clear() { g_opening = false; }
    } clear;
    LoggerApp& app = App();
    // A run already going ends before highestRunAtOpen is read, so the live spectrum's runs are
    // the ones numbered above that mark.
    if (app.IsSampling()) app.StopSamplingNow();
    SpectrometerSensor* s = FindSpectrometer();
    LoggerDataSource* raw = s ? s->GetMeasurementSource(0) : nullptr;
    if (!raw) return;
    // One panelKind serves both panels, so the other one has to be closed before this one claims
    // it.
    if (panelKind == 2) ClosePowerAmpPanel();
    spectrometer = s;

    // The device's settings, the integration time in the page's unit; lamp, unit and scan mode stay the page's.
    SelectPane(0);
    // The sensor's time is in microseconds and the division drops the remainder: 2500 appears as 2
    // in milliseconds. The device keeps 2500 until the time or its unit is edited.
    spectro.integrationTime = spectro.unit == kUnitMilliseconds ? s->integrationTime / 1000 : s->integrationTime;
    spectro.average = s->averageCount;
    spectro.boxcar = s->boxcar;
    spectro.colourTemperature = s->blackbodyTemperature;
    spectro.darkCorrection = s->correctDark;
    spectro.wavelength = s->kineticsWavelength;
    spectro.bandwidth = s->kineticsBandwidth;
    spectro.sampleRate = NearestRate(s->GetSamplePeriod(), 1);
    // Compared on closing, to tell whether the user went from the live spectrum to a scan.
    spectro.scanModeAtOpen = spectro.scanMode;
    s->SetScopeMode(1);
    s->shownInPanel = 1;
    panelKind = 1;
    SetGraphMode(kGraphSpectrum, false, false);

    // What the pane plotted, to be given back on closing; meanwhile it plots the raw spectrum.
    GraphPane& p = *active;
    runAtOpen = p.run;
    highestRunAtOpen = HighestRun();
    // A group holds X as member 0 and Y as member 1, while the remembered pair is Y first. Both
    // members are read before the X source is cleared, because that call changes what the pane
    // plots.
    if (p.source && p.source->kind() == kSourceGroup) {
        const auto* group = static_cast<const DataSourceGroup*>(p.source);
        rememberedSources[0] = group->GetMember(1);
        rememberedSources[1] = group->GetMember(0);
        SetActivePaneSource(nullptr, true);
    } else {
        rememberedSources[0] = p.source;
        rememberedSources[1] = nullptr;
    }
    SetActivePaneSource(raw, false);

    const GuiRect client = window->GetClientRect();
    // At least 2 pixels of height stay for the plot: a client height of 240 with a panel of 100
    // leaves 140, and a client height of 90 still gives 2 instead of -10.
    pageRect = {client.x, client.y, client.width, int16_t(std::max(2, client.height - PanelHeight()))};
    Layout(pageRect);
    CreateLayers(pageRect);
    InvalidateBase();

    const GuiRect panel = PanelRect();
    // Moved down by the margin and shortened by as much, so the bottom edge stays on the panel's:
    // y 140 and height 100 become 142 and 98.
    auto* tabs =
        new TabControl({panel.x, int16_t(panel.y + kPanelMargin), panel.width, int16_t(panel.height - kPanelMargin)},
                       kSpectroTabs, canvas);
    tabs->focusable = 1;
    tabs->SetStyle(kTabsTop);
    window->AddControl(tabs);

    auto* acquisition = new FormList({}, kSpectroAcquisitionPage, u"", PanelObserver(), canvas);
    // Entry 0 holds the limits for microseconds and entry 1 those for milliseconds;
    // OnSpectroItemChanged picks them the same way when the unit changes.
    const IntegrationLimits& limits = integrationLimits[spectro.unit == kUnitMilliseconds ? 1 : 0];
    AddIntegerRow(acquisition, kSpectroRowIntegration, GetUiText(texts::kTextIntegrationTime), &spectro.integrationTime,
                  nullptr, limits.minimum, limits.maximum, limits.step);
    const FormChoice units[] = {
        {GetUiText(texts::kTextMicroseconds), 0, 0}, {GetUiText(texts::kTextMilliseconds), 0, 1}, {}};
    AddIntegerRow(acquisition, kSpectroRowUnit, GetUiText(texts::kTextIntegrationTimeUnit), &spectro.unit, units, 0, 1,
                  1);
    AddIntegerRow(acquisition, kSpectroRowAverage, GetUiText(texts::kTextAverage), &spectro.average, nullptr, 1, 9999,
                  1);
    AddIntegerRow(acquisition, kSpectroRowBoxcar, GetUiText(texts::kTextBoxcar), &spectro.boxcar, nullptr, 0, 500, 1);
    tabs->AddPage(GetUiText(texts::kTextDataAquisition), acquisition);

    auto* lamp = new FormList({}, kSpectroLampPage, u"", PanelObserver(), canvas);
    const FormChoice offOn[] = {{GetUiText(texts::kTextOff112), 0, 0}, {GetUiText(texts::kTextOn113), 0, 1}, {}};
    AddIntegerRow(lamp, kSpectroRowLamp, GetUiText(texts::kTextLampEnable), &spectro.lampEnable, offOn, 0, 1, 1);
    AddIntegerRow(lamp, kSpectroRowDark, GetUiText(texts::kTextElecDarkCorrection), &spectro.darkCorrection, offOn, 0,
                  1, 1);
    AddFloatRow(lamp, kSpectroRowColour, LabelWithUnits(texts::kTextColorTemperature, texts::kTextK),
                &spectro.colourTemperature, 2);
    tabs->AddPage(GetUiText(texts::kTextLamp), lamp);

    auto* scan = new FormList({}, kSpectroScanPage, u"", PanelObserver(), canvas);
    const FormChoice modes[] = {{GetUiText(texts::kTextScope), 0, kScanScope},
                                {GetUiText(texts::kTextTimeAquisition), 0, kScanTime},
                                {GetUiText(texts::kTextBeerSLaw), 0, kScanBeersLaw},
                                {}};
    AddIntegerRow(scan, kSpectroRowScanMode, GetUiText(texts::kTextScanMode), &spectro.scanMode, modes, 0, 2, 1);
    AddFloatRow(scan, kSpectroRowWavelength, LabelWithUnits(texts::kTextWavelength, texts::kTextNm),
                &spectro.wavelength, 1);
    AddIntegerRow(scan, kSpectroRowBandwidth, LabelWithUnits(texts::kTextBandwidth, texts::kTextPixels),
                  &spectro.bandwidth, nullptr, 0, 0, 1);
    // The sensor's fastest period sets the highest rate offered: 0.001 s gives 1000 Hz. A period
    // that is not usable gives 100 Hz.
    const int32_t maxRate = NearestRate(s->fastestPeriod, kNoSpectrometerMaxRate);
    AddIntegerRow(scan, kSpectroRowRate, LabelWithUnits(texts::kTextSampleRate, texts::kTextHz), &spectro.sampleRate,
                  kRates, 1, maxRate, 1)
        ->SetChoices(kRates, 1, maxRate);
    tabs->AddPage(GetUiText(texts::kTextTimeAquisition126), scan);
    for (FormList* form : {acquisition, lamp, scan}) form->AddListener(&OnPageEdge, tabs);
    // Has to come after the pages are added, since it finds the tab control through the window and
    // the scan page by its id.
    UpdateScanPageState();
    window->SetFocus(kSpectroTabs);

    // The panel's soft keys replace the window's menu while it is open.
    panelMenu = new GuiMenu;
    panelMenu->AddItem(kCommandSaveDark, GetUiText(texts::kTextSaveDark));
    panelMenu->AddItem(kCommandSaveReference, GetUiText(texts::kTextSaveRef));
    panelMenu->AddItem(kCommandClearScans, GetUiText(texts::kTextClearScans));
    panelMenu->AddItem(kCommandSpectroClose, GetUiText(texts::kTextClose));
    // Saved before it is replaced; closing puts this pointer back.
    savedWindowMenu = window->menu;
    window->menu = panelMenu;
    // The soft keys belong to the window on screen, so they change only when that is this page's
    // window.
    if (IsCurrent(window)) app.SetSoftKeyMenu(panelMenu);

    active->cursorA.visible = false;
    AutoScale(false);
    // An inactive sensor still gets its panel and settings, but no live spectrum is started.
    if (!app.IsSampling() && s->IsActive()) {
        app.StartSampling();
        float first = 0, last = 0;
        WavelengthRange(s, first, last);
        GraphAxis& x = *panes[0].xAxis;
        GraphAxis& y = *panes[0].yAxis;
        y.SetRange(0.0f, 1.0f);
        // The second argument is a span, not an end. It leaves 10 nm free on both sides: the range
        // 100 to 1000 starts at 90 and spans 920, so it ends at 1010.
        x.SetRange(first - 10.0f, last - first + 20.0f);
        x.UpdateScale();
        y.UpdateScale();
        autoscaleWhileSampling = true;
    }
    InvalidateBase();
}

// Does nothing unless this panel is open, so it can be called again without harm. It removes the
// live runs while the raw source is still in the pane, then takes the controls away, and only
// after that decides what the pane plots next.
void GraphView::CloseSpectrometerPanel() {
    if (!window || panelKind != 1) return;
    LoggerApp& app = App();
    if (app.IsSampling()) app.StopSamplingNow();
    // The runs the live spectrum made, newest first; never one older than the panel.
    for (LoggerDataSource* source = active->source; source && LoggerDataSource::IsListed(source);) {
        const uint32_t highest = HighestRun();
        const uint16_t newest = source->GetCurrentRun();
        // Both numbers must be above the mark. With 4 as the highest run at opening and runs 5 and
        // 6 made since, 6 goes, then 5, and the loop ends at 4.
        if (highest <= highestRunAtOpen || newest <= highestRunAtOpen) break;
        app.DeleteRunEverywhere(newest);
        // Ends the loop when the deletion changed neither number; otherwise the same run would be
        // tried forever.
        if (HighestRun() >= highest && source->GetCurrentRun() == newest) break;
    }

    // The focus is dropped first so that the window does not keep the id of a control that is
    // gone.
    if (window->focusId == kSpectroTabs) window->focusId = 0;
    window->RemoveControl(kSpectroTabs);
    // Put back only if the panel's menu is still in place, so a menu set by other code meanwhile
    // is kept. This also comes before the delete, so that the window does not point at a deleted
    // menu.
    if (window->menu == panelMenu) window->menu = savedWindowMenu;
    delete panelMenu;
    panelMenu = savedWindowMenu = nullptr;
    if (IsCurrent(window)) app.SetSoftKeyMenu(window->menu);

    SpectrometerSensor* s = FindSpectrometer();
    // Only the sensor this panel was opened for is switched back; for another one the device steps
    // below are skipped.
    if (s != spectrometer) s = nullptr;
    if (s) {
        s->SetScopeMode(spectro.scanMode == kScanScope ? 1 : 0);
        s->shownInPanel = 0;
    }
    // A source may have been deleted while the panel was open, so pointers no longer listed are
    // dropped before one is used.
    for (LoggerDataSource*& remembered : rememberedSources)
        if (remembered && !LoggerDataSource::IsListed(remembered)) remembered = nullptr;

    SensorManager* manager = TheSensorManager();
    if (spectro.scanMode == kScanBeersLaw) {
        // Looked up by handle, not by a kept pointer, so a column that was removed comes back as
        // null and a new one is made.
        LoggerDataSource* concentration = g_concentration ? LoggerDataSource::Lookup(g_concentration) : nullptr;
        if (!concentration) {
            concentration = new UserDataSource;
            g_concentration = concentration->handle();
        }
        concentration->SetName(WString(GetUiText(texts::kTextConcentration)));
        concentration->SetUnits(WString(GetUiText(texts::kTextMolL)));
        ::NumberFormat three;
        three.SetNotation(NotationFixed);
        three.SetDecimalPlaces(3);
        concentration->SetNumberFormat(three, 1);
        // The concentration takes the X place and the sensor's source 2 the Y place, replacing
        // what the pane plotted before.
        rememberedSources[1] = concentration;
        rememberedSources[0] = s ? s->GetMeasurementSource(2) : nullptr;
        if (manager) manager->spectrometerAcquisitionMode = 2;
    } else if (spectro.scanMode == kScanTime) {
        if (manager) manager->spectrometerAcquisitionMode = 1;
        // Forgets the handle but leaves the column itself alone; the next Beer's law scan then
        // makes a new one.
        g_concentration = 0;
        rememberedSources[1] = nullptr;
    }

    const bool scan = spectro.scanMode == kScanTime || spectro.scanMode == kScanBeersLaw;
    if (s && s->darkStored && s->referenceStored && rememberedSources[0])
        SetActivePaneSource(rememberedSources[0], false);
    // Y is set before X. Only the concentration column can get here: a time scan has emptied this
    // slot, and the live mode is not a scan.
    if (rememberedSources[1] && scan) SetActivePaneSource(rememberedSources[1], true);

    GraphPane& p = *active;
    // The run goes back only after the sources are set, and its label is then read from the source
    // now in the pane.
    p.run = runAtOpen;
    p.runLabel = p.source ? p.source->GetRunLabel(1, p.run) : WString(GetUiText(texts::kTextNoData));
    rememberedSources[0] = rememberedSources[1] = nullptr;
    runAtOpen = 0;
    highestRunAtOpen = 0;
    // From here the page counts as having no panel, so a later opening is allowed and row changes
    // are ignored.
    panelKind = 0;
    // The plot takes the panel's room back: laid out over the whole page, which is drawn again over it.
    pageRect = window->GetClientRect();
    Layout(pageRect);
    SetGraphMode(kGraphSingle, false, false);
    CreateLayers(pageRect);

    // The window's own menu is back, its state last set while the panel's menu stood in its place: its Tools
    // offer the panel again while the spectrometer is there.
    if (scan && (spectro.scanModeAtOpen == kScanScope || showDataCursor)) {
        // Going from the live mode to a scan shows the cursor in any case; a panel opened and
        // closed in a scan mode shows it only with the data cursor option on. It is made visible
        // before the menu state and the tool cursors are worked out.
        p.cursorA.visible = true;
        UpdateMenuState();
        PlaceToolCursors(p.tool, true);
    } else {
        UpdateMenuState();
    }
    AutoScale(false);
    InvalidateBase();
}

// The edited value is already in spectro when this runs; `id` only says which setting to send.
// Nothing is sent unless the panel is open and its own spectrometer is active.
void GraphView::OnSpectroItemChanged(uint16_t id) {
    SpectrometerSensor* s = ActiveSpectrometer();
    if (panelKind != 1 || !s || s != spectrometer) return;
    TabControl* tabs = SpectroTabs();
    // Gives null when the tabs, the page or the row is missing, so each use tests it.
    auto row = [tabs](uint16_t page, uint16_t rowId) -> FormItem* {
        auto* form = tabs ? dynamic_cast<FormList*>(tabs->GetPage(page)) : nullptr;
        return form ? form->FindItem(rowId) : nullptr;
    };
    switch (id) {
        case kSpectroRowUnit: {
            const IntegrationLimits& limits = integrationLimits[spectro.unit == kUnitMilliseconds ? 1 : 0];
            FormItem* time = row(kSpectroAcquisitionPage, kSpectroRowIntegration);
            if (time) {
                // The row gets its new limits before the value is clamped and shown, so that the
                // two agree.
                time->SetLimits(limits.minimum, limits.maximum);
                time->step = limits.step;
            }
            // The number is kept, not converted, when the unit changes: 500 microseconds becomes
            // 500 milliseconds if the limits allow it. The case then falls through, because the
            // same number now means another time and must be sent again.
            const int32_t clamped = std::clamp(spectro.integrationTime, limits.minimum, limits.maximum);
            if (clamped != spectro.integrationTime) {
                spectro.integrationTime = clamped;
                if (time) time->Refresh(true);
            }
            [[fallthrough]];
        }
        case kSpectroRowIntegration:
            // Always sent in microseconds: 5 in milliseconds goes out as 5000.
            s->SetIntegrationTime(spectro.integrationTime * (spectro.unit == kUnitMilliseconds ? 1000 : 1));
            break;
        case kSpectroRowAverage:
            s->averageCount = spectro.average;
            // The count starts again, so scans counted towards the old average do not count
            // towards the new one.
            s->averageCounter = 0;
            break;
        case kSpectroRowBoxcar: s->boxcar = spectro.boxcar; break;
        case kSpectroRowColour: s->SetBlackbodyTemperature(spectro.colourTemperature); break;
        case kSpectroRowLamp:
            if (spectro.lampEnable)
                s->LampOn();
            else
                s->LampOff();
            break;
        case kSpectroRowDark: s->correctDark = spectro.darkCorrection ? 1 : 0; break;
        case kSpectroRowWavelength:
            if (!s->SetKineticsWavelength(spectro.wavelength)) {
                float first = 0, last = 0;
                WavelengthRange(s, first, last);
                // A refused wavelength is replaced by an end of the range: below the first gives
                // the first, anything else the last. With the default range 50 becomes 100 and
                // 1200 becomes 1000, and the row is refreshed to show it.
                spectro.wavelength = spectro.wavelength < first ? first : last;
                if (FormItem* r = row(kSpectroScanPage, kSpectroRowWavelength)) r->Refresh(true);
            }
            break;
        case kSpectroRowBandwidth: s->kineticsBandwidth = spectro.bandwidth; break;
        case kSpectroRowRate:
            // The sensor takes a period: 250 Hz becomes 0.004 s. The test keeps a rate of 0 from
            // being divided by.
            if (spectro.sampleRate > 0) s->SetSamplePeriod(1.0 / spectro.sampleRate);
            break;
        default: break;
    }
}

// Called after building the tabs and after each save or clear, since those change whether both
// spectra are stored. The page is redrawn only when its window is on screen with the panel open.
void GraphView::UpdateScanPageState() {
    TabControl* tabs = SpectroTabs();
    if (!tabs) return;
    const SpectrometerSensor* s = FindSpectrometer();
    const bool redraw = IsCurrent(window) && panelKind == 1;
    if (s && s == spectrometer && s->darkStored && s->referenceStored)
        tabs->EnablePage(kSpectroScanPage, redraw);
    else
        tabs->DisablePage(kSpectroScanPage, redraw);
}

// True means the command was used up; false lets the caller go on with it, as for a close command
// with no panel open.
bool GraphView::OnSpectrometerCommand(uint16_t id) {
    SpectrometerSensor* s = FindSpectrometer();
    switch (id) {
        case kGraphSpectrum:
            OpenSpectrometerPanel();
            Refresh();
            DrawPanel();
            return true;
        case kCommandSpectroClose:
            if (panelKind == 0) return false;
            CloseSpectrometerPanel();
            Refresh();
            DrawPanel();
            return true;
        case kCommandSaveDark:
        case kCommandSaveReference: {
            const bool dark = id == kCommandSaveDark;
            // A missing spectrometer gives the same message as a failed save. The text is passed
            // as an argument to "%s", so a percent sign in a translation is not read as a format.
            if (!s || !(dark ? s->SaveDarkSpectrum() : s->SaveReferenceSpectrum()))
                ShowMessageOkF(u"%s",
                               GetUiText(dark ? texts::kTextFailedToSaveDark : texts::kTextFailedToSaveReference));
            UpdateScanPageState();
            return true;
        }
        case kCommandClearScans: {
            if (s) {
                s->RemoveSpectra();
                TabControl* tabs = panelKind == 1 ? SpectroTabs() : nullptr;
                auto* page = tabs ? dynamic_cast<FormList*>(tabs->GetPage(kSpectroScanPage)) : nullptr;
                // Without the stored spectra the scan page gets disabled below, so the mode goes
                // back to the live one first; a scan mode left there could no longer be changed by
                // the user and would take effect on closing.
                if (FormItem* mode = page ? page->FindItem(kSpectroRowScanMode) : nullptr) {
                    spectro.scanMode = kScanScope;
                    mode->Refresh(false);
                }
            } else {
                ShowMessageOkF(u"%s", GetUiText(texts::kTextFailedToClearDark));
            }
            UpdateScanPageState();
            return true;
        }
        default: return false;
    }
}

// Compares the active spectrometer with the one the page remembers; a difference means it was
// removed, attached or replaced. A replacement is handled in one call: the old panel closes, then
// the new device is taken up.
void GraphView::CheckSpectrometer(bool mayOpen) {
    SpectrometerSensor* s = ActiveSpectrometer();
    if (spectrometer && spectrometer != s) {
        // Gone: the page forgets it, and its panel closes.
        if (panelKind == 1) CloseSpectrometerPanel();
        // Cleared only after closing, because CloseSpectrometerPanel compares the sensor it finds
        // with this pointer.
        spectrometer = nullptr;
    }
    // With mayOpen false a new device is not remembered, so a later call with true still finds it
    // new and can open the panel.
    if (!s || s == spectrometer || !mayOpen) return;
    // Remembered even when another panel is open. The same device is then not new at the next
    // check, so a panel the user has closed does not open again by itself.
    spectrometer = s;
    if (panelKind == 0) OpenSpectrometerPanel();
}

}  // namespace fw
