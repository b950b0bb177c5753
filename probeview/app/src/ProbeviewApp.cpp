/*
 * Runs a two-pane window in which a category tree on the left decides what a list of facts on the
 * right shows. InitInstance settles the machine first and then opens a document, whose frame
 * builds both panes. A tree selection is written into the right pane's Inspector as category,
 * detail and text, and Refresh then fills the list from that state. Saving goes from the document
 * to the same Inspector, with the sensor switch read from the frame at that moment. The frame also
 * carries the commands for refreshing, changing panes and deleting temporary files.
 */
#include "probeview/ProbeviewApp.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "ProbeviewTexts.h"
#include "platform/devices/scsi.h"
#include "platform/devices/scsi_socket.h"
#include "platform/file.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "platform/gui/listview.h"
#include "platform/gui/print.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "probeview/TempFiles.h"

using namespace platform::gui;

namespace {

// A string that can't be loaded gives empty text, so callers need no check of their own.
std::u16string Text(uint32_t id) {
    std::u16string text;
    if (!platform::modules::GetString(platform::modules::ProgramModule(), id, &text)) text.clear();
    return text;
}

// Puts the arguments in place of the text's "%d" and "%s", in order.
std::u16string FillIn(std::u16string text, std::initializer_list<std::u16string> args) {
    // Both loop conditions matter: the scan ends at the last "%" or when the arguments run out,
    // and placeholders left over then stay in the text as they are.
    auto arg = args.begin();
    for (size_t at = 0; (at = text.find(u'%', at)) != std::u16string::npos && arg != args.end();) {
        if (at + 1 < text.size() && (text[at + 1] == u'd' || text[at + 1] == u's')) {
            text.replace(at, 2, *arg);
            // Steps over the inserted text, so a "%d" inside an argument, such as a file name, is
            // not taken for a placeholder. With "%d of %d" and the arguments 2 and 15, the first
            // replacement gives "2 of %d" and the search goes on at index 1.
            at += arg->size();
            ++arg;
        } else {
            // A "%" followed by anything else, or standing last, is kept and uses up no argument.
            at += 1;
        }
    }
    return text;
}

std::u16string Number(size_t n) {
    const std::string s = std::to_string(n);
    // Decimal digits are plain ASCII, so widening each char gives the right UTF-16 unit.
    return std::u16string(s.begin(), s.end());
}

// ASPI is there when a SCSI back end is: simulated targets served, or the system's generic devices.
bool ScsiPresent() {
    const char* dir = std::getenv(platform::devices::kScsiDirVariable);
    // A set, non-empty variable is enough; the directory itself is not looked at here.
    if (dir && *dir) return true;
    std::error_code ec;
    // Probes sg0 to sg15 and stops at the first that exists. The error_code overload keeps a
    // failed lookup from throwing, so it counts as absent.
    for (int i = 0; i < 16; ++i)
        if (std::filesystem::exists("/dev/sg" + std::to_string(i), ec)) return true;
    return false;
}

probeview::Machine::DeviceCaps CapsOf(DeviceContext& dc) {
    probeview::Machine::DeviceCaps c;
    // Without a context the caller gets the struct's default values, so an unreachable screen or
    // printer needs no separate error path.
    if (dc.IsNull()) return c;
    c.driverVersion = dc.GetDeviceCaps(DRIVERVERSION);
    c.width = dc.GetDeviceCaps(HORZRES);
    c.height = dc.GetDeviceCaps(VERTRES);
    c.rasterCaps = dc.GetDeviceCaps(RASTERCAPS);
    return c;
}

}  // namespace

// ---------------------------------------------------------------- the machine's windowed facts

probeview::Machine::DeviceCaps WindowedMachine::Screen() {
    DeviceContext dc = CreateInformationContext(u"DISPLAY");
    return CapsOf(dc);
}

std::vector<std::u16string> WindowedMachine::Printers() { return EnumPrinters(); }

probeview::Machine::DeviceCaps WindowedMachine::Printer(std::u16string_view name) {
    DeviceContext dc = CreateInformationContext(name);
    return CapsOf(dc);
}

// ---------------------------------------------------------------- the application

CProbeviewApp::CProbeviewApp() : WinApp(u"Probeview") {
    OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
}

// Gives null when there is no application object or it is of another class.
CProbeviewApp* CProbeviewApp::Get() { return dynamic_cast<CProbeviewApp*>(WinApp::Get()); }

