// The sensor chooser: which lists it shows, which source places the chosen sensor, and its owner-drawn
// list of names with icons.
#include "toolwindows/SensorChooser.h"

#include <string>

#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/DataSource.h"
#include "platform/gui/controls.h"
#include "platform/gui/messages.h"
#include "platform/module.h"
#include "platform/resources.h"

namespace gui = platform::gui;
namespace mods = platform::modules;

namespace {

// One chooser runs at a time (modal); its state is reset at every ChooseSensor.
struct ChooserState {
    // 0 means the chooser gathers its own lists from the DataManager, 1 means the caller handed
    // one in. In mode 1 the kind combo is disabled and FillList leaves targetSource alone.
    int mode = 0;
    int chosenKind = 0;
    // Zero stands for nothing chosen. Only OnOK sets it, so leaving the dialog any other way makes
    // ChooseSensor return 0.
    int chosenHandle = 0;
    // Borrowed pointer into one of the four owned lists below. FillList moves it from list to
    // list, and it has to be cleared before the lists are freed.
    SensorList* shownList = nullptr;
    std::unique_ptr<SensorList> callerList, classicList, managerList, instrumentList;
    // The source that AddSensorCommand finally calls. It is the one field that ChooseSensor
    // carries over its reset.
    DataSource* targetSource = nullptr;
};
ChooserState chooser;

bool ChooserActive(DataSource* s) { return s && s->IsConnected(); }

// Yields a null icon when the entry has no number, its module does not load or the resource is
// empty; DrawItem then draws the name alone.
gui::Icon ChooserIcon(const SensorListEntry& e) {
    if (!e.iconNumber) return {};
    // Only the low 16 bits are the resource id, so a negative number such as -5 is looked up as
    // 65531 instead of a huge 32-bit value.
    const auto id = static_cast<uint32_t>(static_cast<uint16_t>(e.iconNumber));
    if (e.iconModule.IsEmpty()) {
        const auto bytes = mods::LoadIconBytes(LanguageResources::Instance().GetLanguageModule(), id);
        return bytes.empty() ? gui::Icon() : gui::Icon::ReadIco(bytes, "icon " + std::to_string(id), 16);
    }
    // Loaded for this one drawing and freed again.
    mods::Module* module = mods::LoadModule(std::filesystem::path(e.iconModule.ToU16()));
    if (!module) return {};
    const auto bytes = mods::LoadIconBytes(module, id);
    // The icon is built while the module is still loaded, because the bytes come from it;
    // FreeModule must stay after this line.
    gui::Icon icon = bytes.empty() ? gui::Icon() : gui::Icon::ReadIco(bytes, "icon " + std::to_string(id), 16);
    mods::FreeModule(module);
    return icon;
}

}  // namespace

// Stays valid after the dialog has closed, until the next ChooseSensor resets the state.
int ChosenSensorKind() { return chooser.chosenKind; }

// Takes ownership of the list, which is freed before returning. Returns the chosen sensor type, or
// 0 when nothing was picked or there was nothing to show. A null list switches to the
// DataManager's own sources.
int ChooseSensor(SensorList* list) {
    // AddSensorCommand sets the target before calling here, so it is saved over the reset that
    // wipes everything left from the previous run.
    DataSource* target = chooser.targetSource;
    chooser = ChooserState{};
    chooser.targetSource = target;
    DataManager* dm = DataManager::Get();
    DataSource* pnp = dm ? dm->GetPlugAndPlay() : nullptr;
    DataSource* classic = dm ? dm->GetSignalInterface() : nullptr;
    if (list) {
        chooser.mode = 1;
        chooser.callerList.reset(list);
        chooser.shownList = list;
    } else {
        chooser.mode = 0;
        // The plug-and-play list comes first when that source is connected; the classic list is
        // shown at the start only if this one gave nothing.
        if (ChooserActive(pnp)) {
            chooser.managerList.reset(pnp->ListSensors(0));
            chooser.shownList = chooser.managerList.get();
            chooser.targetSource = pnp;
        }
        // Fetched even when the source is not connected. It is never the list shown first, and is
        // reached only by picking its kind in the combo.
        if (pnp) chooser.instrumentList.reset(pnp->ListSensors(5));
        // One connected source of the two is enough to offer the classic sensors, so they can be
        // listed beside plug-and-play ones while the classic interface itself is not connected.
        if ((ChooserActive(pnp) || ChooserActive(classic)) && classic) {
            chooser.classicList.reset(classic->ListSensors(0));
            if (!chooser.shownList && chooser.classicList) {
                chooser.shownList = chooser.classicList.get();
                chooser.targetSource = classic;
            }
        }
    }
    int result = 0;
    if (chooser.shownList && !chooser.shownList->empty()) {
        chooser.chosenHandle = 0;
        AddSensorDlg dialog;
        dialog.DoModal(nullptr);
        result = chooser.chosenHandle;
    } else if ((chooser.classicList || (classic && chooser.targetSource == classic)) && dm && dm->GetPluginRegistry() &&
               !dm->GetPluginRegistry()->SensorDatabaseProblem().IsEmpty()) {
        // Nothing to offer where the classic sensors would be: the database that lists them could not be read.
        if (UiServices* ui = GetUiServices()) {
            WString text;
            text.Format(LoadResString(veltrix_texts::kTextSensorDatabaseUnread).c_str(),
                        dm->GetPluginRegistry()->SensorDatabaseProblem().c_str());
            ui->ShowMessage(text, kMessageError, nullptr, nullptr);
        }
    }
    // The borrowed pointer goes before its owners. chosenHandle, chosenKind and targetSource are
    // left standing, since AddSensorCommand reads them next.
    chooser.shownList = nullptr;
    chooser.callerList.reset();
    chooser.classicList.reset();
    chooser.managerList.reset();
    chooser.instrumentList.reset();
    return result;
}

