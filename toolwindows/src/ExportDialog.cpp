// The export choice of the main window's text export: every enabled quantity with its runs (each run
// drawn as its symbol in its colour), and the file to write.
#include "VeltrixTexts.h"
#include "acquisition/ui/SensorIcons.h"
#include "base/DrawUtilities.h"
#include "base/LanguageResources.h"
#include "base/WString.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/commonctrls.h"
#include "platform/gui/dc.h"
#include "platform/gui/treeview.h"
#include "toolwindows/OptionSheets.h"

namespace gui = platform::gui;

namespace {

// Shows the enabled publishers as top-level tree items with their data sets below, and turns the
// selected item and a save dialog into chosenPublisher, chosenDataSet and fileName. The tree's
// item data links filling and choosing: a top-level item holds a Publisher pointer, a child holds
// the index of its data set. OnInitDialog therefore has to fill the tree before OnOK reads it, and
// the publishers must stay alive while the dialog is open. A double click in the tree takes the
// same path as OK.
constexpr uint32_t kExportTemplate = 220, kExportTree = 1201, kExportBitmap = 218, kQuantityBitmap = 196;
constexpr uint32_t kExportTitleFont = 2, kExportSymbolFont = 21;
constexpr int kExportHelpTopic = 4;

// An id without data gives a null bitmap, which OnInitDialog tests for before using it.
gui::Bitmap ExportLanguageBitmap(uint32_t id) {
    const auto bytes = LanguageResources::Instance().LoadBitmap(id);
    return bytes.empty() ? gui::Bitmap() : gui::Bitmap::ReadBmp(bytes, "bitmap " + std::to_string(id));
}

// A 16 x 16 picture of a run: its symbol in its colour on white.
gui::Bitmap ExportRunGlyph(const DataSetStyle& style) {
    gui::DeviceContext dc = gui::DeviceContext::CreateMemory();
    gui::Bitmap glyph = gui::Bitmap::Create(16, 16, 32);
    // The first bitmap is kept and selected again before the return, because GDI expects a bitmap
    // to be out of its device context before an image list takes it.
    const gui::Bitmap old = dc.SelectBitmap(glyph);
    dc.FillRect({0, 0, 16, 16}, gui::Brush::CreateSolid(0xFFFFFF));
    gui::Font font;
    GetAppearanceManager().GetFont(kExportSymbolFont, &font);
    if (!font.IsNull()) dc.SelectFont(font);
    dc.SetBkMode(gui::TRANSPARENT);
    dc.SetTextColor(style.colour);
    const char16_t text[1] = {style.symbol};
    // A style without a symbol (0) gives a text of length 0, so the picture stays plain white.
    dc.TextOut(0, 0, std::u16string_view(text, style.symbol ? 1 : 0));
    dc.SelectBitmap(old);
    return glyph;
}

}  // namespace

ExportDialog::ExportDialog() : ToolSmallDialog(kExportTemplate, kExportBitmap, {5, 30}) {}

// Adds the extension only when the last part of the path has no dot. For C:\data.v1\run that part
// is run, so a dot and the extension are added; the dot in the folder name does not count. A name
// such as run.txt stays as it is.
WString ExportDialog::ExportFileName(const std::u16string& chosen) {
    WString name{std::u16string_view(chosen)};
    const size_t slash = chosen.find_last_of(u"\\/");
    const std::u16string_view file = std::u16string_view(chosen).substr(slash == std::u16string::npos ? 0 : slash + 1);
    if (file.find(u'.') == std::u16string_view::npos) {
        name += u".";
        name += LoadResString(veltrix_texts::kTextImportExtension);
    }
    return name;
}

