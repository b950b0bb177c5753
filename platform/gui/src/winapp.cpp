// The application base: loop and idle work, command line, profile settings, recent files, templates.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/gui/bars.h"
#include "platform/gui/docview.h"
#include "platform/gui/loop.h"
#include "platform/gui/menu.h"
#include "platform/gui/winapp.h"
#include "platform/registry.h"

namespace platform::gui {

namespace {
// The application that WinApp::Get returns. The constructor sets it, so the latest one made wins,
// and the destructor clears it only if it still points to that same object.
WinApp* g_app = nullptr;

// Folds only the letters A to Z; other characters have to match exactly.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

// "/word" is a switch unless it is a path: a further "/" or an existing file.
bool IsSwitchWord(std::u16string_view p) {
    // The search starts after the leading slash: "/data/run.vx" has a second one and is a path,
    // while "/pt" goes on to the file check.
    if (p.find(u'/', 1) != std::u16string_view::npos) return false;
    std::string narrow;
    for (char16_t c : p) narrow += c < 0x80 ? char(c) : '?';
    std::error_code ec;
    // The error_code form does not throw; a failed lookup counts as no file, so the word is taken
    // as a switch.
    return !std::filesystem::exists(narrow, ec);
}

std::u16string Num(size_t n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}
}  // namespace

// ---- Command line ----

void CommandLineInfo::ParseParam(std::u16string_view param, bool flag, bool last) {
    if (flag)
        ParseParamFlag(param);
    else
        ParseParamNotFlag(param);
    ParseLast(last);
}

// Gets the word without its leading sign. Whole words are compared, so "p" cannot match "pt", and
// an unknown switch is ignored.
void CommandLineInfo::ParseParamFlag(std::u16string_view p) {
    if (EqualNoCase(p, u"pt"))
        shellCommand = FilePrintTo;
    else if (EqualNoCase(p, u"p"))
        shellCommand = FilePrint;
    else if (EqualNoCase(p, u"Unregister") || EqualNoCase(p, u"Unregserver"))
        shellCommand = AppUnregister;
    else if (EqualNoCase(p, u"dde")) {
        showSplash = false;
        shellCommand = FileDDE;
    } else if (EqualNoCase(p, u"Embedding")) {
        showSplash = false;
        runEmbedded = true;
    } else if (EqualNoCase(p, u"Automation")) {
        showSplash = false;
        runAutomated = true;
    }
}

// Fills the names in the order they come. "/pt a.vx P D O" gives file a.vx, printer P, driver D
// and port O. Without a preceding pt switch, names after the first are dropped.
void CommandLineInfo::ParseParamNotFlag(std::u16string_view p) {
    if (fileName.empty())
        fileName = p;
    else if (shellCommand == FilePrintTo && printerName.empty())
        printerName = p;
    else if (shellCommand == FilePrintTo && driverName.empty())
        driverName = p;
    else if (shellCommand == FilePrintTo && portName.empty())
        portName = p;
}

void CommandLineInfo::ParseLast(bool last) {
    // Waits for the last argument, since a later switch may still choose the command: "a.vx" alone
    // becomes FileOpen, but "a.vx /p" stays FilePrint.
    if (last && shellCommand == FileNew && !fileName.empty()) shellCommand = FileOpen;
}

// ---- Recent files ----

RecentFileList::RecentFileList(size_t size, std::u16string section, std::u16string entry)
    : size_(std::clamp<size_t>(size, 0, ID_FILE_MRU_LAST - ID_FILE_MRU_FILE1 + 1)),
      section_(std::move(section)),
      entry_(std::move(entry)) {}

void RecentFileList::Add(std::u16string_view path) {
    if (path.empty() || size_ == 0) return;
    // Paths name the same file without regard to case only where the file system says so: compare exactly.
    std::erase(files_, std::u16string(path));
    // Newest first. A path already listed was erased above, so it moves to the front; in a full
    // list of three, adding d to a b c gives d a b.
    files_.insert(files_.begin(), std::u16string(path));
    if (files_.size() > size_) files_.resize(size_);
}

void RecentFileList::Remove(size_t index) {
    if (index < files_.size()) files_.erase(files_.begin() + long(index));
}

// Stored names count from 1: with the pattern "File%d", index 0 gives File1.
std::u16string RecentFileList::EntryName(size_t i) const {
    std::u16string e = entry_;
    size_t at = e.find(u"%d");
    if (at != std::u16string::npos) e.replace(at, 2, Num(i + 1));
    return e;
}

// position has to be where the list begins in the menu, because the new items are inserted there
// after the old ones are deleted by id.
void RecentFileList::UpdateMenu(CmdUI& ui, Menu& menu, int position) {
    auto* mui = dynamic_cast<MenuCmdUI*>(&ui);
    // Remove the old entries (and keep the first item's text as the empty list's placeholder).
    if (placeholder_.empty()) placeholder_ = menu.GetMenuString(uint32_t(position), MF_BYPOSITION);
    for (uint32_t id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_LAST; ++id) menu.DeleteMenu(id, MF_BYCOMMAND);
    if (files_.empty()) {
        // The greyed item keeps the first recent file id. The update handler is registered for
        // that id, so the list can be rebuilt from it once there are files.
        menu.InsertMenu(uint32_t(position), MF_BYPOSITION | MF_GRAYED, ID_FILE_MRU_FILE1, placeholder_);
        if (mui) mui->index = position;
        return;
    }
    for (size_t i = 0; i < files_.size(); ++i) {
        std::u16string text = u"&" + Num(i + 1) + u" " + files_[i];
        menu.InsertMenu(uint32_t(position + int(i)), MF_BYPOSITION, ID_FILE_MRU_FILE1 + uint32_t(i), text);
    }
    // Leaves the index on the last inserted item, so that a walk over the menu goes on after the
    // list: three files at position 5 end at 7.
    if (mui) mui->index = position + int(files_.size()) - 1;
}

// ---- Application ----

WinApp::WinApp(std::u16string name) : name_(std::move(name)) {
    g_app = this;
    OnCommand(ID_APP_EXIT, [this] {
        if (main_) main_->Send(WM_CLOSE);
    });
    OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](uint32_t id) {
        // There is no list until LoadStdProfileSettings has run.
        if (!mru_) return;
        size_t i = id - ID_FILE_MRU_FILE1;
        if (i >= mru_->Count()) return;
        // A copy, so the path stays valid whatever opening does to the list. A file that fails to
        // open is dropped from it.
        std::u16string path = (*mru_)[i];
        if (!OpenDocumentFile(path)) mru_->Remove(i);
    });
    // Registered for the first id alone, as one call to UpdateMenu rebuilds the whole list.
    OnUpdateCommand(ID_FILE_MRU_FILE1, [this](CmdUI& ui) {
        auto* mui = dynamic_cast<MenuCmdUI*>(&ui);
        if (!mru_) {
            ui.Enable(false);
            return;
        }
        if (mui)
            mru_->UpdateMenu(ui, mui->menu, mui->index);
        else
            ui.Enable(mru_->Count() > 0);
    });
}

