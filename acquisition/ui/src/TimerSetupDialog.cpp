// The classic interface's timer editor.
#include "acquisition/ui/TimerSetupDialog.h"

#include <filesystem>
#include <string>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/sources/DigitalTimer.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/LanguageResources.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/MeasurementProperties.h"
#include "platform/gui/controls.h"
#include "platform/gui/listview.h"
#include "platform/gui/menu.h"
#include "platform/resources.h"

namespace acquisition_ui {

namespace gui = platform::gui;
namespace mods = platform::modules;
namespace vt = veltrix_texts;

namespace {

// Edits the digital timers of a signal interface in a modal dialog. A timer's definition is text
// made of pairs, a plug digit from 0 to 3 followed by a slash for a rise or a backslash for a
// fall, and the event list is rebuilt from that text after each change. Name and definition edits
// stay in the dialog until ApplyEdits writes them to the current timer, which happens on OK and
// before another timer is created or chosen or the properties are opened. Popup menus return a
// command id that is fed back through OnCommand.
constexpr const char16_t* kHelpFile = u"Veltrix.hlp";

// An id of 0 stands for no icon and gives a null one, as does a missing module or resource.
gui::Icon IconFrom(const mods::Module* module, unsigned id, int size) {
    if (!module || id == 0) return {};
    const auto bytes = mods::LoadIconBytes(module, id);
    if (bytes.empty()) return {};
    return gui::Icon::ReadIco(bytes, "icon " + std::to_string(id), size);
}

gui::Bitmap BitmapFrom(const mods::Module* module, unsigned id) {
    if (!module) return {};
    const auto bytes = mods::LoadBitmapBytes(module, id);
    if (bytes.empty()) return {};
    return gui::Bitmap::ReadBmp(bytes, "bitmap " + std::to_string(id));
}

bool IsEdge(char16_t c) { return c == u'/' || c == u'\\'; }

// The pairs (plug digit, edge) of a definition, as offsets of their digits.
std::vector<int> PairsOf(const WString& definition) {
    std::vector<int> pairs;
    const std::u16string_view text = definition.View();
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] >= u'0' && text[i] <= u'3' && IsEdge(text[i + 1])) pairs.push_back(int(i++));
    return pairs;
}

// Shows the wait cursor while it lives.
class WaitCursor {
public:
    // SetCursor returns the cursor it replaces, which the destructor puts back on whichever way
    // the scope is left.
    WaitCursor() : previous_(gui::SetCursor(gui::Cursor::System(gui::IDC_WAIT))) {}
    ~WaitCursor() { gui::SetCursor(previous_); }

private:
    gui::Cursor previous_;
};

}  // namespace

// A null publisher, or one that is not a DigitalTimer, leaves timer_ null, and OnInitDialog then
// finds or creates a timer.
TimerSetupDlg::TimerSetupDlg(SignalInterface* source, const QXSensorList& sensors, Publisher* timer)
    : Dialog(LanguageResources::Instance().GetLanguageModule(), kTemplate),
      source_(source),
      sensors_(sensors),
      timer_(dynamic_cast<DigitalTimer*>(timer)) {}

// The sensor's module is loaded for this one icon and released again on each call. A null icon
// means there is no module name, no module or no such resource.
gui::Icon TimerSetupDlg::SensorIcon(const QXDigitalSensor& sensor, int iconNumber) const {
    if (sensor.iconModule.IsEmpty()) return {};
    mods::Module* module =
        mods::LoadModule(std::filesystem::path(reinterpret_cast<const char8_t*>(sensor.iconModule.ToUtf8().c_str())));
    gui::Icon icon = IconFrom(module, unsigned(iconNumber), 32);
    if (module) mods::FreeModule(module);
    return icon;
}

