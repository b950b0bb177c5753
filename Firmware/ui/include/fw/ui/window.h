// The base of every screen of the firmware: a rectangle of the screen with its canvas, an optional frame
// and title bar, child controls with one focus, an optional soft-key menu, and the virtual operations
// through which the event loop hands it every event. Exactly one window is current; a popup remembers the
// window that was current before it (its owner) and hands the role back when it ends.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/graphics/canvas.h"
#include "fw/string/wstring.h"
#include "fw/ui/control.h"

namespace fw {

class GuiMenu;
class GuiWindow;
class TextEditControl;
class DataNote;
class RecordSink;

// The screen's canvas (on the LCD frame buffer); windows share its buffer and its font choice.
GuiCanvas& ScreenCanvas();

// The current window (null before the first window is shown).
GuiWindow*& CurrentWindow();

// Focus directions of ControlList::NextFocus: spatial 0 above, 1 below, 2 left, 3 right; sequential
// 2 previous, 3 next.
enum : int { kFocusAbove = 0, kFocusBelow = 1, kFocusLeft = 2, kFocusRight = 3 };

class ControlList {
public:
    std::vector<GuiControl*> items;

    GuiControl* FindById(uint16_t id) const;
    uint16_t IndexOfId(uint16_t id) const;  // 0xFFFF when missing
    int IndexAtPoint(int x, int y) const;   // disabled controls included; -1 when none
    int FindAtPoint(int x, int y) const;    // id of the first enabled control there; -1 when none
    uint16_t NextFocus(uint16_t from, int direction, bool sequential) const;
    void DeleteAll();
    size_t size() const { return items.size(); }
};

class GuiWindow {
public:
    GuiWindow* owner = nullptr;
    GuiRect rect;
    GuiRect client;
    WString title;
    uint16_t icon = 0;
    uint8_t visible = 0;
    int32_t frameStyle = 0;  // 0 none, 1 one pixel, 2 popup frame with title bar
    GuiCanvas canvas;
    uint8_t modal = 0;
    int16_t result = 0;
    ControlList children;
    uint16_t focusId = 0;
    uint16_t defaultFocusId = 0;
    int32_t focusMode = 2;
    GuiMenu* menu = nullptr;  // owned
    uint8_t printing = 0;
    uint8_t saveState = 0;
    uint8_t modified = 0;
    TextEditControl* savedEditor = nullptr;  // had the caret before this modal window
    DataNote* note = nullptr;
    int32_t noteWord = 0;

    GuiWindow() = default;
    GuiWindow(const GuiWindow&) = delete;
    GuiWindow& operator=(const GuiWindow&) = delete;

