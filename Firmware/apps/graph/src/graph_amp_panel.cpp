// The Graph page's power-amplifier panel: two forms across the bottom of the page with the amplifier's
// frequency (or period) and output switch on the left and its amplitude and offset on the right. Every
// change goes to the signal generator at once and the forms show what it holds; the number rows step by
// the Output app's steps while its window exists. Left and Right move between the forms. The panel area,
// its drawing and the forms' observer serve the spectrometer panel (graph_spectro_panel.cpp) as well.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fw/apps/graph_app.h"
#include "fw/apps/graph_view.h"
#include "fw/apps/output_app.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/measurement/signal_generator.h"
#include "fw/ui/app.h"
#include "fw/ui/app_factory.h"
#include "fw/ui/form_list.h"
#include "fw/ui/tab_control.h"
#include "fw/ui/window.h"

namespace fw {

namespace {

// Height added to the list height for the rows above the forms: DrawPanel puts a separator line
// and a blank line there. OpenPowerAmpPanel and DrawPanel write the same two rows as literals, so
// a change here has to be carried over to them.
constexpr int kPanelMargin = 2;
constexpr uint16_t kPanelRowStyle = 1;
constexpr int kPanelRows = 2;
constexpr int kSpectroPanelRows = 4;
// Row steps used when no Output window is kept; FillPowerAmpForms replaces them with that window's
// own steps.
constexpr float kDefaultValueStep = 10.0f, kDefaultVoltStep = 0.5f;

// The page whose panel the forms belong to: the shown Graph app's current page. The forms' listener and
// observer hold no page, so a page that goes never leaves them pointing at it.
GraphView* PanelPage() {
    // The current window is tried first, then the kept Graph window, so a form event still finds
    // its page while another window is current. The result is null when the page has no open
    // panel, and each caller tests for that.
    auto* app = dynamic_cast<GraphApp*>(CurrentWindow());
    if (!app) app = dynamic_cast<GraphApp*>(App().KeptWindow(kAppGraph));
    return app && app->current && app->current->panelKind != 0 ? app->current : nullptr;
}

class PanelObserver : public FormObserver {
public:
    void OnFormItemChanged(uint16_t id) override {
        if (GraphView* page = PanelPage()) page->OnPanelItemChanged(id);
    }
};
// One stateless object serves the forms; with static storage its address outlives the pages, so
// nothing has to be unhooked when a page is deleted.
PanelObserver g_panelObserver;

// Sideways out of one form: into the other, on the row at the same position.
void OnPanelEdge(void*, FormList* list, FormListEvent* event) {
    // Two combinations count: code 3 coming from the left form and code 2 coming from the right
    // one. Anything else returns below with the event still unhandled.
    const bool leftToRight = list->id == GraphView::kAmpLeftForm && event->code == 3;
    const bool rightToLeft = list->id == GraphView::kAmpRightForm && event->code == 2;
    const GraphView* page = PanelPage();
    if (event->handled || !(leftToRight || rightToLeft) || !page || page->panelKind != 2) return;
    GuiWindow* window = CurrentWindow();
    auto* other = dynamic_cast<FormList*>(
        window ? window->children.FindById(leftToRight ? GraphView::kAmpRightForm : GraphView::kAmpLeftForm) : nullptr);
    if (!other) return;
    // Both forms are filled with two rows, so the index carries over as it stands: leaving Output
    // (row 1) on the left lands on Offset (row 1) on the right.
    other->SelectRow(list->selectedRow, false);
    list->pendingKey = 0;
    window->SetFocus(other->id);
    list->Draw();
    other->Draw();
    event->handled = true;
}

// A missing window, an unknown id and a control of another class all give null, so callers need a
// single test.
FormList* Form(GuiWindow* window, uint16_t id) {
    return window ? dynamic_cast<FormList*>(window->children.FindById(id)) : nullptr;
}

}  // namespace

FormObserver* GraphView::PanelObserver() { return &g_panelObserver; }

// The height follows from panelKind alone, so that field must be set before this is called; with
// no panel it is 0.
int GraphView::PanelHeight() const {
    if (panelKind == 1) return ComputeTabbedListHeight(kSpectroPanelRows, -1, kTabsTop) + kPanelMargin;
    return panelKind == 2 ? ComputeListHeight(kPanelRows, -1) + kPanelMargin : 0;
}

// The panel starts where pageRect ends, which is right only once pageRect has been shortened to
// make room for it.
GuiRect GraphView::PanelRect() const {
    if (panelKind == 0) return {};
    return {pageRect.x, int16_t(pageRect.y + pageRect.height), pageRect.width, int16_t(PanelHeight())};
}

// The item's present check state arrives here, so the command toggles: unchecked opens the panel,
// checked closes it. With the spectrometer panel open neither branch applies and the page is just
// redrawn.
void GraphView::OnPowerAmpCommand(bool checked) {
    if (panelKind == 0 && !checked)
        OpenPowerAmpPanel();
    else if (panelKind == 2 && checked)
        ClosePowerAmpPanel();
    Refresh();
    DrawPanel();
}

void GraphView::OpenPowerAmpPanel() {
    if (!window || panelKind != 0) return;
    // Set ahead of the layout because PanelHeight() and PanelRect() below read it; with 0 still in
    // place the page would keep the full height.
    panelKind = 2;
    const GuiRect page = window->GetClientRect();
    // The lower bound of 2 keeps the page rectangle positive even if the panel is taller than the
    // client area.
    pageRect = {page.x, page.y, page.width, int16_t(std::max(2, page.height - PanelHeight()))};
    Layout(pageRect);
    UpdateMenuState();
    CreateLayers(pageRect);
    InvalidateBase();

    const GuiRect panel = PanelRect();
    // The forms have a gap of four pixels between them. A width of 320 gives half = 158, a right
    // form starting at 162 and 320 - 158 - 4 = 158 pixels for it; at an odd width the right form
    // gets the extra pixel.
    const int16_t half = int16_t(panel.width / 2 - 2);
    const int16_t top = int16_t(panel.y + 2), formHeight = int16_t(panel.height - 2);
    auto* left = new FormList({panel.x, top, half, formHeight}, kAmpLeftForm, u"", &g_panelObserver, canvas);
    auto* right = new FormList({int16_t(panel.x + half + 4), top, int16_t(panel.width - half - 4), formHeight},
                               kAmpRightForm, u"", &g_panelObserver, canvas);
    for (FormList* form : {left, right}) {
        form->focusable = 1;
        form->AddListener(&OnPanelEdge, nullptr);
        window->AddControl(form);
    }
    ampFormFocus = true;
    window->SetFocus(kAmpLeftForm);
    right->OnFocusState(right->state);
    FillPowerAmpForms();
    AutoScale(false);
}

void GraphView::ClosePowerAmpPanel() {
    if (!window || panelKind != 2) return;
    // Cleared before Layout so that the page is laid out as one without a panel and can take back
    // the whole client area.
    panelKind = 0;
    ampFormFocus = false;
    // The focus is dropped before the forms are removed, otherwise the window would name a control
    // that is gone. Focus on another control is left alone.
    if (window->focusId == kAmpLeftForm || window->focusId == kAmpRightForm) window->focusId = 0;
    window->RemoveControl(kAmpLeftForm);
    window->RemoveControl(kAmpRightForm);
    const GuiRect page = window->GetClientRect();
    Layout(page);
    CreateLayers(page);
    InvalidateBase();
    UpdateMenuState();
}

// Reads the generator into the page's fields, then builds rows bound to those fields, so an edit
// lands in the page and OnPanelItemChanged passes it on. GraphApp::OnActivate calls this for
// whichever page is shown, hence the quiet return when the panel is not open.
void GraphView::FillPowerAmpForms() {
    FormList* left = Form(window, kAmpLeftForm);
    FormList* right = Form(window, kAmpRightForm);
    if (panelKind != 2 || !left || !right) return;
    left->Clear();
    right->Clear();
    const SignalGenerator* g = CurrentSignalGenerator();
    // Without a generator the first row is a frequency and the fields keep their earlier values.
    // The mode is taken here and not again on an edit, so row label, step and setter agree until
    // the next fill.
    ampFrequencyMode = !g || g->periodMode() != 1;
    if (g) {
        ampValue = float(ampFrequencyMode ? g->amplifierFrequency() : g->amplifierPeriod());
        ampAmplitude = float(g->amplifierAmplitude());
        ampOffset = float(g->amplifierOffset());
        ampOutputOn = g->outputOn();
    }
    // The Output app's steps while its window exists.
    float valueStep = kDefaultValueStep, amplitudeStep = kDefaultVoltStep, offsetStep = kDefaultVoltStep;
    if (const auto* output = dynamic_cast<const OutputApp*>(App().KeptWindow(kAppOutput))) {
        valueStep = float(ampFrequencyMode ? output->frequencyStep : output->periodStep);
        amplitudeStep = float(output->amplitudeStep);
        offsetStep = float(output->offsetStep);
    }
    const FormNumberFormat oneDecimal{1, false};
    auto number = [&](FormList* form, uint16_t id, unsigned label, float* value, float low, float high, float step) {
        auto* row = new FormItem(id, GetUiText(label), 0, 0, kPanelRowStyle);
        row->BindFloat(value, oneDecimal, low, high, step, false);
        form->AddItem(row);
    };
    // The same limits, 0.1 to 5000, apply whether the row holds a frequency or a period.
    number(left, kAmpRowValue, ampFrequencyMode ? texts::kTextFrequency : texts::kTextPeriod, &ampValue, 0.1f, 5000.0f,
           valueStep);
    const std::vector<FormChoice> onOff{
        {GetUiText(texts::kTextOff487), 0, 0}, {GetUiText(texts::kTextOn488), 0, 1}, {}};
    auto* output = new FormItem(kAmpRowOutput, GetUiText(texts::kTextOutput137), 0, 0, kPanelRowStyle);
    output->BindInteger(&ampOutputOn, onOff.data(), 0, 0, 1, false);
    left->AddItem(output);
    number(right, kAmpRowAmplitude, texts::kTextAmplitude, &ampAmplitude, -10.0f, 10.0f, amplitudeStep);
    number(right, kAmpRowOffset, texts::kTextOffset, &ampOffset, -10.0f, 10.0f, offsetStep);
}

// By the time this runs the bound field already holds the new value; the id only selects which one
// to send. An unknown id returns before anything is read back or drawn.
void GraphView::OnPanelItemChanged(uint16_t id) {
    if (panelKind == 1) {
        OnSpectroItemChanged(id);
        return;
    }
    SignalGenerator* g = CurrentSignalGenerator();
    if (panelKind != 2 || !g) return;
    switch (id) {
        case kAmpRowValue:
            if (ampFrequencyMode)
                g->SetAmplifierFrequency(ampValue);
            else
                g->SetAmplifierPeriod(ampValue);
            break;
        case kAmpRowAmplitude: g->SetAmplifierAmplitude(ampAmplitude); break;
        case kAmpRowOffset: g->SetAmplifierOffset(ampOffset); break;
        case kAmpRowOutput: g->SetAmplifierOutputOn(ampOutputOn != 0); break;
        default: return;
    }
    // What the generator holds, refused values included.
    ampValue = float(ampFrequencyMode ? g->amplifierFrequency() : g->amplifierPeriod());
    ampAmplitude = float(g->amplifierAmplitude());
    ampOffset = float(g->amplifierOffset());
    ampOutputOn = g->outputOn();
    // All four values were read again, so both forms are refreshed whichever row was edited.
    for (uint16_t formId : {kAmpLeftForm, kAmpRightForm})
        if (FormList* form = Form(window, formId)) {
            form->RefreshAll();
            form->Draw();
        }
}

void GraphView::DrawPanel() {
    if (panelKind == 0 || !canvas) return;
    const GuiRect panel = PanelRect();
    canvas->SetBackColor(0);
    canvas->SetPenColor(3);
    canvas->SetTextColor(3);
    // The area is erased first and the separator drawn last, so the controls in between cannot be
    // wiped out and the line stays on top.
    canvas->EraseRect(panel);
    if (panelKind == 1) {
        if (TabControl* tabs = SpectroTabs()) tabs->Draw();
        return;
    }
    for (uint16_t formId : {kAmpLeftForm, kAmpRightForm})
        if (FormList* form = Form(window, formId)) form->Draw();
    // The pen is set again because drawing the forms may have changed it.
    canvas->SetPenColor(3);
    canvas->DrawLine(0, panel.y, kLcdWidth, panel.y);
    canvas->SetPenColor(0);
    canvas->DrawLine(0, panel.y + 1, kLcdWidth, panel.y + 1);
}

}  // namespace fw