bool TimerSetupDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    const mods::Module* language = LanguageResources::Instance().GetLanguageModule();
    const gui::Icon menuIcon = IconFrom(language, kMenuIcon, 16);
    // All four plugs start hidden; the loop over the sensors below shows those that have a usable
    // digital sensor.
    for (int plug = 0; plug < 4; ++plug) {
        gui::SetControlIcon(Item(kPlugButtons[plug]), menuIcon);
        for (uint32_t id : {kPlugButtons[plug], kPlugIcons[plug], kPlugLabels[plug]}) ShowDlgItem(id, gui::SW_HIDE);
    }
    gui::SetControlIcon(Item(kTimerMenu), menuIcon);
    gui::SetControlBitmap(Item(kNewTimer), BitmapFrom(language, kNewBitmap));
    gui::SetControlBitmap(Item(kDeleteTimer), BitmapFrom(language, kDeleteBitmap));

    for (QXSensor* s = sensors_.Next(nullptr); s; s = sensors_.Next(s)) {
        auto* digital = dynamic_cast<QXDigitalSensor*>(s);
        // The channel indexes the four-element plug arrays, so anything outside 0 to 3 has to be
        // skipped. A sensor without a rise text is not offered either.
        if (!digital || digital->riseText.IsEmpty() || digital->channel < 0 || digital->channel > 3) continue;
        const int plug = digital->channel;
        plugSensors_[plug] = digital;
        ShowDlgItem(kPlugButtons[plug], gui::SW_SHOW);
        WString label;
        label.Format(LoadResString(vt::kTextTimerPlugLabel).c_str(), plug + 1);
        SetDlgItemText(kPlugLabels[plug], label.View());
        ShowDlgItem(kPlugLabels[plug], gui::SW_SHOW);
        const gui::Icon icon = SensorIcon(*digital, digital->iconNumber);
        if (!icon.IsNull()) {
            gui::SetControlIcon(Item(kPlugIcons[plug]), icon);
            ShowDlgItem(kPlugIcons[plug], gui::SW_SHOW);
        }
    }

    // The timer to show is the one passed in, else the source's first user timer, else a newly
    // created one with an empty name. Without a source it may stay null, and ShowTimer then
    // disables the editing controls.
    DigitalTimer* first = timer_;
    if (!first && source_) first = dynamic_cast<DigitalTimer*>(source_->NextUserTimer(nullptr));
    if (!first && source_) first = dynamic_cast<DigitalTimer*>(source_->CreateUserTimer(WString()));
    ShowTimer(first);
    return false;  // the focus is on the name
}

// Makes the timer current and reloads name and definition from it, discarding edits not yet
// applied. Callers that want to keep them must call ApplyEdits first. Null empties the fields and
// the list.
void TimerSetupDlg::ShowTimer(DigitalTimer* timer) {
    timer_ = timer;
    const bool on = timer != nullptr;
    for (uint32_t id : {kName, kEvents, kDeleteTimer, kTimerMenu, kProperties}) EnableDlgItem(id, on);
    const mods::Module* language = LanguageResources::Instance().GetLanguageModule();
    gui::SetControlBitmap(Item(kDeleteTimer), BitmapFrom(language, on ? kDeleteBitmap : kDeleteBitmapDisabled));
    // A plug button needs both a timer to receive the event and a sensor on that plug.
    for (int plug = 0; plug < 4; ++plug) EnableDlgItem(kPlugButtons[plug], on && plugSensors_[plug]);
    if (on) {
        SetDlgItemText(kName, std::u16string_view(timer->Description().name));
        if (Window* name = Item(kName)) GotoDlgCtrl(name);
        // Events are added and removed in this copy, so the timer keeps its own definition until
        // ApplyEdits.
        definition_ = timer->GetDefinition();
    } else {
        SetDlgItemText(kName, u"");
        definition_.Empty();
    }
    RebuildList();
}

void TimerSetupDlg::RebuildList() {
    auto* list = dynamic_cast<gui::ListView*>(Item(kEvents));
    if (!list) return;
    list->DeleteAllItems();
    // The image list is renewed together with the items, so image indexes start again at 0. It is
    // kept in a member because the control goes on using it after this method returns.
    images_ = gui::ImageList::Create(32, 32, gui::ILC_COLOR24 | gui::ILC_MASK, 8, 8);
    images_.SetBkColor(gui::RGB(255, 255, 255));
    list->SetImageList(images_, gui::LVSIL_NORMAL);
    // This test comes after the clearing so that the list is emptied when there is no timer.
    if (!timer_) return;
    const std::u16string_view text = definition_.View();
    for (int at : PairsOf(definition_)) {
        const int plug = text[size_t(at)] - u'0';
        const char16_t edge = text[size_t(at) + 1];
        const QXDigitalSensor* sensor = plugSensors_[plug];
        // Events of a plug without a sensor are not listed, but they stay in the definition text.
        if (!sensor) continue;
        const int eventIcon = edge == u'\\' ? sensor->fallIcon : sensor->riseIcon;
        // An event icon of 0 means the sensor has none for this edge, so its general icon is used.
        const gui::Icon icon = SensorIcon(*sensor, eventIcon != 0 ? eventIcon : sensor->iconNumber);
        if (icon.IsNull()) continue;  // a missing icon leaves the event out
        const int image = images_.AddIcon(icon);
        WString label, item;
        label.Format(LoadResString(vt::kTextTimerPlugLabel).c_str(), plug + 1);
        item.Format(u"%s\n%s", label.c_str(), (edge == u'\\' ? sensor->fallText : sensor->riseText).c_str());
        const int index = list->InsertItem(list->GetItemCount(), item.View(), image);
        // The item remembers the offset of its pair in the definition. Its position in the list
        // would not do, because pairs without a sensor or icon are left out.
        list->SetItemData(index, gui::LPARAM(at));
    }
}

