// The data manager's sheets and small dialogs as the tool windows answer them: the sampling options
// sheet on its three pages, the measurement properties sheet, the publisher list and the movie time.
#include "VeltrixTexts.h"
#include "base/DrawUtilities.h"
#include "base/LanguageResources.h"
#include "base/NumberFormat.h"
#include "base/WString.h"
#include "datamodel/AppearanceManager.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "platform/gui/commonctrls.h"
#include "platform/gui/controls.h"
#include "platform/gui/treeview.h"
#include "toolwindows/OptionSheets.h"
#include "toolwindows/SetupToolDialogs.h"
#include "toolwindows/ToolForms.h"

namespace gui = platform::gui;

namespace {

// Template, control and bitmap ids of the small dialogs. ToolSmallDialog loads templates and
// bitmaps from the language module, so the numbers must match its resources. The movie time and
// keyboard dialogs share bitmap 359.
constexpr uint32_t kPublisherListTemplate = 132, kPublisherTree = 1050;
constexpr uint32_t kPublisherListBitmap = 218;
constexpr uint32_t kMovieTimeTemplate = 367, kMovieTimeEdit = 1611, kMovieTimeBitmap = 359;
constexpr uint32_t kKeyboardTemplate = 358, kKeyboardName = 1565, kKeyboardEdit = 1566, kKeyboardUnits = 1567,
                   kKeyboardBitmap = 359;

// Tells whether the data manager still lists this publisher. Only addresses are compared and p
// itself is not dereferenced, so the question may be asked about a pointer whose publisher is
// already gone. Without a data manager the answer is false.
bool DialogsHold(Publisher* p) {
    DataManager* dm = DataManager::Get();
    for (Publisher* q = dm ? dm->NextPublisher(nullptr, SourceKey::Any) : nullptr; q;
         q = dm->NextPublisher(q, SourceKey::Any))
        if (q == p) return true;
    return false;
}

}  // namespace

// ---- Pages -----------------------------------------------------------------------------------------

gui::PropertyPage* OptionSheetPages::ManualPage(SamplingOptions* options, unsigned helpNumber) {
    (void)helpNumber;
    // The page belongs to this object and the caller gets a plain pointer, valid until the object
    // is destroyed or the method is called again, which replaces the page. The other page methods
    // follow the same rule.
    manual = std::make_unique<CManualPage>();
    manual->SetSamplingOptions(options);
    return manual.get();
}

gui::PropertyPage* OptionSheetPages::StartPage(SamplingOptions* options, unsigned) {
    start = std::make_unique<CStartPage>();
    start->SetSamplingOptions(options);
    return start.get();
}

gui::PropertyPage* OptionSheetPages::StopPage(SamplingOptions* options, unsigned) {
    stop = std::make_unique<CStopPage>();
    stop->SetSamplingOptions(options);
    return stop.get();
}

gui::PropertyPage* OptionSheetPages::GeneralPage(MeasurementProperties* properties) {
    // This page writes the name and description into the record when it is destroyed, so the
    // record passed in has to outlive it.
    general = std::make_unique<CMeasurementPropGeneralSettings>();
    general->SetProperties(properties);
    return general.get();
}

gui::PropertyPage* OptionSheetPages::NumericPage(MeasurementProperties* properties) {
    numeric = std::make_unique<CMeasurementPropNumericSettings>();
    numeric->SetProperties(properties);
    return numeric.get();
}

gui::PropertyPage* OptionSheetPages::VisualPage(MeasurementProperties* properties) {
    visual = std::make_unique<CMeasuremenPropVisualSettings>();
    visual->SetProperties(properties);
    return visual.get();
}

// ---- OptionSheetDialogs ----------------------------------------------------------------------------

