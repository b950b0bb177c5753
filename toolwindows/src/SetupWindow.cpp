// The setup window: building the form's pages, following the diagram's selection with the tabs and pages,
// the run state, the command buttons, the saved layout, printing and copying the picture.
#include "toolwindows/SetupWindow.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/UiServicesImpl.h"
#include "datamodel/UiShell.h"
#include "datamodel/manager/DataManager.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/controls.h"
#include "platform/gui/messages.h"
#include "platform/gui/tabctrl.h"
#include "platform/gui/winapp.h"
#include "toolwindows/CommonCalDlg.h"
#include "toolwindows/SensorChooser.h"

namespace gui = platform::gui;
using platform::Rect;

namespace {

constexpr uint32_t kSetupTemplate = 131;
// SaveLayout and LoadLayout share these tags; a changed number would leave the values in files
// already saved unread.
constexpr uint16_t kLayoutVisible = 200, kLayoutIdentity = 209, kLayoutLeft = 201, kLayoutTop = 202;

// Borrowed, not owned, and null until SetSetupWindowHost is called, so each use in this code tests
// it first.
SetupWindowHost* setupHost = nullptr;

std::u16string SetupText(unsigned id) {
    WString text;
    text.LoadString(id);
    return text.ToU16();
}

void SetupSetText(gui::Window* parent, uint32_t id, std::u16string_view text) {
    if (gui::Window* w = parent->GetDlgItem(id)) w->SetText(text);
}

void SetupShow(gui::Window* w, bool on) {
    if (w) w->Show(on ? gui::SW_SHOW : gui::SW_HIDE);
}

int SetupLayoutResult(const TaggedFile& file) { return file.GetFileError(); }

}  // namespace

void SetSetupWindowHost(SetupWindowHost* host) { setupHost = host; }
SetupWindowHost* GetSetupWindowHost() { return setupHost; }

// ---- SetupWindowDoc ---------------------------------------------------------------------------------

bool SetupWindowDoc::CanCloseFrame(gui::FrameWnd* frame) {
    // Answers a close by putting the setup frames away. They are looked for among the main
    // window's children; a child without a main window is taken alone, and a frame that is no MDI
    // child leaves the list empty.
    auto* child = dynamic_cast<gui::MDIChildWnd*>(frame);
    gui::MDIFrameWnd* main = child ? child->GetMDIFrame() : nullptr;
    std::vector<gui::MDIChildWnd*> frames;
    if (main)
        frames = main->Children();
    else if (child)
        frames.push_back(child);
    for (gui::MDIChildWnd* f : frames) {
        if (!dynamic_cast<SetupWindowFrame*>(f)) continue;
        f->Show(gui::SW_HIDE);
        // Minimising brings a hidden window back as an icon, so a second hide has to follow.
        f->Show(gui::SW_MINIMIZE);
        f->Show(gui::SW_HIDE);
    }
    // False keeps the frame alive, and with it the view, its pages and the selection, so the
    // window can simply be shown again.
    return false;
}

// ---- SetupWindowFrame -------------------------------------------------------------------------------

bool SetupWindowFrame::LoadFrame(const platform::modules::Module* module, uint32_t resourceId, uint32_t style,
                                 gui::Window* parent, gui::CreateContext* ctx) {
    // Without a sizing border and maximise box the user cannot change the size that
    // OnInitialUpdate fits to the form.
    return MDIChildWnd::LoadFrame(module, resourceId, style & ~(gui::WS_THICKFRAME | gui::WS_MAXIMIZEBOX), parent, ctx);
}

int SetupWindowFrame::SaveLayout(TaggedFile& file) {
    // The frame has no layout of its own and passes the file to its view; -1 means that no setup
    // view is active.
    auto* view = dynamic_cast<SetupWindowView*>(GetActiveView());
    return view ? view->SaveLayout(file) : -1;
}

int SetupWindowFrame::LoadLayout(TaggedFile& file) {
    auto* view = dynamic_cast<SetupWindowView*>(GetActiveView());
    return view ? view->LoadLayout(file) : -1;
}

// ---- SetupWindowView --------------------------------------------------------------------------------