WinApp::~WinApp() {
    if (g_app == this) g_app = nullptr;
}

WinApp* WinApp::Get() { return g_app; }

bool WinApp::InitInstance() { return true; }

int WinApp::ExitInstance() {
    SaveStdProfileSettings();
    return 0;
}

// Commands are updated at count 0, and only while the main window exists and is visible. Later
// counts do nothing and return false.
bool WinApp::OnIdle(long count) {
    if (count == 0) {
        if (main_ && main_->IsWindow() && (main_->GetStyle() & WS_VISIBLE)) main_->OnIdleUpdateCmdUI(true);
        return true;
    }
    return false;
}

// Walks outward through the parents, skipping windows that are not frames, and stops at the first
// frame that takes the message.
bool WinApp::PreTranslateMessage(Msg& msg) {
    // The frames from the message's window up to the main frame get the keys first.
    for (Window* w = msg.window(); w; w = w->GetParent())
        if (auto* f = dynamic_cast<FrameWnd*>(w))
            if (f->PreTranslateMessage(msg)) return true;
    return false;
}

int WinApp::Run() {
    SetIdleHandler([this](long count) { return OnIdle(count); });
    SetPreTranslateHandler([this](Msg& m) { return PreTranslateMessage(m); });
    int code = RunMessageLoop();
    // Both handlers capture this, so they are removed as soon as the loop ends.
    SetIdleHandler(nullptr);
    SetPreTranslateHandler(nullptr);
    int exit = ExitInstance();
    // ExitInstance runs whatever the loop returned, so the settings are saved, but a nonzero loop
    // code wins over its result: 3 and 0 give 3, 0 and 2 give 2.
    return code ? code : exit;
}

// The first element is parsed like the others, so args must not contain the program name. With no
// arguments ParseLast is not called and info keeps its defaults.
void WinApp::ParseCommandLine(CommandLineInfo& info, const std::vector<std::u16string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::u16string_view p = args[i];
        // "-x" and "/x" are switches; an absolute path such as "/data/run.vx" is a file name.
        bool flag = !p.empty() && (p[0] == u'-' || (p[0] == u'/' && IsSwitchWord(p)));
        if (flag) p.remove_prefix(1);
        info.ParseParam(p, flag, i + 1 == args.size());
    }
}

// ---- Profile ----

void WinApp::SetRegistryKey(std::u16string_view key) { key_ = key; }