bool CProbeviewApp::InitInstance() {
    const platform::modules::Module* module = platform::modules::ProgramModule();
    // Must come before the frame and the dialogs, since the toolbar bitmap and the about box are
    // loaded from ResourceModule().
    SetResourceModule(module);
    SetRegistryKey(u"Zarvo Scientific");
    LoadStdProfileSettings(0);
    // Keeps a machine put in through SetMachine. It has to exist before a document is opened,
    // because the tree's first update and the list view's constructor both dereference it.
    if (!machine_) machine_ = std::make_unique<WindowedMachine>();
    platform::devices::SetAspiAvailable(ScsiPresent());
    AddDocTemplate(new DocTemplate(
        module, IDR_MAINFRAME, [] { return new CProbeviewDoc; }, [] { return new CMainFrame; },
        [] { return new CLeftView; }, false));
    CommandLineInfo info;
    // Reads the arguments handed over by SetArguments, which therefore has to be called before
    // InitInstance.
    ParseCommandLine(info, args_);
    Document* doc = nullptr;
    if (info.shellCommand == CommandLineInfo::FileNew)
        doc = DocTemplates()[0]->OpenDocumentFile(nullptr, true);
    else if (info.shellCommand == CommandLineInfo::FileOpen)
        doc = DocTemplates()[0]->OpenDocumentFile(info.fileName.c_str(), true);
    // A shell command other than FileNew or FileOpen leaves doc null and ends here too. On false,
    // main calls ExitInstance instead of Run.
    if (!doc || !MainWnd()) return false;
    MainWnd()->Show(SW_SHOW);
    MainWnd()->Update();
    return true;
}

void CProbeviewApp::OnAppAbout() {
    Dialog about(ResourceModule(), IDD_ABOUTBOX);
    about.DoModal(MainWnd());
}

// ---------------------------------------------------------------- the document

bool CProbeviewDoc::OnNewDocument() {
    if (!Document::OnNewDocument()) return false;
    SetTitle(u"ProbescopeReport.txt");
    return true;
}

// Nothing is read back: the report is written only.
bool CProbeviewDoc::OnOpenDocument(std::u16string_view) { return true; }

CProbeviewView* CProbeviewDoc::RightView() const {
    // Takes the first view of the list's class among the document's views, passing over the tree.
    for (View* v : Views())
        if (auto* right = dynamic_cast<CProbeviewView*>(v)) return right;
    return nullptr;
}

bool CProbeviewDoc::OnSaveDocument(std::u16string_view path) {
    CProbeviewView* view = RightView();
    if (!view) return false;
    auto* frame = dynamic_cast<CMainFrame*>(view->GetParentFrame());
    // Without a frame to ask, the sensor part is saved, which matches the switch's initial value
    // of 1.
    const bool saveSensor = !frame || frame->m_saveSensor != 0;
    Cursor previous = SetCursor(Cursor::System(IDC_WAIT));
    const platform::Result r = probeview::SaveReport(view->Facts(), saveSensor, std::filesystem::path(path));
    // The cursor goes back before the result is looked at, so the failure message doesn't appear
    // under the wait cursor.
    SetCursor(previous);
    if (r.ok()) return true;
    MessageBox(frame, FillIn(Text(probeview_texts::kTextSaveFailed), {platform::Utf8ToUtf16(r.message())}),
               Text(IDS_APP_TITLE), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

// ---------------------------------------------------------------- the tree

CLeftView::CLeftView() : TreeViewPane(TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT) {}

void CLeftView::OnInitialUpdate() {
    TreeViewPane::OnInitialUpdate();
    TreeView& tree = GetTreeCtrl();
    tree.DeleteAllItems();
    nodes_ = probeview::BuildCategoryTree(CProbeviewApp::Get()->GetMachine().Printers());
    // items_ runs parallel to nodes_: the handle at index i belongs to node i. OnSelChanged relies
    // on this to turn a handle back into a node.
    items_.clear();
    for (const probeview::TreeNode& n : nodes_) {
        // A negative parent means a top-level node. Any other parent is looked up among the
        // handles made so far, so BuildCategoryTree must list each parent before its children.
        HTREEITEM parent = n.parent < 0 ? TVI_ROOT : items_[size_t(n.parent)];
        HTREEITEM item = tree.InsertItem(n.text, parent, TVI_LAST);
        tree.SetItemData(item, LPARAM(n.data));
        items_.push_back(item);
    }
    if (items_.empty()) return;
    tree.Expand(items_[0], TVE_EXPAND);
    // The root is selected at start, so the list shows the system information at once.
    tree.SelectItem(items_[0]);
    // Called directly, so the first fill doesn't depend on SelectItem sending a notification.
    OnSelChanged();
}

std::u16string CLeftView::GetSelectedText() const {
    HTREEITEM item = GetTreeCtrl().GetSelectedItem();
    return item ? GetTreeCtrl().GetItemText(item) : std::u16string();
}

LRESULT CLeftView::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // A selection change is fully handled here and doesn't reach the base class; all other
        // messages, including other notifications, go on to it.
        if (hdr && hdr->code == TVN_SELCHANGED) {
            OnSelChanged();
            return 0;
        }
    }
    return TreeViewPane::WindowProc(msg, wParam, lParam);
}