bool OptionSheetDialogs::EditSamplingOptions(const WString& title, int firstPage, SamplingOptions& options) {
    // Declared before the sheet so that it is destroyed after it: the sheet is given plain
    // pointers to pages that this object owns.
    OptionSheetPages pages;
    CSamplingOptions sheet(title.View(), firstPage, options.keepMode != 0);
    gui::PropertyPage* list[3] = {pages.ManualPage(&options, kSamplingHelpNumber),
                                  pages.StartPage(&options, kSamplingHelpNumber),
                                  pages.StopPage(&options, kSamplingHelpNumber)};
    // Each page gets the help flag before it joins the sheet, so that the flag is in place when
    // the sheet is created.
    for (gui::PropertyPage* page : list) {
        page->Flags() |= gui::PSP_HASHELP;
        sheet.AddPage(page);
    }
    return sheet.DoModal(nullptr) == gui::IDOK;
}

// Shows the general, numeric and visual pages on one record. The pages work on that record
// directly, so the result tells how the sheet was closed, not whether anything changed.
bool OptionSheetDialogs::EditMeasurementProperties(const WString& title, int firstPage, MeasurementProperties& record) {
    OptionSheetPages pages;
    gui::PropertySheet sheet(title.View(), nullptr, 0);
    // Removes the Apply button, leaving OK and Cancel.
    sheet.Flags() |= gui::PSH_NOAPPLYNOW;
    int added = 0;
    for (gui::PropertyPage* page : {pages.GeneralPage(&record), pages.NumericPage(&record), pages.VisualPage(&record)})
        if (page) {
            sheet.AddPage(page);
            ++added;
        }
    // A start page past the last one is ignored: with three pages, 2 selects the visual page,
    // while 3 leaves the sheet on its default page.
    if (firstPage < added) sheet.SetActivePage(firstPage);
    // The answer is kept in a variable because the pages are destroyed before returning.
    // Destroying the general page is what copies the measurement's name and description into the
    // record, so it must wait until the sheet has closed.
    const bool ok = sheet.DoModal(nullptr) == gui::IDOK;
    // The pages write their last values into the record as they go.
    pages.general.reset();
    pages.visual.reset();
    return ok;
}

bool OptionSheetDialogs::ChoosePublisher(int excludedSourceKey, Publisher* excluded, Publisher*& publisher,
                                         DataStore*& dataSet) {
    // On cancel both outputs keep their old values. On OK they are overwritten, and both are null
    // if nothing was selected, so a caller has to test publisher even after a true result. A null
    // dataSet with a publisher means that the publisher itself was picked.
    PublisherListDlg dlg(nullptr, excludedSourceKey, excluded);
    if (dlg.DoModal() != gui::IDOK) return false;
    publisher = dlg.chosenPublisher;
    dataSet = dlg.chosenDataSet;
    return true;
}

bool OptionSheetDialogs::ChooseInterface(const std::function<void()>& beforeConnecting) {
    return GetSetupToolDialogs().ChooseInterface(beforeConnecting);
}

bool OptionSheetDialogs::ChooseSensor(const SensorList& sensors, int& sensorType) {
    return GetSetupToolDialogs().ChooseSensor(sensors, sensorType);
}

// Does the same as EditKeepValue under a second name.
bool OptionSheetDialogs::KeyboardPrompt(Publisher* keepPublisher, double* value, int fromStored) {
    return EditKeepValue(keepPublisher, value, fromStored);
}

// Asks for one value typed by the user. The dialog class is written with a leading :: because the
// member function of the same name hides it inside this class.
bool OptionSheetDialogs::EditKeepValue(Publisher* keepPublisher, double* value, int fromStored) {
    ::KeyboardPrompt dlg;
    dlg.publisher = keepPublisher;
    dlg.value = value;
    dlg.showValue = fromStored != 0;
    return dlg.DoModal() == gui::IDOK;
}