SetupWindowView::SetupWindowView() : FormView(LanguageResources::Instance().GetLanguageModule(), kForm) {
    // The pages hold bare pointers to records they got from the diagram. Through this hook the
    // diagram can have them all cleared.
    diagram.releaseRecords = [this] { ReleaseRecords(); };
    EnablePrintCommands();
}

// The hook captures this view. Clearing it here, before the members are destroyed, keeps the
// diagram from calling into pages that are already gone.
SetupWindowView::~SetupWindowView() { diagram.releaseRecords = nullptr; }

// Null outside 0 to 4 is what ends the loops over the pages. A page added to the array needs the
// bound 5 raised with it.
SetupPropertyPage* SetupWindowView::AllPages(int i) {
    SetupPropertyPage* pages[] = {&samplingPage, &measurementPage, &constantPage, &motionPage, &rotaryPage};
    return i >= 0 && i < 5 ? pages[i] : nullptr;
}

void SetupWindowView::ReleaseRecords() {
    // Clears the pointers without a Refresh, so no page reads a record while the records are being
    // let go.
    for (int i = 0; SetupPropertyPage* p = AllPages(i); ++i) p->setup = nullptr;
}

// Builds the form in steps that rest on each other: the sampling page beside the tab control, the
// tab pages inside it, then the diagram, and last the frame's size. A step that fails returns at
// once and leaves the later ones undone.
void SetupWindowView::OnInitialUpdate() {
    // 1.
    FormView::OnInitialUpdate();
    gui::Window* tabs = GetDlgItem(kTabs);
    if (!tabs) return;
    // 2.
    if (!samplingPage.CreateModeless(this)) return;
    // SetPos wants client coordinates of the view, while window rectangles are in screen
    // coordinates. With a tab control whose right edge is at 400 and top at 10, a page of 180 by
    // 250 goes to 400, 10 and keeps its size.
    const Rect tabRect = ScreenToClient(tabs->GetWindowRect());
    const Rect pageRect = samplingPage.GetWindowRect();
    samplingPage.SetPos(nullptr, tabRect.right, tabRect.top, pageRect.Width(), pageRect.Height(),
                        gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
    samplingPage.Show(gui::SW_SHOW);
    // 3.
    gui::TCITEM item;
    item.mask = gui::TCIF_TEXT;
    // The height of the tab row depends on the font, so a passing tab is inserted, measured and
    // deleted again. The real tabs come from OnSensorSelected.
    std::u16string test = u"HeightTest";
    item.pszText = test.data();
    tabs->Send(gui::TCM_INSERTITEM, 0, reinterpret_cast<gui::LPARAM>(&item));
    Rect itemRect{};
    tabs->Send(gui::TCM_GETITEMRECT, 0, reinterpret_cast<gui::LPARAM>(&itemRect));
    tabs->Send(gui::TCM_DELETEALLITEMS);
    Rect area = tabs->GetClientRect();
    // The first tab's left offset serves as the margin on all four sides. With an item rectangle
    // starting at 2 and ending at 22, in a client area of 300 by 200, the pages get the rectangle
    // 2, 24, 298, 198.
    const int d = itemRect.left;
    area = Rect{area.left + d, itemRect.bottom + d, area.right - d, area.bottom - d};
    // 4.
    for (SetupPropertyPage* page :
         {static_cast<SetupPropertyPage*>(&measurementPage), static_cast<SetupPropertyPage*>(&constantPage),
          static_cast<SetupPropertyPage*>(&motionPage), static_cast<SetupPropertyPage*>(&rotaryPage)}) {
        // The tab control is the parent, so area, measured in its client coordinates, fits as it
        // stands. The pages stay hidden until a sensor is selected.
        if (!page->CreateModeless(tabs)) return;
        page->SetPos(nullptr, area.left, area.top, area.Width(), area.Height(),
                     gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
        page->Show(gui::SW_HIDE);
    }
    // 5.
    if (!diagram.SubclassDlgItem(kDiagramList, this)) return;
    diagram.Initialize();
    // False lets the frame grow as well as shrink to the form.
    ResizeParentToFit(false);
    if (gui::Window* list = diagram.ListBox()) list->SetFocus();
}

void SetupWindowView::SetRunState(int runState) {
    if (runState < 0 || runState > 3) return;
    // States 1 and 2 lock the form; 0 and 3 unlock it, and any other number has already been
    // turned away above.
    const bool running = runState == 1 || runState == 2;
    // The measurement page stands in tabPages once for each of its tabs, so SetRunning may reach
    // it several times with the same value. The sampling page is not in the list and gets its own
    // call.
    for (SetupPropertyPage* p : tabPages) p->SetRunning(running);
    samplingPage.SetRunning(running);
    for (uint32_t id : {kAddSensor, kTimerSetup, kChooseInterface, kCalibrate, kSamplingOptions})
        if (gui::Window* b = GetDlgItem(id)) b->Enable(!running);
}

// Rebuilds texts, tabs and pages for the diagram's selection. tabPages is emptied first and
// refilled by addTab, so that a tab's index is also its page's index; OnTabChanged relies on this.
// A sensor of setup type 3 also brings up the signal generator.
void SetupWindowView::OnSensorSelected() {
    gui::Window* tabs = GetDlgItem(kTabs);
    SensorSetupRecord* r = diagram.Selected();
    tabPages.clear();
    if (!r) {
        SetupSetText(this, kSensorName, u"");
        SetupSetText(this, kSensorText, u"");
        SetupShow(GetDlgItem(kTimerButton), false);
        for (int i = 0; SetupPropertyPage* p = AllPages(i); ++i) {
            // The record is taken away before Refresh, which therefore has to cope with a null
            // setup and leaves the page without the old sensor's values.
            p->setup = nullptr;
            if (p->IsWindow()) p->Refresh();
        }
        if (motionPage.IsWindow()) motionPage.OnKillActive();
        for (int i = 0; SetupPropertyPage* p = AllPages(i); ++i)
            if (p->IsWindow()) p->Show(gui::SW_HIDE);
        SetupShow(tabs, false);
        if (tabs) tabs->Send(gui::TCM_DELETEALLITEMS);
        return;
    }
    // 1.
    SetupSetText(this, kSensorName, r->name.ToU16());
    SetupSetText(this, kSensorText, r->description.ToU16());
    // 2.
    if (r->setupType < 4) {
        // Setup types below 4 are set up on the sampling page and have no timer button.
        SetupShow(GetDlgItem(kTimerButton), false);
        samplingPage.setup = r;
        if (samplingPage.IsWindow()) {
            samplingPage.Show(gui::SW_SHOW);
            samplingPage.Refresh();
        }
    } else {
        samplingPage.setup = nullptr;
        if (samplingPage.IsWindow()) {
            samplingPage.Refresh();
            samplingPage.Show(gui::SW_HIDE);
        }
        // Of the types from 4 up, type 5 alone has the timer button; type 4 shows neither the
        // button nor the sampling page.
        SetupShow(GetDlgItem(kTimerButton), r->setupType == 5);
    }
    if (!tabs) return;
    // 3.
    SetupShow(tabs, true);
    tabs->Send(gui::TCM_DELETEALLITEMS);
    // Appends a tab and its page together. With two tabs present, the next goes in at index 2 and
    // its page lands in tabPages[2]. The text is copied because TCITEM wants a writable pointer.
    auto addTab = [&](const std::u16string& text, SetupPropertyPage* page) {
        gui::TCITEM item;
        item.mask = gui::TCIF_TEXT;
        std::u16string t = text;
        item.pszText = t.data();
        tabs->Send(gui::TCM_INSERTITEM, tabPages.size(), reinterpret_cast<gui::LPARAM>(&item));
        tabPages.push_back(page);
    };
    // 4.
    measurementPage.setup = r;
    // The new record is in place before PageCount is asked below, so the count is taken for this
    // sensor and not for the last one.
    if (measurementPage.IsWindow()) measurementPage.Refresh();
    const std::u16string measurements = SetupText(veltrix_texts::kTextSetupTabMeasurements);
    // Several tabs share one page object and one text. With a PageCount of 2, tabs 0 and 1 are
    // measurements and tab 2 is the motion, rotary or constants page, if there is one.
    for (int i = 0; i < measurementPage.PageCount(); ++i) addTab(measurements, &measurementPage);
    // 5.
    if (r->setupType == 1) {
        addTab(r->name.ToU16(), &motionPage);
        motionPage.setup = r;
        if (motionPage.IsWindow()) motionPage.Refresh();
    } else if (r->setupType == 2) {
        addTab(r->name.ToU16(), &rotaryPage);
        rotaryPage.setup = r;
        if (rotaryPage.IsWindow()) rotaryPage.Refresh();
    } else if (!r->constants.empty()) {
        // Reached for types other than 1 and 2, and then only when there are constants, so a
        // motion or rotary sensor gets no constants tab.
        addTab(SetupText(veltrix_texts::kTextSetupTabConstants), &constantPage);
        constantPage.setup = r;
        if (constantPage.IsWindow()) constantPage.Refresh();
    }
    // 6.
    tabs->Send(gui::TCM_SETCURSEL, 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so OnTabChanged does not run; the first page is shown
    // and the others are hidden by hand.
    if (measurementPage.IsWindow()) {
        measurementPage.ShowPage(0);
        measurementPage.Show(gui::SW_SHOW);
    }
    if (motionPage.IsWindow()) {
        motionPage.Show(gui::SW_HIDE);
        motionPage.OnKillActive();
    }
    if (rotaryPage.IsWindow()) rotaryPage.Show(gui::SW_HIDE);
    if (constantPage.IsWindow()) constantPage.Show(gui::SW_HIDE);
    // 7.
    if (r->setupType == 3 && setupHost) setupHost->ShowSignalGenerator();
}

void SetupWindowView::OnTabChanged() {
    // The tabs' pages are all hidden and given OnKillActive before the chosen one gets
    // OnSetActive, even when the change is between two tabs of the measurement page.
    for (SetupPropertyPage* p : tabPages) {
        if (!p->IsWindow()) continue;
        p->Show(gui::SW_HIDE);
        p->OnKillActive();
    }
    gui::Window* tabs = GetDlgItem(kTabs);
    const int sel = tabs ? static_cast<int>(tabs->Send(gui::TCM_GETCURSEL)) : -1;
    if (sel < 0 || sel >= static_cast<int>(tabPages.size())) return;
    // Measurement tabs come first, so their index is also the part to show. With two of them,
    // index 1 shows part 1, while index 2 skips this line and takes tabPages[2].
    if (sel < measurementPage.PageCount()) measurementPage.ShowPage(sel);
    SetupPropertyPage* page = tabPages[static_cast<size_t>(sel)];
    if (!page->IsWindow()) return;
    page->Show(gui::SW_SHOW);
    page->OnSetActive();
}

void SetupWindowView::OnButton(uint32_t id) {
    // Without a data manager its commands do nothing; adding a sensor and calibrating do not go
    // through it here.
    DataManager* dm = DataManager::Get();
    switch (id) {
        case kAddSensor: AddSensorCommand(nullptr, nullptr); break;
        case kTimerSetup:
            if (dm) dm->ShowTimerSetup(nullptr);
            break;
        case kCalibrate: CommonCalDlg::RunCalibrationDialog(); break;
        case kSamplingOptions:
            if (dm) dm->EditSamplingOptions();
            break;
        case kChooseInterface:
            if (dm) dm->ChangeInterface();
            break;
        case kTimerButton:
            // The record is looked up at the click, as the selection may have gone since the
            // button was shown.
            if (SensorSetupRecord* r = diagram.Selected(); r && dm) dm->SampleRateChanged(r, kSetupChangeTimerCommand);
            break;
        default: break;
    }
}

// A non-null ui asks whether the command is enabled, a null one wants it carried out. True ends
// the routing here; other commands go on to the form.
bool SetupWindowView::OnCmdMsg(uint32_t id, int code, gui::CmdUI* ui, gui::Window* sender) {
    if (id == kCmdSelection) {
        if (ui) ui->Enable(diagram.Selected() != nullptr);
        return true;
    }
    if (id == kCmdCopy) {
        if (ui)
            ui->Enable(true);
        else
            OnEditCopy();
        return true;
    }
    return FormView::OnCmdMsg(id, code, ui, sender);
}

gui::LRESULT SetupWindowView::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_COMMAND) {
        const uint32_t id = gui::LOWORD(wParam), code = gui::HIWORD(wParam);
        if (id == kDiagramList) {
            if (code == gui::LBN_SELCHANGE) OnSensorSelected();
            // A cancelled selection empties the name alone; tabs and pages stay as they are.
            if (code == gui::LBN_SELCANCEL) SetupSetText(this, kSensorName, u"");
            return 0;
        }
        // The code is tested with the id, so other notices of these buttons still reach the form.
        if (code == gui::BN_CLICKED && (id == kAddSensor || id == kTimerSetup || id == kCalibrate ||
                                        id == kSamplingOptions || id == kChooseInterface || id == kTimerButton)) {
            OnButton(id);
            return 0;
        }
    }
    if (msg == gui::WM_HELP) {
        auto* ui = dynamic_cast<UiServicesImpl*>(GetUiServices());
        return ShowHelpTopic(ui ? ui->Shell() : nullptr, WString(u"Veltrix.hlp"), 1, 1) ? 1 : 0;
    }
    if (msg == gui::WM_NOTIFY) {
        auto* hdr = reinterpret_cast<gui::NMHDR*>(lParam);
        // Notices from other controls arrive through the same message, so the sender is checked as
        // well as the code.
        if (hdr && hdr->idFrom == kTabs && hdr->code == gui::TCN_SELCHANGE) {
            OnTabChanged();
            return 0;
        }
    }
    return FormView::WindowProc(msg, wParam, lParam);
}

// ---- Layout -----------------------------------------------------------------------------------------

int SetupWindowView::SaveLayout(TaggedFile& file) {
    // The host's frame goes before the view's own parent. Without either nothing is written and -1
    // comes back.
    gui::FrameWnd* frame = setupHost ? setupHost->GetSetupFrame() : GetParentFrame();
    if (!frame) return -1;
    file.WriteBool(kLayoutVisible, IsVisible());
    file.WriteHandle(kLayoutIdentity, frame->Handle());
    // CanCloseFrame leaves a closed window minimised, and its present rectangle would then be the
    // icon's. normalPosition is the place it has when restored.
    gui::WindowPlacement placement;
    frame->GetPlacement(&placement);
    file.WriteLong(kLayoutLeft, placement.normalPosition.left);
    file.WriteLong(kLayoutTop, placement.normalPosition.top);
    return SetupLayoutResult(file);
}

int SetupWindowView::LoadLayout(TaggedFile& file) {
    gui::FrameWnd* frame = setupHost ? setupHost->GetSetupFrame() : GetParentFrame();
    if (!frame) return -1;
    auto* setupFrame = dynamic_cast<SetupWindowFrame*>(frame);
    uint32_t identity = 0;
    // Window handles differ from session to session, so the saved one is kept on the frame as its
    // identity and not used as a handle.
    if (file.ReadHandle(kLayoutIdentity, &identity) == 0 && setupFrame) setupFrame->identity = identity;
    bool visible = false;
    // Where the file holds no visibility, the window stays shown or hidden as it is.
    if (file.ReadBool(kLayoutVisible, &visible) == 0) frame->Show(visible ? gui::SW_SHOW : gui::SW_HIDE);
    int32_t left = 0, top = 0;
    file.ReadLong(kLayoutLeft, &left);
    file.ReadLong(kLayoutTop, &top);
    const Rect r = frame->GetWindowRect();
    int x = left, y = top, width = r.Width(), height = r.Height();
    // Width and height go along for the fit, but x and y alone are used afterwards: SWP_NOSIZE
    // keeps the fixed size.
    if (setupHost) setupHost->FitToMainClient(&x, &y, &width, &height, frame);
    frame->SetPos(nullptr, x, y, 0, 0, gui::SWP_NOSIZE | gui::SWP_NOZORDER | gui::SWP_NOACTIVATE);
    frame->Invalidate(true);
    return SetupLayoutResult(file);
}

// ---- Printing and copying ---------------------------------------------------------------------------

bool SetupWindowView::OnPreparePrinting(gui::PrintInfo* info) {
    // OnPrint draws header, picture and sensor list in one call, so the job has one page.
    info->SetMaxPage(1);
    return DoPreparePrinting(info);
}

// Draws in logical units and returns the first free y below its line. With y at 10 and a text
// height of 16, the title is at 26, the line at 48, and 50 comes back.
int SetupWindowView::PrintHeader(gui::DeviceContext& dc, int x, int y) {
    const Rect client = GetClientRect();
    if (const FontEntry* font = GetAppearanceManager().PrinterFont(2)) dc.SelectFont(font->font);
    dc.SetTextColor(gui::RGB(0, 0, 0));
    dc.SetBkMode(gui::TRANSPARENT);
    dc.SetTextAlign(gui::TA_LEFT | gui::TA_TOP);
    std::u16string path;
    if (DataManager* dm = DataManager::Get()) path = dm->GetExperimentPath().ToU16();
    // Cuts the file name off and leaves the folder: C:\Data\run1 prints as C:\Data. A path without
    // a separator is printed whole.
    const size_t cut = path.find_last_of(u"\\/");
    if (cut != std::u16string::npos) path.resize(cut);
    dc.TextOut(x, y, path);
    const std::u16string title = GetDocument() ? GetDocument()->GetTitle() : std::u16string();
    // An empty title is measured as a blank, so the height, and with it the line's position, does
    // not fall to zero.
    const platform::Size titleSize = dc.GetTextExtent(title.empty() ? u" " : title);
    const int h = titleSize.cy;
    dc.TextOut((client.Width() - dc.GetTextExtent(title).cx) / 2, y + h, title);
    char stamp[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%m/%d/%Y %I:%M %p", &local);
    const std::u16string when(stamp, stamp + std::char_traits<char>::length(stamp));
    // Right-aligned, 5 units inside the margin: with a client width of 600, a stamp 120 wide and x
    // at 20, it starts at 455.
    dc.TextOut(client.Width() - dc.GetTextExtent(when).cx - x - 5, y, when);
    const int lineY = y + 2 * h + 6;
    const gui::Pen oldPen = dc.SelectPen(gui::Pen::Create(gui::PS_SOLID, 0, gui::RGB(0, 0, 0)));
    dc.MoveTo(x, lineY);
    dc.LineTo(client.Width() - x, lineY);
    dc.SelectPen(oldPen);
    return lineY + 2;
}

void SetupWindowView::OnPrint(gui::DeviceContext& dc, gui::PrintInfo* info) {
    const Rect client = GetClientRect();
    // At least 1 each way, because a zero extent gives no usable mapping.
    const platform::Size clientSize{std::max(1, client.Width()), std::max(1, client.Height())};
    const int pageW = info->rectDraw.Width(), pageH = info->rectDraw.Height();
    // 1.
    dc.SetMapMode(gui::MM_ISOTROPIC);
    // In MM_ISOTROPIC the window extent has to be set before the viewport extent. Both axes then
    // take the smaller scale: a client of 600 by 400 on a page of 4800 by 6000 dots gives 8 dots a
    // unit, not 15.
    dc.SetWindowExt(clientSize);
    dc.SetViewportExt(platform::Size{pageW, pageH});
    dc.SetViewportOrg(platform::Point{0, 0});
    // 2.
    const int marginX = pageW * 8 / 100, marginY = pageH * 6 / 100;
    // PrintHeader works in logical units. At 8 dots a unit, margins of 384 and 360 dots become 48
    // and 45.
    const platform::Point margin = dc.DPtoLP(platform::Point{marginX, marginY});
    // 3.
    const int below = PrintHeader(dc, margin.x, margin.y);
    // 4.
    const platform::Point origin = dc.LPtoDP(platform::Point{0, below});
    // The header's lower edge was turned into dots under the old mapping, before the extents
    // change. From here logical 0, 0 is the left margin just below the header, and the smaller
    // viewport leaves room for both margins.
    dc.SetViewportOrg(platform::Point{marginX, origin.y});
    dc.SetWindowExt(clientSize);
    dc.SetViewportExt(platform::Size{std::max(1, pageW - 2 * marginX), std::max(1, pageH - 2 * marginY)});
    // 5.
    const gui::Bitmap& picture = diagram.Picture();
    int pictureHeight = 0;
    if (picture) {
        // The picture crosses over as 24-bit device-independent pixels, so it does not depend on
        // the printer's own bitmap format.
        gui::DibInfo dib;
        dib.width = picture.Width();
        dib.height = picture.Height();
        dib.bitCount = 24;
        std::vector<uint8_t> bits;
        if (picture.GetDib(dib, bits))
            dc.StretchDIBits((client.Width() - picture.Width()) / 2, 0, picture.Width(), picture.Height(), 0, 0,
                             picture.Width(), picture.Height(), dib, bits, gui::SRCCOPY);
        // The height counts even when GetDib gives nothing, so the list keeps its place; without a
        // picture it starts at the top.
        pictureHeight = picture.Height();
    }
    // 6.
    if (const FontEntry* font = GetAppearanceManager().PrinterFont(2)) dc.SelectFont(font->font);
    dc.SetBkMode(gui::TRANSPARENT);
    dc.SetTextColor(gui::RGB(0, 0, 0));
    const std::u16string heading = SetupText(veltrix_texts::kTextSetupPrintSensors);
    dc.TextOut(0, pictureHeight + 8, heading);
    // The heading starts 8 units below the picture, which leaves 4 units under it. With a picture
    // of 300 and a heading of 16, the first description is at 328.
    int y = pictureHeight + dc.GetTextExtent(heading).cy + 12;
    const uint32_t format = gui::DT_WORDBREAK | gui::DT_EXPANDTABS | gui::DT_NOPREFIX | gui::DT_END_ELLIPSIS;
    for (int i = 0; i < diagram.GetCount(); ++i) {
        SensorSetupRecord* r = diagram.GetItem(i);
        if (!r) continue;
        WString description;
        r->Describe(description);
        const std::u16string text = description.ToU16();
        Rect measure{margin.x, y, client.Width(), y + 10};
        // DT_CALCRECT draws nothing and returns the wrapped height, so the starting height of 10
        // does not matter. The second call draws in a rectangle of that height, and y moves on by
        // it plus 8.
        const int h = dc.DrawText(text, &measure, format | gui::DT_CALCRECT);
        Rect rc{margin.x, y, client.Width(), y + h};
        dc.DrawText(text, &rc, format);
        y += h + 8;
    }
}

void SetupWindowView::OnEditCopy() {
    // Another program may hold the clipboard; the copy is then dropped and the old contents stay.
    if (!gui::OpenClipboard(this)) return;
    gui::EmptyClipboard();
    gui::Window* list = diagram.ListBox();
    const Rect client = list ? list->GetClientRect() : Rect{};
    gui::DeviceContext screen = GetDC();
    // At least one pixel each way, so a missing or empty list still gives a valid bitmap.
    gui::Bitmap copy = gui::CreateCompatibleBitmap(screen, std::max(1, client.Width()), std::max(1, client.Height()));
    gui::DeviceContext memory = gui::DeviceContext::CreateMemory();
    memory.SelectBitmap(copy);
    if (!diagram.PictureDc().IsNull())
        memory.BitBlt(0, 0, client.Width(), client.Height(), &diagram.PictureDc(), 0, 0, gui::SRCCOPY);
    // The bitmap must be out of the memory context before the clipboard gets it.
    memory.SelectBitmap(gui::Bitmap());
    gui::SetClipboardBitmap(copy);
    gui::CloseClipboard();
}

// ---- Template ---------------------------------------------------------------------------------------

gui::DocTemplate* MakeSetupWindowTemplate(const platform::modules::Module* module) {
    return new gui::DocTemplate(
        module, kSetupTemplate, [] { return new SetupWindowDoc; }, [] { return new SetupWindowFrame; },
        [] {
            auto* view = new SetupWindowView;
            // No one else here keeps the new view, so it is set to delete itself.
            view->SetAutoDelete(true);
            return view;
        },
        true);
}