void CLeftView::OnSelChanged() {
    auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame());
    CProbeviewView* right = frame ? frame->RightView() : nullptr;
    HTREEITEM item = GetTreeCtrl().GetSelectedItem();
    // Leaves the list alone while the right pane doesn't exist yet or nothing is selected.
    if (!right || !item) return;
    int node = -1;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item) node = int(i);
    if (node < 0) return;
    const probeview::Selection s = probeview::SelectCategory(nodes_, node);
    // All three values have to be in place before Refresh, because the fill works from the
    // Inspector's current state.
    right->Facts().category = s.category;
    right->Facts().detail = s.detail;
    right->Facts().selectedText = GetSelectedText();
    right->Refresh();
}

// ---------------------------------------------------------------- the list

CProbeviewView::CProbeviewView()
    : ListViewPane(LVS_REPORT),
      inspector_(std::make_unique<probeview::Inspector>(CProbeviewApp::Get()->GetMachine())) {}

void CProbeviewView::OnInitialUpdate() {
    ListViewPane::OnInitialUpdate();
    ListView& list = GetListCtrl();
    list.ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
}

void CProbeviewView::Refresh() {
    Cursor previous = SetCursor(Cursor::System(IDC_WAIT));
    ListView& list = GetListCtrl();
    list.DeleteAllItems();
    // Deletes the first column until none is left, since each fill brings its own set of columns.
    while (list.DeleteColumn(0)) {
    }
    // Takes back the red that an earlier fill with an alarm may have left.
    list.SetBkColor(RGB(255, 255, 255));
    list.SetTextBkColor(RGB(255, 255, 255));
    // A fresh object drops the old columns, rows and alarm together, so nothing carries over into
    // the new fill.
    shown_ = probeview::ListFacts();
    inspector_->Fill(shown_);
    for (size_t c = 0; c < shown_.columns.size(); ++c)
        list.InsertColumn(int(c), shown_.columns[c].title, LVCFMT_LEFT, shown_.columns[c].width);
    for (size_t r = 0; r < shown_.rows.size(); ++r) {
        const auto& cells = shown_.rows[r];
        // The first cell travels with the item and the others follow as columns 1 and up. A row
        // without cells is still inserted, with empty text.
        const int row = list.InsertItem(int(r), cells.empty() ? std::u16string() : cells[0]);
        for (size_t c = 1; c < cells.size(); ++c) list.SetItemText(row, int(c), cells[c]);
    }
    // A column narrower than its heading or its widest text grows to fit them (mount points, paths).
    for (size_t c = 0; c < shown_.columns.size(); ++c) {
        list.SetColumnWidth(int(c), LVSCW_AUTOSIZE_USEHEADER);
        // Runs after the rows are in, as the automatic width measures them. The declared width is
        // the lower limit: declared 100 and measured 140 gives 140, measured 60 gives 100.
        list.SetColumnWidth(int(c), std::max(list.GetColumnWidth(int(c)), shown_.columns[c].width));
    }
    if (shown_.alarm) {
        list.SetBkColor(RGB(255, 0, 0));
        list.SetTextBkColor(RGB(255, 0, 0));
    }
    list.Invalidate(true);
    SetCursor(previous);
}

void CProbeviewView::WriteReport(probeview::FactSink& report, bool saveSensor) {
    inspector_->WriteReport(report, saveSensor);
}

// ---------------------------------------------------------------- the frame

CMainFrame::CMainFrame() {
    OnCommand(ID_REFRESH, [this] { OnRefresh(); });
    OnCommand(ID_DELETE_TEMP_FILES, [this] { OnDeleteTempFiles(); });
    OnCommand(ID_SAVE_SENSOR, [this] { OnSaveSensor(); });
    OnUpdateCommand(ID_SAVE_SENSOR, [this](CmdUI& ui) { ui.SetCheck(m_saveSensor ? 1 : 0); });
    // Passing the opposite of the present visibility lets one command both show and hide the bar;
    // the update handler ticks the menu from the same state.
    OnCommand(ID_VIEW_TOOLBAR, [this] { ShowControlBar(&m_wndToolBar, !m_wndToolBar.IsVisible()); });
    OnUpdateCommand(ID_VIEW_TOOLBAR, [this](CmdUI& ui) { ui.SetCheck(m_wndToolBar.IsVisible() ? 1 : 0); });
    OnCommand(ID_VIEW_STATUS_BAR, [this] { ShowControlBar(&m_wndStatusBar, !m_wndStatusBar.IsVisible()); });
    OnUpdateCommand(ID_VIEW_STATUS_BAR, [this](CmdUI& ui) { ui.SetCheck(m_wndStatusBar.IsVisible() ? 1 : 0); });
    OnCommand(ID_NEXT_PANE, [this] { NextPane(true); });
    OnCommand(ID_PREV_PANE, [this] { NextPane(false); });
}

