// The displays page of the preferences: which display plug-ins are offered, and each type's default
// settings edited through the plug-in's own dialog, with a services object that answers only help.
#include "VeltrixTexts.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/SamplingOptionsSheet.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/UiServices.h"
#include "display/IZarvoDisplay.h"
#include "platform/com.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/registry.h"
#include "toolwindows/Preferences.h"

namespace gui = platform::gui;
namespace com = platform::com;
namespace reg = platform::registry;

namespace {

// Fills a check list with the display plug-ins found under the user's registry key and one line
// for the empty page, lets a plug-in's default settings be edited or discarded, and writes the
// outcome to the options and the registry on OK. Each line's item data points to an Entry held in
// entries, which leads from a selected line to its class identifier and settings record. An
// Entry's record belongs either to the options or to the page, and comparing its pointer with
// FindDisplaySettings tells which. The other steps read the list that OnInitDialog fills, so it
// has to run first.
constexpr uint32_t kDisplaysTemplate = 265, kDisplaysList = 1061, kDisplaysEdit = 1363, kDisplaysDiscard = 1364;
constexpr int kDisplaysHelpTopic = 211;
constexpr int kDisplaysChanged = 2;

// The plug-in's name is the last part of its key, so a line's text is enough for OnOK to find the
// key again.
std::u16string DisplayKeyOf(const WString& name) { return std::u16string(kDisplayPluginsKey) + u"\\" + name.ToU16(); }

}  // namespace

// ---- Services during the plug-in's dialog ----------------------------------------------------------

com::HRESULT DisplayServicesItem::QueryInterface(com::REFIID, void** object) {
    // COM expects a null out pointer when a request fails, so it is cleared before the refusal.
    if (object) *object = nullptr;
    return com::E_NOINTERFACE;
}

com::HRESULT DisplayServicesItem::ShowHelp(const char16_t* helpFile, int32_t context) {
    UiServices* ui = GetUiServices();
    // Without UI services there is nothing to show the help; -1 is negative and so counts as a
    // failed HRESULT.
    if (!ui) return -1;
    return ui->ShowHelp(WString(helpFile ? helpFile : u""), context);
}

// ---- The page --------------------------------------------------------------------------------------

DisplayPreferences::DisplayPreferences(DataManagerOptions& options)
    : PropertyPage(LanguageResources::Instance().GetLanguageModule(), kDisplaysTemplate), options_(options) {}

// A record the options do not return was made by the page and not handed over, for example after
// an edit followed by Cancel, so it is freed here. One the options do return is theirs and must
// not be deleted.
DisplayPreferences::~DisplayPreferences() {
    list.Detach();
    for (auto& e : entries)
        if (e->settings && options_.FindDisplaySettings(e->classId) != e->settings) delete e->settings;
}