void TimerSetupDlg::ApplyEdits() {
    if (!timer_) return;
    WaitCursor wait;
    const WString name{std::u16string_view(GetDlgItemText(kName))};
    // Name and definition are written only if they differ, so an unchanged timer gets no setter
    // call.
    if (name.View() != std::u16string_view(timer_->Description().name)) timer_->SetName(name);
    if (definition_.View() != timer_->GetDefinition().View()) timer_->SetDefinition(definition_);
    // Reading everything back shows the values as the timer now reports them.
    ShowTimer(timer_);
}

void TimerSetupDlg::OpenPlugMenu(int plug) {
    // AddEvent takes the plug from here, because the two menu commands say only which edge was
    // chosen.
    menuPlug_ = plug;
    const QXDigitalSensor* sensor = plugSensors_[plug];
    if (!sensor) return;
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    menu.AppendMenu(gui::MF_STRING, kAddFallEvent, sensor->fallText.View());
    menu.AppendMenu(gui::MF_STRING, kAddRiseEvent, sensor->riseText.View());
    Window* button = Item(kPlugButtons[plug]);
    const platform::Rect rc = button ? button->GetWindowRect() : platform::Rect{};
    // TPM_RETURNCMD makes the menu return the chosen id instead of sending a command; 0 means it
    // was dismissed. The id is then handled by OnCommand like any other.
    if (const uint32_t command =
            gui::TrackPopupMenu(menu, gui::TPM_LEFTALIGN | gui::TPM_RETURNCMD, rc.left, rc.bottom, this))
        OnCommand(command, 0, nullptr);
}

void TimerSetupDlg::OpenTimerMenu() {
    gui::Menu menu = gui::Menu::CreatePopupMenu();
    uint32_t id = kFirstTimerCommand;
    // Ids are given out in the source's order, the third timer getting kFirstTimerCommand + 2, and
    // OnCommand counts through the same order to find the timer again. Timers beyond
    // kLastTimerCommand are not listed.
    for (Publisher* p = source_ ? source_->NextUserTimer(nullptr) : nullptr; p && id <= kLastTimerCommand;
         p = source_->NextUserTimer(p))
        menu.AppendMenu(gui::MF_STRING, id++, std::u16string_view(p->Description().name));
    Window* button = Item(kTimerMenu);
    const platform::Rect rc = button ? button->GetWindowRect() : platform::Rect{};
    if (const uint32_t command =
            gui::TrackPopupMenu(menu, gui::TPM_LEFTALIGN | gui::TPM_RETURNCMD, rc.left, rc.bottom, this))
        OnCommand(command, 0, nullptr);
}

void TimerSetupDlg::AddEvent(char16_t edge) {
    if (menuPlug_ < 0 || menuPlug_ > 3) return;
    // The pair is appended at the end: plug 2 with a rising edge adds 2/ to the text. Only the
    // dialog's copy changes.
    definition_ += WString(char16_t(u'0' + menuPlug_));
    definition_ += WString(edge);
    RebuildList();
}

void TimerSetupDlg::DeleteSelectedEvents() {
    auto* list = dynamic_cast<gui::ListView*>(Item(kEvents));
    if (!list) return;
    std::u16string text = definition_.ToU16();
    int removed = 0;
    // The list stays as it is during the loop, so the items still hold their original offsets, in
    // ascending order. With 0/1\2/ and the first and last events selected, offset 0 goes first,
    // then 4 - 2 = 2, which leaves 1\.
    for (int i = list->GetNextItem(-1, gui::LVNI_SELECTED); i >= 0; i = list->GetNextItem(i, gui::LVNI_SELECTED)) {
        // Each removal moves the later pairs two characters to the front.
        const size_t at = size_t(list->GetItemData(i)) - size_t(2 * removed);
        // Both characters of the pair must lie inside the text before they are erased.
        if (at + 1 < text.size()) text.erase(at, 2);
        ++removed;
    }
    definition_ = WString(std::u16string_view(text));
    RebuildList();
}

void TimerSetupDlg::NewTimer() {
    WaitCursor wait;
    // Pending edits go to the old timer first, because ShowTimer replaces them with the new
    // timer's values.
    ApplyEdits();
    if (source_) ShowTimer(dynamic_cast<DigitalTimer*>(source_->CreateUserTimer(WString())));
}

