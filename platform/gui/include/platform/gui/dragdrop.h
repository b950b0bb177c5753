// Drag and drop inside the program (a data source dragged onto drop targets registered per window) and
// files dropped from the desktop (WM_DROPFILES with a drop handle). Formats registered by name reach a
// target only from drags this process started; a drop from another program carries file names only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/geometry.h"
#include "platform/gui/clipboard.h"

namespace platform::gui {

class Window;

inline constexpr uint32_t DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4,
                          DROPEFFECT_SCROLL = 0x80000000u;

// A window's drop target. Points are in the window's client coordinates; keyState holds MK_* flags.
// Effects answered are limited to those the source allows.
class DropTarget {
public:
    DropTarget() = default;
    virtual ~DropTarget();
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;

    // One target per window; false when the window has one already.
    bool Register(Window* w);
    void Revoke();
    Window* GetWindow() const;

    virtual uint32_t OnDragEnter(Window* w, const DataObject& data, uint32_t keyState, Point pt);
    virtual uint32_t OnDragOver(Window* w, const DataObject& data, uint32_t keyState, Point pt);
    virtual void OnDragLeave(Window* w);
    // Asked on every move: DROPEFFECT_SCROLL (with the effect) when the window scrolled itself.
    virtual uint32_t OnDragScroll(Window* w, uint32_t keyState, Point pt);
    // The extended drop is asked first; answering kNotHandled hands over to OnDrop.
    static constexpr uint32_t kNotHandled = 0xFFFFFFFFu;
    virtual uint32_t OnDropEx(Window* w, const DataObject& data, uint32_t effect, uint32_t allowed, Point pt);
    virtual bool OnDrop(Window* w, const DataObject& data, uint32_t effect, Point pt);

private:
    uint32_t window_ = 0;
};

// Blocks per format, then a drag.
class DataSource {
public:
    // Several blocks of one format may be cached; readers enumerate them all.
    void CacheData(uint32_t format, Block block) { data_.Add(format, std::move(block)); }
    void CacheBitmap(Bitmap b) { data_.SetBitmap(std::move(b)); }
    const DataObject& Data() const { return data_; }
    // Runs the drag in a modal loop (timers keep firing) until the left button goes up (drop) or Escape
    // (cancel); answers the effect the target chose, DROPEFFECT_NONE when nothing was dropped.
    uint32_t DoDragDrop(uint32_t allowedEffects);

private:
    DataObject data_;
};

// Called once from inside each drag's loop (tests inject the mouse moves and the release there).
void SetDragDropHook(std::function<void()> hook);
bool IsDragging();

// ---- Files dropped from the desktop ----
// WM_DROPFILES: wParam = the drop handle, to windows with WS_EX_ACCEPTFILES.
using HDROP = uintptr_t;
void DragAcceptFiles(Window* w, bool accept);
// index 0xFFFFFFFF: the number of files. Otherwise copies name index (with its NUL) into buf of size
// characters and answers its length; with no buffer, answers the length needed without the NUL. Names
// have no fixed limit: ask the length first.
uint32_t DragQueryFile(HDROP drop, uint32_t index, char16_t* buf, uint32_t size);
// The drop point in the client coordinates of the window; true when it lies in the client area.
bool DragQueryPoint(HDROP drop, Point* pt);
void DragFinish(HDROP drop);

}  // namespace platform::gui