// Runs the chooser and places the result. Returns what AddSensor gives back, or 0 if the user
// chose nothing or no source is known. The connector's kind is overwritten with the chosen kind,
// so a caller that needs the old one must pass a copy.
int AddSensorCommand(DataSource* source, SetupPictureItem* connector) {
    chooser.targetSource = source;
    // Stands in for a missing connector, so that the code below can use the pointer without
    // further checks. It lives until AddSensor has returned.
    SetupPictureItem fallback;
    fallback.kind = 0;
    fallback.channel = -1;
    fallback.sourceKey = 0;
    if (!connector) connector = &fallback;
    if (source)
        ChooseSensor(source->ListSensors(connector->kind));
    else
        ChooseSensor(nullptr);
    // The target is read again here because ChooseSensor and FillList may have changed it: with no
    // source given, it follows the kind picked in the combo.
    if (!chooser.chosenHandle || !chooser.targetSource) return 0;
    connector->kind = chooser.chosenKind;
    return chooser.targetSource->AddSensor(chooser.chosenHandle, connector);
}

// ---- AddSensorDlg -----------------------------------------------------------------------------------

AddSensorDlg::AddSensorDlg() : Dialog(LanguageResources::Instance().GetLanguageModule(), kTemplate) {}

bool AddSensorDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    gui::Window* combo = Item(kKindCombo);
    // The first entry's kind decides which combo row starts selected. A caller's list of kind 2,
    // for example, offers just the digital row, as classicList is empty in that mode.
    const int k = chooser.shownList && !chooser.shownList->empty() ? chooser.shownList->front().kind : 0;
    struct KindRow {
        int kind;
        unsigned text;
        bool offered;
    };
    const KindRow rows[] = {
        {1, veltrix_texts::kTextSensorKindAnalog, chooser.classicList != nullptr || k == 1},
        {2, veltrix_texts::kTextSensorKindDigital, chooser.classicList != nullptr || k == 2},
        {4, veltrix_texts::kTextSensorKindPlugAndPlay, chooser.managerList != nullptr || k == 4},
        {5, veltrix_texts::kTextSensorKindInstruments, chooser.instrumentList != nullptr},
        {6, veltrix_texts::kTextSensorKindTimers, k == 6},
    };
    int count = 0;
    if (combo) {
        for (const KindRow& row : rows) {
            if (!row.offered) continue;
            WString text;
            text.LoadString(row.text);
            const std::u16string t = text.ToU16();
            const auto index = combo->Send(gui::CB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>(t.c_str()));
            // The kind travels as item data, so FillList can read it back whatever position the
            // row has in the combo.
            combo->Send(gui::CB_SETITEMDATA, static_cast<gui::WPARAM>(index), row.kind);
            if (row.kind == k) combo->Send(gui::CB_SETCURSEL, static_cast<gui::WPARAM>(index));
            ++count;
        }
        combo->Enable(!(chooser.mode == 1 || count < 2));
    }
    if (gui::Window* list = Item(kSensorList)) list->Send(gui::LB_SETITEMHEIGHT, 0, kItemHeight);
    FillList();
    gui::Window* list = Item(kSensorList);
    if (list && list->Send(gui::LB_GETCOUNT) > 0) {
        list->Send(gui::LB_SETCURSEL, 0);
        // Focus is set by hand here, and returning false tells the dialog manager not to move it
        // to the first control.
        list->SetFocus();
        return false;
    }
    return true;
}