void TimerSetupDlg::DeleteTimer() {
    if (!timer_) return;
    UiServices* ui = GetUiServices();
    // Without UI services the question cannot be asked, and the timer is then kept.
    if (!ui || !ui->AskSaveChanges(LoadResString(vt::kTextDeleteTimerQuestion))) return;
    // The timer is destroyed without applying its edits. The lookup that follows relies on the
    // source no longer listing it.
    delete timer_;
    timer_ = nullptr;
    ShowTimer(source_ ? dynamic_cast<DigitalTimer*>(source_->NextUserTimer(nullptr)) : nullptr);
    EnableDlgItem(kNewTimer, true);
}

void TimerSetupDlg::EditProperties() {
    // The edits must be applied before the description is copied below, or SetDescription would
    // later put the former name back.
    ApplyEdits();
    DataManager* dm = DataManager::Get();
    if (!timer_ || !dm) return;
    MeasurementProperties props;
    props.publisher = timer_;
    props.description = timer_->Description();
    props.dimensionCount = timer_->GetDimensionCount();
    // The count comes from the timer, so the loop is also bounded by kMaxDimensions.
    for (int d = 0; d < props.dimensionCount && d < kMaxDimensions; ++d) timer_->GetDimension(d, &props.dimensions[d]);
    // If the editor returns false, the dimensions and description are not written, though the
    // edits applied above remain.
    if (!dm->EditMeasurementProperties(&props)) return;
    for (int d = 0; d < props.dimensionCount && d < kMaxDimensions; ++d) timer_->SetDimension(d, &props.dimensions[d]);
    timer_->SetDescription(&props.description);
    ShowTimer(timer_);
}

bool TimerSetupDlg::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    for (int plug = 0; plug < 4; ++plug)
        if (id == kPlugButtons[plug]) {
            if (code == gui::BN_CLICKED) OpenPlugMenu(plug);
            return true;
        }
    if (id >= kFirstTimerCommand && id <= kLastTimerCommand) {
        // Counts forward from the first timer: n = 2 takes two steps and ends at the third. If the
        // list is shorter, p becomes null and the command does nothing.
        uint32_t n = id - kFirstTimerCommand;
        Publisher* p = source_ ? source_->NextUserTimer(nullptr) : nullptr;
        while (p && n-- > 0) p = source_->NextUserTimer(p);
        if (p) {
            // The current timer must receive its edits before ShowTimer loads the chosen one over
            // them.
            ApplyEdits();
            ShowTimer(dynamic_cast<DigitalTimer*>(p));
        }
        return true;
    }
    switch (id) {
        case kAddFallEvent: AddEvent(u'\\'); return true;
        case kAddRiseEvent: AddEvent(u'/'); return true;
        case kTimerMenu:
            if (code == gui::BN_CLICKED) OpenTimerMenu();
            return true;
        case kNewTimer:
            if (code == gui::BN_CLICKED) NewTimer();
            return true;
        case kDeleteTimer:
            if (code == gui::BN_CLICKED) DeleteTimer();
            return true;
        case kProperties:
            if (code == gui::BN_CLICKED) EditProperties();
            return true;
        case kHelp:
            if (code == gui::BN_CLICKED) OnHelp(gui::HelpInfo{});
            return true;
        default: break;
    }
    return Dialog::OnCommand(id, code, ctl);
}

bool TimerSetupDlg::OnNotify(gui::NMHDR* hdr, gui::LRESULT* result) {
    // Every key press in the event list is reported as handled, but only Delete and Backspace do
    // something.
    if (hdr && hdr->idFrom == kEvents && hdr->code == gui::LVN_KEYDOWN) {
        const auto* key = reinterpret_cast<const gui::NMLVKEYDOWN*>(hdr);
        if (key->wVKey == gui::VK_DELETE || key->wVKey == gui::VK_BACK) DeleteSelectedEvents();
        *result = 0;
        return true;
    }
    return Dialog::OnNotify(hdr, result);
}

bool TimerSetupDlg::OnHelp(const gui::HelpInfo&) {
    if (UiServices* ui = GetUiServices()) ui->ShowHelp(WString(kHelpFile), int(kHelpContext));
    return true;
}

// The name and events are still only in the dialog at this point, so they are written before it
// closes.
void TimerSetupDlg::OnOK() {
    ApplyEdits();
    EndDialog(gui::IDOK);
}

// Runs the editor without an owner window. The dialog's result is not needed, since changes are
// made on the timers themselves; a null timer lets the dialog pick one.
void EditTimers(SignalInterface& source, Publisher* timer) {
    TimerSetupDlg dialog(&source, source.GetSensors(), timer);
    dialog.DoModal(nullptr);
}

}  // namespace acquisition_ui