bool CMainFrame::CreateFrameWindow(const std::u16string& title, uint32_t style, const platform::Rect& rc,
                                   Window* parent) {
    if (!FrameWnd::CreateFrameWindow(title, style, rc, parent)) return false;
    // The bars need the frame's window as their parent, so they are made after the base call. If
    // one fails, the window is destroyed again and the caller sees an ordinary creation failure.
    if (OnCreate() == -1) {
        Destroy();
        return false;
    }
    return true;
}

int CMainFrame::OnCreate() {
    static const uint32_t kButtons[] = {ID_FILE_SAVE, ID_SEPARATOR, ID_REFRESH, ID_SEPARATOR, ID_APP_ABOUT};
    static const uint32_t kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
    if (!m_wndToolBar.Create(
            this, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC) ||
        !m_wndToolBar.LoadBitmap(ResourceModule(), IDR_MAINFRAME) || !m_wndToolBar.SetButtons(kButtons))
        return -1;
    if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(kIndicators)) return -1;
    m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
    RecalcLayout();
    return 0;
}

View* CMainFrame::CreateView(CreateContext* ctx) {
    if (!m_wndSplitter.CreateStatic(this, 1, 2)) return nullptr;
    // Both panes get the same document, so saving can find the list through the document's views.
    Document* doc = ctx ? ctx->document : nullptr;
    if (!m_wndSplitter.CreateView(
            0, 0, [] { return new CLeftView; }, {125, 100}, doc) ||
        !m_wndSplitter.CreateView(
            0, 1, [] { return new CProbeviewView; }, {100, 100}, doc))
        return nullptr;
    // The tree is handed back as the frame's view; the list is reached through RightView().
    return static_cast<View*>(m_wndSplitter.GetPane(0, 0));
}

CLeftView* CMainFrame::LeftView() const { return dynamic_cast<CLeftView*>(m_wndSplitter.GetPane(0, 0)); }
CProbeviewView* CMainFrame::RightView() const { return dynamic_cast<CProbeviewView*>(m_wndSplitter.GetPane(0, 1)); }

void CMainFrame::OnRefresh() {
    if (CProbeviewView* right = RightView()) right->Refresh();
}

// When neither pane is active, the tree gets the focus.
void CMainFrame::NextPane(bool) {
    // Two panes: the next and the previous are the other one.
    View* other = GetActiveView() == LeftView() ? static_cast<View*>(RightView()) : static_cast<View*>(LeftView());
    if (!other) return;
    SetActiveView(other);
    other->SetFocus();
}

void CMainFrame::OnDeleteTempFiles() {
    const std::u16string title = Text(IDS_APP_TITLE);
    if (MessageBox(this, Text(probeview_texts::kTextDeleteTempQuestion), title, MB_YESNOCANCEL | MB_ICONQUESTION) !=
        IDYES)
        return;
    // The scan is made only after the first question is answered with yes.
    const probeview::TempFileScan scan = probeview::FindVeltrixTempFiles(platform::TempFolder());
    if (scan.deletable.empty() && scan.inUse.empty()) {
        MessageBox(this, Text(probeview_texts::kTextNoTempFiles), title, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Starts with the files in use and gains those that fail to delete, so one closing message
    // names both. With 3 deletable files, 1 in use and 1 failure, it lists 2.
    std::vector<std::filesystem::path> kept = scan.inUse;
    if (!scan.deletable.empty()) {
        // As the shell deletes: its own question, then its progress.
        if (MessageBox(this, FillIn(Text(probeview_texts::kTextConfirmDelete), {Number(scan.deletable.size())}), title,
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        Cursor previous = SetCursor(Cursor::System(IDC_WAIT));
        for (size_t i = 0; i < scan.deletable.size(); ++i) {
            SetMessageText(
                FillIn(Text(probeview_texts::kTextDeleteProgress),
                       {Number(i + 1), Number(scan.deletable.size()), scan.deletable[i].filename().u16string()}));
            // Deletes one file per call, so the status bar can name each before it goes, and a
            // failure doesn't stop the rest.
            const auto failed = probeview::DeleteFiles({scan.deletable[i]});
            kept.insert(kept.end(), failed.begin(), failed.end());
        }
        // Puts the idle text back in place of the last progress line.
        SetMessageText(IdleMessage());
        SetCursor(previous);
    }
    if (kept.empty()) return;
    std::u16string names;
    for (const auto& k : kept) names += (names.empty() ? u"" : u"\n") + k.u16string();
    MessageBox(this, FillIn(Text(probeview_texts::kTextFilesInUse), {names}), title, MB_OK | MB_ICONEXCLAMATION);
}