bool ExportDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    auto* tree = dynamic_cast<gui::TreeView*>(GetDlgItem(kExportTree));
    DataManager* dm = DataManager::Get();
    if (!tree || !dm) return true;
    tree->SetRedraw(false);
    tree->DeleteAllItems();
    // A tree view uses its image list without owning it, so the list is kept in a member that
    // outlasts this method.
    images_ = gui::ImageList::Create(16, 16, gui::ILC_COLOR16 | gui::ILC_MASK, 25, 30);
    tree->SetImageList(images_, gui::TVSIL_NORMAL);
    const gui::Bitmap quantity = ExportLanguageBitmap(kQuantityBitmap);
    for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); p; p = dm->NextPublisher(p, SourceKey::Any)) {
        ChannelSensorInfo info{};
        p->GetDescription(&info);
        if (!info.enabled) continue;
        gui::Bitmap sensorImage, sensorMask;
        int image = -1;
        // The source's own picture is tried first; the general quantity bitmap, with white as its
        // transparent colour, stands in when there is none.
        if (acquisition_ui::ClassicSensorImage(*dm, info.sourceKey, false, &sensorImage, &sensorMask))
            image = images_.Add(sensorImage, sensorMask);
        else if (!quantity.IsNull())
            image = images_.Add(quantity, gui::COLORREF(0xFFFFFF));
        gui::HTREEITEM item =
            tree->InsertItem(info.name, image, image, gui::TVI_ROOT, gui::TVI_LAST, reinterpret_cast<gui::LPARAM>(p));
        const int count = p->GetDataSetCount();
        for (int i = 0; i < count; ++i) {
            DataStore* ds = p->GetDataSet(i);
            // A null data set is skipped without renumbering the rest, since a child's item data
            // must remain the index that GetDataSet takes in OnOK.
            if (!ds) continue;
            const int glyph = images_.Add(ExportRunGlyph(ds->Style()), gui::COLORREF(0));
            tree->InsertItem(ds->GetName().ToU16(), glyph, glyph, item, gui::TVI_LAST, i);
        }
        tree->Expand(item, gui::TVE_EXPAND);
    }
    tree->SetRedraw(true);
    return true;
}

void ExportDialog::OnOK() {
    // OnOK can run again after the warning below, so an earlier choice is cleared first.
    chosenPublisher = nullptr;
    chosenDataSet = nullptr;
    if (auto* tree = dynamic_cast<gui::TreeView*>(GetDlgItem(kExportTree))) {
        if (gui::HTREEITEM item = tree->GetSelectedItem()) {
            // An item with a parent is a run: with item data 1, the publisher comes from the
            // parent and the run is GetDataSet(1). A top-level item is the publisher itself and
            // leaves chosenDataSet null, which is accepted as long as the publisher has data sets.
            gui::HTREEITEM parent = tree->GetParentItem(item);
            chosenPublisher = reinterpret_cast<Publisher*>(tree->GetItemData(parent ? parent : item));
            chosenDataSet = parent && chosenPublisher
                                ? chosenPublisher->GetDataSet(static_cast<int>(tree->GetItemData(item)))
                                : nullptr;
        }
    }
    // Nothing to write (no line chosen, or a measurement without runs): said before a file name is asked,
    // and the dialog stays for the choice.
    if (!chosenPublisher || (!chosenDataSet && chosenPublisher->GetDataSetCount() == 0)) {
        if (UiServices* ui = GetUiServices()) {
            MessageOptions options{};
            CopyText(options.button1, LoadResString(veltrix_texts::kTextOk).c_str());
            ui->ShowMessageById(veltrix_texts::kTextExportNothingChosen, kMessageWarning, &options, nullptr);
        }
        return;
    }
    // A save dialog must let a new name be typed: no file-must-exist here.
    gui::FileDialogRequest request;
    request.owner = this;
    request.save = true;
    request.filter = LoadResString(veltrix_texts::kTextImportFilter).View();
    request.defaultExt = LoadResString(veltrix_texts::kTextImportExtension).View();
    request.flags = gui::OFN_HIDEREADONLY | gui::OFN_OVERWRITEPROMPT;
    gui::FileDialogResult result;
    // The name is set only when a path comes back, and it passes through ExportFileName for a
    // missing extension.
    if (gui::GetSaveFileName(request, &result) && !result.paths.empty())
        fileName = ExportFileName(result.paths.front());
    Dialog::OnOK();
}

bool ExportDialog::OnNotify(gui::NMHDR* hdr, gui::LRESULT* result) {
    if (hdr && hdr->idFrom == kExportTree && hdr->code == gui::NM_DBLCLK) {
        OnOK();
        return true;
    }
    return Dialog::OnNotify(hdr, result);
}

// One topic serves the whole dialog, so the details of the help request are not used.
bool ExportDialog::OnHelp(const gui::HelpInfo&) {
    if (UiServices* ui = GetUiServices()) ui->ShowHelp(WString(u"Veltrix.hlp"), kExportHelpTopic);
    return true;
}

void ExportDialog::PaintHeader(gui::DeviceContext& dc) {
    gui::Font font;
    GetAppearanceManager().GetFont(kExportTitleFont, &font);
    // Without the title font the heading is drawn in the font the device context already has.
    // DT_NOPREFIX keeps an ampersand as a plain character.
    if (!font.IsNull()) dc.SelectFont(font);
    dc.SetBkColor(kBackground);
    platform::Rect r{15, 7, GetClientRect().right, 30};
    dc.DrawText(LoadResString(veltrix_texts::kTextExportHeading).View(), &r,
                gui::DT_WORDBREAK | gui::DT_EXPANDTABS | gui::DT_NOPREFIX | gui::DT_END_ELLIPSIS);
}