bool DisplayPreferences::OnInitDialog() {
    PropertyPage::OnInitDialog();
    list.SubclassDlgItem(kDisplaysList, this);
    gui::Window* box = GetDlgItem(kDisplaysList);
    if (box) box->SetRedraw(false);
    // LB_ADDSTRING returns the line's real position, which in a sorted list can differ from the
    // order of adding, so the item data and the check mark use it. The raw pointer in the list
    // stays valid while entries grows, because the vector moves the owning pointers and not the
    // Entry objects.
    auto addLine = [&](const std::u16string& text, std::unique_ptr<Entry> entry, bool marked) {
        const auto at = gui::SendDlgItemMessage(this, kDisplaysList, gui::LB_ADDSTRING, 0,
                                                reinterpret_cast<gui::LPARAM>(text.c_str()));
        gui::SendDlgItemMessage(this, kDisplaysList, gui::LB_SETITEMDATA, gui::WPARAM(at),
                                reinterpret_cast<gui::LPARAM>(entry.get()));
        list.SetCheck(int(at), marked ? 1 : 0);
        entries.push_back(std::move(entry));
    };
    reg::Key base;
    if (reg::Key::Open(reg::Root::CurrentUser, kDisplayPluginsKey, &base) == reg::Status::Ok) {
        std::u16string name;
        for (uint32_t i = 0; base.EnumKey(i, &name) == reg::Status::Ok; ++i) {
            reg::Key display;
            if (base.OpenSubKey(name, &display) != reg::Status::Ok) continue;
            // A display whose offer flag cannot be read is listed as offered, and the listing goes on.
            std::u16string show;
            const bool shown = display.GetString(u"SHOW_DISPLAY", &show) != reg::Status::Ok ||
                               WString(std::u16string_view(show)).ToDouble() != 0.0;
            auto entry = std::make_unique<Entry>();
            // In lookup mode this fills classId and starts no plug-in. If no well-formed
            // identifier is found, the line is still listed, with classId left empty.
            EditPluginPreferences(WString(std::u16string_view(name)), entry.get(), true);
            entry->settings = options_.FindDisplaySettings(entry->classId);
            addLine(name, std::move(entry), shown);
        }
        base.Close();
    }
    // This Entry has no class identifier and no settings, and its check mark stands for
    // workbookFlag. The other methods tell the line from a plug-in by its text.
    addLine(LoadResString(veltrix_texts::kTextEmptyPage).ToU16(), std::make_unique<Entry>(),
            options_.workbookFlag != 0);
    if (box) box->SetRedraw(true);
    UpdateButtons();
    return true;
}

// Returns null when no line is selected, which LB_GETCURSEL reports as a negative number. The
// Entry still belongs to entries, so callers must not delete it.
DisplayPreferences::Entry* DisplayPreferences::SelectedEntry(WString* name) {
    const auto sel = gui::SendDlgItemMessage(this, kDisplaysList, gui::LB_GETCURSEL);
    if (sel < 0) return nullptr;
    if (name) *name = WString(std::u16string_view(gui::GetListText(GetDlgItem(kDisplaysList), int(sel))));
    return reinterpret_cast<Entry*>(
        gui::SendDlgItemMessage(this, kDisplaysList, gui::LB_GETITEMDATA, gui::WPARAM(sel)));
}

void DisplayPreferences::UpdateButtons() {
    WString name;
    Entry* e = SelectedEntry(&name);
    if (!e) {
        if (gui::Window* w = GetDlgItem(kDisplaysDiscard)) w->Enable(false);
        return;
    }
    // No plug-in stands behind the empty page's line, so both buttons go off there. On a plug-in's
    // line Discard also needs a record to discard.
    const bool pageLine = name.ToU16() == LoadResString(veltrix_texts::kTextEmptyPage).ToU16();
    if (gui::Window* w = GetDlgItem(kDisplaysEdit)) w->Enable(!pageLine);
    if (gui::Window* w = GetDlgItem(kDisplaysDiscard)) w->Enable(!pageLine && e->settings != nullptr);
}

// With lookupOnly the identifier is stored and no object is created; otherwise the plug-in's
// dialog is run. A result of 0 means that the lookup or the dialog call took place, whatever the
// dialog answered, and -1 that it could not start.
int DisplayPreferences::EditPluginPreferences(const WString& name, Entry* entry, bool lookupOnly) {
    if (name.IsEmpty() || !entry) return -1;
    // Only a well-formed class identifier goes on to the class registry.
    WString classId;
    if (!ReadDisplayPluginClsid(name, classId)) return -1;
    if (lookupOnly) {
        entry->classId = classId;
        return 0;
    }
    com::CLSID id{};
    void* object = nullptr;
    if (com::FAILED(com::CLSIDFromString(classId.c_str(), &id)) ||
        com::FAILED(com::CoCreateInstance(id, nullptr, com::CLSCTX_INPROC_SERVER, com::IID_IUnknown, &object)) ||
        !object)
        return -1;
    auto* plugin = static_cast<IZarvoDisplay*>(static_cast<com::IUnknown*>(object));
    // The plug-in edits a copy: the options' record changes only when the sheet is accepted (OnOK
    // hands the copy over), and a cancelled plug-in dialog keeps the record it started from.
    auto record = std::make_unique<TaggedFile>();
    const bool started = entry->settings ? record->CopyFrom(*entry->settings) == 0 : record->Create(1, false) == 0;
    if (!started) {
        plugin->Release();
        return -1;
    }
    // This object lives on the stack, so the plug-in may use it only during the call below.
    DisplayServicesItem services;
    const com::HRESULT result = plugin->EditPreferences(record.get(), &services);
    if (result == 0) {
        record->BuildIndex();
        // The replaced record is freed only if the page made it; one held by the options stays
        // with them. This has to come before the assignment, which overwrites the old pointer.
        if (entry->settings && options_.FindDisplaySettings(entry->classId) != entry->settings) delete entry->settings;
        entry->settings = record.release();
    }
    plugin->Release();
    UpdateButtons();
    return 0;
}

