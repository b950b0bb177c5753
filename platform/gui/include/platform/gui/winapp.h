// The application base of the family's programs: start-up and shut-down hooks, the loop with idle work
// (the bars' command-update passes), the main window, the command line, profile settings under
// HKEY_CURRENT_USER\Software\<key>\<program>, the recent-file list and the document templates.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/cmdui.h"

namespace platform::modules {
struct Module;
}

namespace platform::gui {

class DocTemplate;
class Document;
class FrameWnd;
class Menu;
class Window;
struct Msg;

// The parsed command line.
class CommandLineInfo {
public:
    enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppUnregister, FileNothing = -1 };
    virtual ~CommandLineInfo() = default;
    // One parameter: flag is true when it began with "/" or "-" (which is removed); last for the last one.
    // The standard parse: a file name opens it; "Embedding"/"Automation" clear the splash flag; "p",
    // "pt" (with printer, driver and port after it), "dde", "Unregister"/"Unregserver" set those commands.
    virtual void ParseParam(std::u16string_view param, bool flag, bool last);
    bool showSplash = true;
    bool runEmbedded = false;
    bool runAutomated = false;
    ShellCommand shellCommand = FileNew;
    std::u16string fileName;
    std::u16string printerName, driverName, portName;

protected:
    void ParseParamFlag(std::u16string_view param);
    void ParseParamNotFlag(std::u16string_view param);
    void ParseLast(bool last);
};

// The most recently used files, newest first, at most `size`.
class RecentFileList {
public:
    RecentFileList(size_t size, std::u16string section = u"Recent File List", std::u16string entry = u"File%d");
    void Add(std::u16string_view path);
    void Remove(size_t index);
    size_t GetSize() const { return size_; }
    size_t Count() const { return files_.size(); }
    const std::u16string& operator[](size_t i) const { return files_[i]; }
    // The menu items ID_FILE_MRU_FILE1.. "&1 <path>" in place of the first one's item (a greyed
    // placeholder keeps its text when the list is empty).
    void UpdateMenu(CmdUI& ui, class Menu& menu, int position);
    const std::u16string& Section() const { return section_; }
    std::u16string EntryName(size_t i) const;

private:
    friend class WinApp;
    size_t size_;
    std::u16string section_, entry_;
    std::vector<std::u16string> files_;
    std::u16string placeholder_;
};

class WinApp : public CommandTarget {
public:
    // name: the program's name (the profile key's last part).
    explicit WinApp(std::u16string name);
    ~WinApp() override;
    static WinApp* Get();
    const std::u16string& Name() const { return name_; }

    virtual bool InitInstance();
    virtual int ExitInstance();
    // Idle work: count 0 runs the main frame's command-update passes. Answers whether more is wanted.
    virtual bool OnIdle(long count);
    // Key messages go to the main frame's accelerators (and frames' own keys) before dispatch.
    virtual bool PreTranslateMessage(Msg& msg);
    // Runs the loop (with OnIdle and PreTranslateMessage) until WM_QUIT, then ExitInstance.
    virtual int Run();

    FrameWnd* MainWnd() const { return main_; }
    void SetMainWnd(FrameWnd* frame) { main_ = frame; }
    // The module whose resources (strings, menus, templates) the framework uses.
    const modules::Module* ResourceModule() const { return module_; }
    void SetResourceModule(const modules::Module* m) { module_ = m; }

    // ---- Command line ----
    // Splits args (the parameters after the program name) and hands each to info.ParseParam.
    void ParseCommandLine(CommandLineInfo& info, const std::vector<std::u16string>& args);

    // ---- Profile ----
    void SetRegistryKey(std::u16string_view key);
    const std::u16string& RegistryKey() const { return key_; }
    // "Software\<key>\<program>" (empty before SetRegistryKey).
    std::u16string ProfileKeyPath() const;
    uint32_t GetProfileInt(std::u16string_view section, std::u16string_view entry, uint32_t def) const;
    std::u16string GetProfileString(std::u16string_view section, std::u16string_view entry,
                                    std::u16string_view def = {}) const;
    bool WriteProfileInt(std::u16string_view section, std::u16string_view entry, uint32_t value);
    bool WriteProfileString(std::u16string_view section, std::u16string_view entry, std::u16string_view value);

    // ---- Recent files ----
    // Loads the recent-file list of maxMRU entries (commands 57616..) from the profile.
    void LoadStdProfileSettings(unsigned maxMRU = 4);
    // Writes the list back (ExitInstance does it too).
    void SaveStdProfileSettings();
    virtual void AddToRecentFileList(std::u16string_view path);
    RecentFileList* GetRecentFileList() const { return mru_.get(); }

    // ---- Templates ----
    void AddDocTemplate(DocTemplate* t);  // owned by the application
    const std::vector<std::unique_ptr<DocTemplate>>& DocTemplates() const { return templates_; }
    // The template whose document name (the template string's second part) is name, exactly.
    DocTemplate* FindTemplate(std::u16string_view docName) const;
    virtual Document* OpenDocumentFile(std::u16string_view path);
    // Asks every document to save (false when the user cancels).
    bool SaveAllModified();
    void CloseAllDocuments();

private:
    std::u16string name_;
    std::u16string key_;
    const modules::Module* module_ = nullptr;
    FrameWnd* main_ = nullptr;
    std::unique_ptr<RecentFileList> mru_;
    std::vector<std::unique_ptr<DocTemplate>> templates_;
};

}  // namespace platform::gui