// Rebuilds the list box for the kind in the combo. It first swaps shownList to the list holding
// that kind, then sets the target source, then adds the matching entries.
void AddSensorDlg::FillList() {
    gui::Window* list = Item(kSensorList);
    gui::Window* combo = Item(kKindCombo);
    if (!list || !combo) return;
    list->Send(gui::LB_RESETCONTENT);
    const auto sel = combo->Send(gui::CB_GETCURSEL);
    // No kind is selected, so the box stays empty.
    if (sel < 0) return;
    const int a = static_cast<int>(combo->Send(gui::CB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
    DataManager* dm = DataManager::Get();
    const bool shownOther = chooser.shownList && !chooser.shownList->empty() && chooser.shownList->front().kind != a;
    if ((a == 4 || a == 6) && shownOther && chooser.managerList) chooser.shownList = chooser.managerList.get();
    if (a == 5 && shownOther && chooser.instrumentList) chooser.shownList = chooser.instrumentList.get();
    // Kinds 1 and 2 share the classic list, so switching between them needs no swap. Coming from
    // plug-and-play or instruments (4 or 5) does.
    if ((a == 1 || a == 2) && chooser.shownList && !chooser.shownList->empty() && chooser.classicList) {
        const int shownKind = chooser.shownList->front().kind;
        if (shownKind == 4 || shownKind == 5) chooser.shownList = chooser.classicList.get();
    }
    // A caller's list keeps the source it came with; only the chooser's own lists switch the
    // target along with the kind.
    if (dm && chooser.mode == 0) {
        if (a == 4 || a == 5 || a == 6) chooser.targetSource = dm->GetPlugAndPlay();
        if (a == 1 || a == 2) chooser.targetSource = dm->GetSignalInterface();
    }
    if (!chooser.shownList) return;
    for (size_t i = 0; i < chooser.shownList->size(); ++i) {
        if ((*chooser.shownList)[i].kind != a) continue;
        // The name is the line's text as well as its drawing.
        const auto index =
            list->Send(gui::LB_ADDSTRING, 0, reinterpret_cast<gui::LPARAM>((*chooser.shownList)[i].name.c_str()));
        // The item data is the index in shownList, not the row. With kinds 1, 2, 1 and kind 1
        // picked, rows 0 and 1 carry 0 and 2. OnOK and DrawItem both rely on this.
        list->Send(gui::LB_SETITEMDATA, static_cast<gui::WPARAM>(index), static_cast<gui::LPARAM>(i));
    }
}

bool AddSensorDlg::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == kKindCombo && code == gui::CBN_SELCHANGE) {
        FillList();
        return true;
    }
    return Dialog::OnCommand(id, code, ctl);
}

void AddSensorDlg::OnOK() {
    gui::Window* list = Item(kSensorList);
    const auto sel = list ? list->Send(gui::LB_GETCURSEL) : -1;
    // With no row selected, the handle stays 0 and the dialog still closes.
    if (sel >= 0 && chooser.shownList) {
        const auto i = static_cast<size_t>(list->Send(gui::LB_GETITEMDATA, static_cast<gui::WPARAM>(sel)));
        if (i < chooser.shownList->size()) {
            chooser.chosenHandle = (*chooser.shownList)[i].sensorType;
            chooser.chosenKind = (*chooser.shownList)[i].kind;
        }
    }
    EndDialog(gui::IDOK);
}

void AddSensorDlg::DrawItem(const gui::DrawItemStruct& item) {
    if (!item.dc || !chooser.shownList) return;
    // Pure focus changes are ignored; the frame below follows the selection, not the focus.
    if (item.itemAction != gui::ODA_DRAWENTIRE && item.itemAction != gui::ODA_SELECT) return;
    gui::DeviceContext& dc = *item.dc;
    // The whole row is cleared first. A focus rectangle is drawn by inverting pixels, so a second
    // one on an uncleared row would erase the first.
    dc.FillRect(item.rcItem, gui::Brush::CreateSolid(gui::RGB(255, 255, 255)));
    // An item number of all ones is how an empty owner-drawn list asks for drawing; there is no
    // entry behind it.
    if (item.itemID == 0xFFFFFFFF || item.itemData >= chooser.shownList->size()) return;
    const SensorListEntry& e = (*chooser.shownList)[item.itemData];
    const gui::Icon icon = ChooserIcon(e);
    if (!icon.IsNull()) dc.DrawIcon(item.rcItem.left + 2, item.rcItem.top + 3, icon);
    const std::u16string name = e.name.ToU16();
    const int h = dc.GetTextExtent(name).cy;
    dc.SetBkMode(gui::TRANSPARENT);
    dc.SetTextColor(gui::RGB(0, 0, 0));
    // Centred vertically: a row from 40 to 60 with text 16 high starts at (100 - 16) / 2 = 42. The
    // 22 leaves room for the 16-pixel icon at offset 2.
    dc.TextOut(22, (item.rcItem.top + item.rcItem.bottom - h) / 2, name);
    if (item.itemState & gui::ODS_SELECTED) {
        platform::Rect focus = item.rcItem;
        focus = platform::Rect{focus.left + 1, focus.top + 1, focus.right - 1, focus.bottom - 1};
        dc.DrawFocusRect(focus);
    }
}

// Owner-draw requests go to the parent of the list, with the control's id in wParam, so the dialog
// answers them here.
gui::LRESULT AddSensorDlg::WindowProc(uint32_t msg, gui::WPARAM wParam, gui::LPARAM lParam) {
    if (msg == gui::WM_MEASUREITEM && wParam == kSensorList) {
        if (auto* m = reinterpret_cast<gui::MeasureItemStruct*>(lParam)) m->itemHeight = kItemHeight;
        return 1;
    }
    if (msg == gui::WM_DRAWITEM && wParam == kSensorList) {
        if (auto* d = reinterpret_cast<gui::DrawItemStruct*>(lParam)) DrawItem(*d);
        return 1;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}