bool OptionSheetDialogs::ChooseExport(WString& path, Publisher*& publisher, DataStore*& dataSet) {
    ExportDialog dlg;
    // An OK without a file name counts as a cancel, and the three outputs are then left as they
    // were.
    if (dlg.DoModal() != gui::IDOK || dlg.fileName.IsEmpty()) return false;
    path = dlg.fileName;
    publisher = dlg.chosenPublisher;
    dataSet = dlg.chosenDataSet;
    return true;
}

bool OptionSheetDialogs::SyncMovieTime(double& seconds) {
    // The dialog copies the time and edits its copy, so a cancel leaves the caller's seconds
    // unchanged.
    SyncMovieTimeDialog dlg(&seconds, nullptr);
    if (dlg.DoModal() != gui::IDOK) return false;
    seconds = dlg.syncTime;
    return true;
}

// ---- PublisherListDlg ------------------------------------------------------------------------------

PublisherListDlg::PublisherListDlg(gui::Window*, int excludedKey, Publisher* excluded)
    : ToolSmallDialog(kPublisherListTemplate, kPublisherListBitmap, {5, 30}),
      excludedSourceKey(excludedKey),
      excludedPublisher(excluded) {}

// Fills the tree on two levels: a publisher's item stores its pointer, and the items below it
// store data set indices. OnOK relies on this to tell which kind of value an item holds.
bool PublisherListDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    DataManager* dm = DataManager::Get();
    auto* tree = dynamic_cast<gui::TreeView*>(GetDlgItem(kPublisherTree));
    if (!dm || !tree) return true;
    for (Publisher* p = dm->NextPublisher(nullptr, SourceKey::Any); p; p = dm->NextPublisher(p, SourceKey::Any)) {
        if (!p->IsEnabled() || p == excludedPublisher) continue;
        // A key of 0 means that no source is excluded. Otherwise all publishers from that source
        // are left out, in addition to the single excluded one.
        if (excludedSourceKey != 0 && p->GetSourceKey() == excludedSourceKey) continue;
        WString name;
        p->GetDisplayName(name);
        gui::HTREEITEM item =
            tree->InsertItem(name.ToU16(), 0, 0, gui::TVI_ROOT, gui::TVI_LAST, reinterpret_cast<gui::LPARAM>(p));
        const int count = p->GetDataSetCount();
        for (int i = 0; i < count; ++i) {
            DataStore* ds = p->GetDataSet(i);
            // A missing data set gets no item, but the others keep their own index. With sets 0
            // and 2 present and 1 missing, the two items store 0 and 2, which is what GetDataSet
            // needs later.
            if (!ds) continue;
            tree->InsertItem(ds->GetName().ToU16(), 0, 0, item, gui::TVI_LAST, i);
        }
        // The item is expanded after its data sets are added, since an item without children has
        // nothing to expand.
        tree->Expand(item, gui::TVE_EXPAND);
    }
    return true;
}

// Turns the selected item into a publisher and perhaps a data set. With nothing selected the
// dialog still closes and both stay null.
void PublisherListDlg::OnOK() {
    chosenPublisher = nullptr;
    chosenDataSet = nullptr;
    if (auto* tree = dynamic_cast<gui::TreeView*>(GetDlgItem(kPublisherTree))) {
        if (gui::HTREEITEM item = tree->GetSelectedItem()) {
            gui::HTREEITEM parent = tree->GetParentItem(item);
            // Only a top-level item stores a publisher pointer, so for a data set the pointer is
            // taken from its parent. Reading the item's own data there would turn a small index
            // into a pointer.
            auto* p = reinterpret_cast<Publisher*>(tree->GetItemData(parent ? parent : item));
            // A publisher dropped while the list was open is not handed out.
            if (DialogsHold(p)) {
                chosenPublisher = p;
                if (parent) chosenDataSet = p->GetDataSet(static_cast<int>(tree->GetItemData(item)));
            }
        }
    }
    Dialog::OnOK();
}

