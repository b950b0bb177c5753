// The Notes app: free text about the experiment on numbered pages, edited in one multi-line editor. The
// soft keys set the keypad's shift, caps lock and num lock; the fourth opens the page menu (new, print,
// print all, delete, the pages). The pages belong to the experiment (the application object keeps them);
// the app stores them as its state record and prints them as a grid of screen-sized cells.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fw/string/wstring.h"
#include "fw/ui/app.h"
#include "fw/ui/window.h"

namespace fw {

class RecordSink;
class TextEditControl;

class NotesApp : public GuiWindow, public ShiftOwner {
public:
    enum : uint16_t {
        kCommandShift = 101,
        kCommandCapsLock = 102,
        kCommandNumLock = 103,
        kCommandEdit = 105,
        kCommandNewPage = 106,
        kCommandDeletePage = 107,
        kCommandPrint = 108,
        kCommandPrintAll = 109,
    };
    enum : uint16_t { kEditorId = 100, kPrintEditorId = 777 };
    // Page items: the page index below 100; from the 101st page on, kExtraPageItems + index, clear of the
    // app's commands.
    static constexpr uint16_t kDirectPageItems = 100, kExtraPageItems = 1000;
    static constexpr uint16_t kEditorFont = 5;

    // Printing state (between BeginPrint and EndPrint).
    int16_t gridX = 0, gridY = 0, cellWidth = 0, cellHeight = 0;
    GuiRect cell;
    int firstPrintPage = 0, lastPrintPage = 0, printPage = 0;
    int pitchAcross = 0, pitchDown = 0, gapDown = 0, gapAcross = 0;
    int columns = 0, rows = 0, cellsPerSheet = 0;
    int screen = 0, screenCount = 0;
    bool printDone = false;

    TextEditControl* editor = nullptr;  // a child control, made at the first activation
    uint16_t currentPage = 0;
    uint8_t capsLock = 0, numLock = 0;

    NotesApp() { focusMode = 3; }
    ~NotesApp() override;

    bool OnCreate() override;
    bool OnActivate() override;
    bool OnDeactivate() override;
    bool OnKeyUp(uint16_t key) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    void SetRect(const GuiRect& r) override;
    bool IsBusy() override { return false; }
    int BeginPrint(const GuiRect& r, bool currentOnly) override;
    bool PrintPage(int page) override;
    void EndPrint() override;
    void OnShiftEnded() override;

    int SaveState(RecordSink& sink) override;
    int LoadState(RecordSink& sink) override;

    void SaveCurrentPage();
    static WString PageTitle(int index);
    static uint16_t PageItemId(size_t index);
    void BuildPageMenu();
    void UpdatePageKey();
    GuiMenu* PageMenu() const;

private:
    void ShowPage(size_t index);
    int CountScreens(int page);
};

// The experiment's pages (the application object's).
std::vector<WString>& NotePages();

void RegisterNotesApp();

}  // namespace fw
