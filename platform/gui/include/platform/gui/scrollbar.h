// Scroll bars: the "ScrollBar" control class (SBS_HORZ / SBS_VERT) and the bars of any window with
// WS_HSCROLL / WS_VSCROLL. Both tell their window with WM_HSCROLL / WM_VSCROLL (low word the SB_* code,
// high word the position for SB_THUMBTRACK / SB_THUMBPOSITION; lParam the control's handle, 0 for a
// window's own bar). Arrows scroll a line, the track a page, the thumb drags (SB_THUMBTRACK while
// moving, SB_THUMBPOSITION on release, then SB_ENDSCROLL). A window's bars lie along its right and bottom
// edges inside its client area (windows have no separate frame area here).
#pragma once
#include <cstdint>

#include "platform/gui/window.h"

namespace platform::gui {

inline constexpr uint32_t SBS_HORZ = 0x0, SBS_VERT = 0x1;
inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr uint32_t SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                          SIF_TRACKPOS = 0x10, SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
inline constexpr uint32_t SBM_SETPOS = 0xE0, SBM_GETPOS = 0xE1, SBM_SETRANGE = 0xE2, SBM_GETRANGE = 0xE3,
                          SBM_SETSCROLLINFO = 0xE9, SBM_GETSCROLLINFO = 0xEA;

struct ScrollInfo {
    uint32_t cbSize = sizeof(ScrollInfo);
    uint32_t fMask = 0;
    int nMin = 0;
    int nMax = 0;
    uint32_t nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// A window's bar (SB_HORZ / SB_VERT) or a scroll-bar control (SB_CTL, w is the control). SetScrollInfo
// answers the new position; positions are kept within nMin .. nMax - max(nPage - 1, 0).
int SetScrollInfo(Window* w, int bar, const ScrollInfo& info, bool redraw = true);
bool GetScrollInfo(Window* w, int bar, ScrollInfo* info);
int SetScrollPos(Window* w, int bar, int pos, bool redraw = true);  // answers the previous position
int GetScrollPos(Window* w, int bar);
bool SetScrollRange(Window* w, int bar, int min, int max, bool redraw = true);
bool ShowScrollBar(Window* w, int bar, bool show);
// The control that stands for a window's bar (null when the window has none).
Window* GetWindowScrollBar(Window* w, int bar);

}  // namespace platform::gui