bool PublisherListDlg::OnNotify(gui::NMHDR* hdr, gui::LRESULT* result) {
    // A double click on the tree acts like OK, using whatever item is selected at that moment.
    if (hdr && hdr->idFrom == kPublisherTree && hdr->code == gui::NM_DBLCLK) {
        OnOK();
        return true;
    }
    return Dialog::OnNotify(hdr, result);
}

// Draws the heading above the tree; WindowProc calls it after the background and the bitmap are
// drawn, so the text lies on top.
void PublisherListDlg::PaintHeader(gui::DeviceContext& dc) {
    gui::Font font;
    GetAppearanceManager().GetFont(2, &font);
    // Without a font from the appearance manager the text is drawn in the font the device context
    // already has.
    if (!font.IsNull()) dc.SelectFont(font);
    dc.SetBkColor(kBackground);
    // The heading starts at 15 and has 23 units of height, from 7 to 30. Its right edge follows
    // the client area, and text that does not fit ends in an ellipsis.
    platform::Rect r{15, 7, GetClientRect().right, 30};
    dc.DrawText(LoadResString(veltrix_texts::kTextPublisherListHeading).View(), &r,
                gui::DT_WORDBREAK | gui::DT_EXPANDTABS | gui::DT_NOPREFIX | gui::DT_END_ELLIPSIS);
}

// ---- SyncMovieTimeDialog ---------------------------------------------------------------------------

SyncMovieTimeDialog::SyncMovieTimeDialog(const double* time, gui::Window*)
    : ToolSmallDialog(kMovieTimeTemplate, kMovieTimeBitmap, {0, 5}), syncTime(time ? *time : 0.0) {}

// Shows the time and ties the box to syncTime, which SyncMovieTime reads after OK.
bool SyncMovieTimeDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    WString text;
    text.SetDouble(syncTime, 4, false);
    SetDlgItemText(kMovieTimeEdit, text.ToU16());
    UseToolNumberTexts(*this, CancelButton::shown);
    Numbers().Add({.id = kMovieTimeEdit, .value = &syncTime});
    if (gui::Window* edit = GetDlgItem(kMovieTimeEdit)) GotoDlgCtrl(edit);
    // False tells the dialog manager that the focus has already been set; with true it would move
    // it to the first control.
    return false;
}

// The text is judged here again because pressing Enter triggers OK while the focus stays in the
// box, so the value may not have been taken yet.
void SyncMovieTimeDialog::OnOK() {
    // The time is taken whole; a refused text keeps the dialog open for correction.
    if (!Numbers().Judge(kMovieTimeEdit)) return;
    Dialog::OnOK();
}

// ---- KeyboardPrompt --------------------------------------------------------------------------------

KeyboardPrompt::KeyboardPrompt() : ToolSmallDialog(kKeyboardTemplate, kKeyboardBitmap, {0, 0}) {}

// Labels the box with the publisher's name and units and, if asked, fills in the stored value. The
// box is tied to typed_, not to the caller's value, which is written only by OnOK. Without a
// publisher the labels keep the template's text.
bool KeyboardPrompt::OnInitDialog() {
    Dialog::OnInitDialog();
    UseToolNumberTexts(*this, CancelButton::shown);
    Numbers().Add({.id = kKeyboardEdit, .value = &typed_});
    if (publisher) {
        ChannelSensorInfo info{};
        publisher->GetDescription(&info);
        SetDlgItemText(kKeyboardName, info.name);
        Numbers().Name(kKeyboardEdit, info.name);
        ChannelMeasurementInfo dim{};
        // A result of 0 from GetDimension means success; otherwise the units are left alone. Units
        // and format are both taken from dimension 1.
        if (publisher->GetDimension(1, &dim) == 0) SetDlgItemText(kKeyboardUnits, dim.units);
        if (showValue && value) {
            WString text;
            if (NumberFormat* format = publisher->GetFormat(1)) format->FormatValue(text, *value);
            SetDlgItemText(kKeyboardEdit, text.ToU16());
            // Selects the whole text, so the first key typed replaces the stored value.
            SendDlgItemMessage(kKeyboardEdit, gui::EM_SETSEL, 0, -1);
        }
    }
    if (gui::Window* edit = GetDlgItem(kKeyboardEdit)) GotoDlgCtrl(edit);
    return false;
}