// With key K and name N the path is Software\K\N; sections are keys below it. Empty until
// SetRegistryKey is given a key.
std::u16string WinApp::ProfileKeyPath() const {
    if (key_.empty()) return {};
    return u"Software\\" + key_ + u"\\" + name_;
}

namespace {
// The profile section's key (create: made when missing); false before SetRegistryKey or on a store error.
bool SectionKey(const WinApp& app, std::u16string_view section, bool create, registry::Key* key) {
    if (app.RegistryKey().empty()) return false;
    std::u16string path = app.ProfileKeyPath() + u"\\" + std::u16string(section);
    // Reading opens without creating, so asking for a missing setting leaves no empty key behind.
    auto st = create ? registry::Key::Create(registry::Root::CurrentUser, path, key)
                     : registry::Key::Open(registry::Root::CurrentUser, path, key);
    return st == registry::Status::Ok;
}
}  // namespace

uint32_t WinApp::GetProfileInt(std::u16string_view section, std::u16string_view entry, uint32_t def) const {
    registry::Key k;
    uint32_t v = def;
    if (!SectionKey(*this, section, false, &k) || k.GetDWord(entry, &v) != registry::Status::Ok) return def;
    return v;
}

std::u16string WinApp::GetProfileString(std::u16string_view section, std::u16string_view entry,
                                        std::u16string_view def) const {
    registry::Key k;
    std::u16string v;
    // A stored empty string counts as a value and is returned; def is for a missing key or a
    // failed read.
    if (!SectionKey(*this, section, false, &k) || k.GetString(entry, &v) != registry::Status::Ok)
        return std::u16string(def);
    return v;
}

bool WinApp::WriteProfileInt(std::u16string_view section, std::u16string_view entry, uint32_t value) {
    registry::Key k;
    return SectionKey(*this, section, true, &k) && k.SetDWord(entry, value) == registry::Status::Ok;
}

bool WinApp::WriteProfileString(std::u16string_view section, std::u16string_view entry, std::u16string_view value) {
    registry::Key k;
    return SectionKey(*this, section, true, &k) && k.SetString(entry, value) == registry::Status::Ok;
}

// Replaces the current list. Blank entries are skipped, so the later ones move up, and push_back
// keeps the stored order where Add would reverse it.
void WinApp::LoadStdProfileSettings(unsigned maxMRU) {
    mru_ = std::make_unique<RecentFileList>(maxMRU);
    for (size_t i = 0; i < mru_->GetSize(); ++i) {
        std::u16string p = GetProfileString(mru_->Section(), mru_->EntryName(i));
        if (!p.empty()) mru_->files_.push_back(p);
    }
}

void WinApp::SaveStdProfileSettings() {
    if (!mru_ || key_.empty()) return;
    registry::Key k;
    if (!SectionKey(*this, mru_->Section(), true, &k)) {
        std::fprintf(stderr, "recent files: cannot write the profile (%s)\n", registry::LastStoreError().c_str());
        return;
    }
    for (size_t i = 0; i < mru_->GetSize(); ++i) {
        // Slots past the current count are deleted, or files removed from the list would return at
        // the next load. With size 4 and two files, two values are written and two deleted.
        const registry::Status s =
            i < mru_->Count() ? k.SetString(mru_->EntryName(i), (*mru_)[i]) : k.DeleteValue(mru_->EntryName(i));
        // An entry that was never written has nothing to delete.
        if (s != registry::Status::Ok && s != registry::Status::NotFound) {
            std::fprintf(stderr, "recent files: cannot write the profile (%s)\n", registry::LastStoreError().c_str());
            return;
        }
    }
}

void WinApp::AddToRecentFileList(std::u16string_view path) {
    if (mru_) mru_->Add(path);
}

// ---- Templates ----

void WinApp::AddDocTemplate(DocTemplate* t) {
    if (t) templates_.emplace_back(t);
}

DocTemplate* WinApp::FindTemplate(std::u16string_view docName) const {
    for (const auto& t : templates_)
        if (t->GetDocString(DocString::DocName) == docName) return t.get();
    return nullptr;
}

// Only the first template is tried. The view need not end in a zero, so it is copied into a string
// for c_str.
Document* WinApp::OpenDocumentFile(std::u16string_view path) {
    if (templates_.empty()) return nullptr;
    std::u16string p(path);
    return templates_.front()->OpenDocumentFile(p.c_str(), true);
}

// Stops at the first document whose SaveModified returns false, such as on a cancel; those asked
// before it may already be saved.
bool WinApp::SaveAllModified() {
    for (const auto& t : templates_)
        for (Document* d : t->Documents())
            if (!d->SaveModified()) return false;
    return true;
}

void WinApp::CloseAllDocuments() {
    for (const auto& t : templates_) t->CloseAllDocuments();
}

}  // namespace platform::gui