    // Virtual operations, in their table's order.
    virtual ~GuiWindow();
    virtual bool OnCreate() { return true; }
    virtual bool OnClose() { return true; }
    virtual bool OnActivate() { return true; }
    virtual bool OnDeactivate() { return CanLeaveFocus(); }
    virtual void Draw();
    virtual void OnOutputEvent(uint16_t) {}
    virtual void OnIdle() {}
    virtual bool OnKeyDown(uint16_t key, uint16_t repeat);
    virtual bool OnKeyUp(uint16_t key);
    virtual bool OnKeyHeld(uint16_t key, uint16_t ms);
    virtual bool OnChar(char16_t ch, bool replace);
    virtual bool OnMenuCommand(uint16_t, bool) { return false; }
    virtual bool OnCommand(uint16_t) { return false; }
    virtual void OnSoftKeyDown(uint16_t) {}
    virtual void OnSoftKeyUp(uint16_t) {}
    virtual bool OnKeyChord(uint16_t, uint16_t, uint16_t) { return false; }
    virtual bool OnPointerDown(int16_t x, int16_t y, uint16_t flag);
    virtual bool OnPointerUp(int16_t x, int16_t y);
    virtual bool OnPointerMove(int16_t x, int16_t y);
    virtual bool CanLeaveFocus();
    virtual void OnNotify(uint32_t) {}
    virtual void OnSamplingStarted() {}
    virtual void OnSamplingStopped() {}
    virtual void RefreshContents() {}
    virtual void OnRunsChanged() {}
    // The note the Note key anchors: during a run, at the newest row of the default column's current run
    // (the one already there, or a new one to record a sound for). A modal window asks its owner.
    virtual void GetNoteAnchor(DataNote** anchored, bool* record, int32_t* word);
    virtual void OnNoteRecorded(DataNote*, int32_t) {}
    virtual void OnMeasurementsChanged(uint32_t) {}
    virtual void OnSensorAttached() {}
    virtual void OnSensorDetached(uint32_t) {}
    virtual bool OnRecordingStarted();
    virtual bool OnRecordingStopped();
    virtual bool OnStorageAttached();
    virtual bool OnStorageDetached();
    virtual void OnControlStateChanged(uint16_t, int32_t, int32_t) {}
    virtual bool IsBusy() { return false; }
    // Whether the window's own activity keeps the unit awake (a running stopwatch), as a key press would.
    virtual bool KeepsAwake() { return false; }
    // Whether a save would change what the window shows (a live panel it closes first): the recovery
    // snapshot waits until it would not.
    virtual bool DefersSnapshot() { return false; }
    virtual void SetRect(const GuiRect& r);
    virtual int BeginPrint(const GuiRect& r, bool currentPageOnly);
    virtual bool PrintPage(int page);
    virtual void EndPrint() { printing = 0; }
    // The application's state record in the experiment file; 0 on success. A window without one answers
    // -1, so that its record is left out.
    virtual int SaveState(RecordSink&) { return -1; }
    virtual int LoadState(RecordSink&) { return -1; }

    bool Create(const GuiRect& r, bool isModal);
    // The Note key going down and up: a sound recorded for the anchored note while the key is held; one
    // shorter than 0.75 s is dropped.
    void StartSoundNote();
    void StopSoundNote();
    bool Show();
    bool Hide();
    bool EndModal(int16_t code);
    bool SetFocus(int id);

    // Children: the window owns them (deleted with it or by RemoveControl).
    GuiControl* AddControl(GuiControl* c);
    void SetControlRect(uint16_t id, const GuiRect& r);
    bool GetControlRect(uint16_t id, GuiRect& out) const;
    void SetControlText(uint16_t id, const char16_t* text);
    void RedrawControl(uint16_t id);
    void RemoveControl(uint16_t id);
    void DrawControls();
    void DrawFrame();

    GuiRect GetClientRect() const { return {0, 0, client.width, client.height}; }
    void ClientToScreen(int16_t& x, int16_t& y) const {
        x = int16_t(x + client.x);
        y = int16_t(y + client.y);
    }
    void ScreenToClient(int16_t& x, int16_t& y) const {
        x = int16_t(x - client.x);
        y = int16_t(y - client.y);
    }
    void ShareCanvasBuffer(const GuiCanvas& other) { canvas.ShareBuffer(other); }
    void SetSaveState(bool on) { saveState = on; }
    void SetModified(bool on) {
        modified = on;
        if (on) saveState = 1;
    }
    void MarkModified(bool on) {
        if (on) SetModified(true);
    }
    bool AskLeaveFocus() { return CanLeaveFocus(); }
    bool HasTitleBar() const { return !title.IsEmpty() || icon != 0; }

private:
    GuiControl* Focused() const { return children.FindById(focusId); }
    // An event a child handled marks the window modified.
    bool MarkHandled(bool handled) {
        if (handled) SetModified(true);
        return handled;
    }
    // A modal window with an owner passes the notice on; otherwise the answer is the modal flag.
    template <class Call>
    bool ForwardToOwner(Call call) {
        if (modal && owner) return call(*owner);
        return modal != 0;
    }
};

}  // namespace fw