// Takes the typed value and fits the publisher's format to the way it was typed. With no value to
// write to, OK simply closes the dialog.
void KeyboardPrompt::OnOK() {
    if (value) {
        // The value is taken whole (an empty or unreadable text is refused, the dialog stays open); the
        // text then tells how many digits were typed and whether with an exponent.
        if (!Numbers().Judge(kKeyboardEdit)) return;
        int typedDigits = 0;
        bool exponent = false;
        // This second reading is not for the number, hence the null first argument; it only
        // collects the digit count and whether an exponent was used.
        WString(GetDlgItemText(kKeyboardEdit).c_str()).ParseDouble(nullptr, &typedDigits, &exponent);
        *value = typed_;
        if (NumberFormat* format = publisher ? publisher->GetFormat(1) : nullptr) {
            // The notation is switched before the digits are compared and set, so both steps work
            // on the format in its final notation. Plain input does not switch a scientific format
            // back.
            if (exponent) format->SetNotation(NotationScientific);
            // More digits than the format has are adopted, but fewer only while there is at most
            // one value. With 3 digits in the format, typing 5 raises it to 5. Typing 2 leaves it
            // at 3 when the data set holds four values, and lowers it to 2 when it holds one or
            // none.
            DataStore* current = publisher->GetCurrentDataSet();
            if (typedDigits > format->GetDigits() || !current || current->GetCount() <= 1)
                format->SetDigits(typedDigits);
        }
    }
    Dialog::OnOK();
}

// ---- ToolSmallDialog -------------------------------------------------------------------------------

ToolSmallDialog::ToolSmallDialog(uint32_t templateId, uint32_t bitmapId, platform::Point bitmapAt)
    : Dialog(LanguageResources::Instance().GetLanguageModule(), templateId),
      bitmapId_(bitmapId),
      bitmapAt_(bitmapAt),
      background_(gui::Brush::CreateSolid(kBackground)) {}

// Gives static controls and the dialog the background that WindowProc paints; otherwise the labels
// would stand out as patches of the system colour. Other controls, such as edit boxes, keep their
// usual colours.
gui::Brush ToolSmallDialog::OnCtlColor(gui::DeviceContext& dc, gui::Window* ctl, uint32_t ctlColorMsg) {
    if (ctl == this || ctlColorMsg == gui::WM_CTLCOLORSTATIC || ctlColorMsg == gui::WM_CTLCOLORDLG) {
        dc.SetBkColor(kBackground);
        return background_;
    }
    return Dialog::OnCtlColor(dc, ctl, ctlColorMsg);
}

// Paints the whole dialog itself and does not pass WM_PAINT to the base class. A derived dialog
// adds its own drawing in PaintHeader, which runs between BeginPaint and EndPaint. The background
// is filled first, since it would cover anything drawn before it.
gui::LRESULT ToolSmallDialog::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg != gui::WM_PAINT) return Dialog::WindowProc(msg, wParam, lParam);
    gui::PaintStruct ps;
    gui::DeviceContext dc = BeginPaint(&ps);
    dc.FillRect(GetClientRect(), background_);
    const gui::Bitmap picture = gui::Bitmap::ReadBmp(LanguageResources::Instance().LoadBitmap(bitmapId_), "header");
    // A bitmap that cannot be read is skipped, and the dialog appears without its picture.
    if (!picture.IsNull()) DrawTransparentBitmap(dc, picture, bitmapAt_.x, bitmapAt_.y, 0xFFFFFF);
    PaintHeader(dc);
    // Must be reached on every path after BeginPaint: EndPaint closes the paint cycle, so an early
    // return added above would need its own call.
    EndPaint(ps);
    return 0;
}