bool DisplayPreferences::OnCommand(uint32_t id, uint32_t code, gui::Window* ctl) {
    if (id == 1324) {
        ShowVeltrixHelp(kDisplaysHelpTopic);
        return true;
    }
    if (id == kDisplaysList) {
        if (code == gui::LBN_SELCHANGE) UpdateButtons();
        // A double click goes on to the edit branch below, while other list codes end here.
        if (code != gui::LBN_DBLCLK) return true;
    }
    if ((id == kDisplaysEdit && code == gui::BN_CLICKED) || (id == kDisplaysList && code == gui::LBN_DBLCLK)) {
        WString name;
        Entry* e = SelectedEntry(&name);
        if (e && name.ToU16() != LoadResString(veltrix_texts::kTextEmptyPage).ToU16())
            EditPluginPreferences(name, e, false);
        return true;
    }
    if (id == kDisplaysDiscard && code == gui::BN_CLICKED) {
        Entry* e = SelectedEntry(nullptr);
        if (e && e->settings) {
            // Discarding empties only the Entry. A record held by the options stays there until
            // OnOK removes it, so leaving the page without OK keeps it.
            if (options_.FindDisplaySettings(e->classId) != e->settings) delete e->settings;
            e->settings = nullptr;
            UpdateButtons();
        }
        return true;
    }
    return PropertyPage::OnCommand(id, code, ctl);
}

void DisplayPreferences::OnOK() {
    const std::u16string pageLine = LoadResString(veltrix_texts::kTextEmptyPage).ToU16();
    const int n = int(gui::SendDlgItemMessage(this, kDisplaysList, gui::LB_GETCOUNT));
    for (int line = 0; line < n; ++line) {
        auto* e = reinterpret_cast<Entry*>(
            gui::SendDlgItemMessage(this, kDisplaysList, gui::LB_GETITEMDATA, gui::WPARAM(line)));
        if (!e) continue;
        const std::u16string name = gui::GetListText(GetDlgItem(kDisplaysList), line);
        const bool marked = list.GetCheck(line) != 0;
        if (name == pageLine) {
            options_.workbookFlag = marked ? 1 : 0;
            continue;
        }
        const std::u16string key = DisplayKeyOf(WString(std::u16string_view(name)));
        // A line with settings hands its record over. A line with an identifier but no settings
        // removes the options' record, which completes a Discard. Where the lookup failed the
        // identifier is empty and the options are left alone.
        if (e->settings) {
            RegistryWriteString(key.c_str(), u"1", u"HAS_PREFERENCE", HKEY_CURRENT_USER);
            // From here on the options own the record.
            options_.SetDisplaySettings(e->classId, e->settings);
        } else if (!e->classId.IsEmpty()) {
            options_.RemoveDisplaySettings(e->classId);
        }
        // The value comes before its name in this call. A marked line writes 1, which OnInitDialog
        // reads back as shown, and an unmarked line writes 0.
        RegistryWriteString(key.c_str(), marked ? u"1" : u"0", u"SHOW_DISPLAY", HKEY_CURRENT_USER);
    }
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(kDisplaysChanged);
}
