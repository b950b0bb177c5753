// Tooltips: tools are windows or rectangles of a window; the tip shows after the initial delay while the
// pointer rests on a tool (mouse messages reach it through RelayEvent), goes after the auto-pop delay,
// and moving to another tool while one shows uses the reshow delay. Delays run on the loop clock. Text
// given per tool or asked for with TTN_NEEDTEXT (wide or 8-bit, as the tool's owner answers
// WM_NOTIFYFORMAT) into an 80-character buffer; "\n" and a maximum width make several lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace platform::gui {

struct Msg;

inline constexpr uint32_t TTS_ALWAYSTIP = 0x01, TTS_NOPREFIX = 0x02;
inline constexpr uint32_t TTF_IDISHWND = 0x01, TTF_CENTERTIP = 0x02, TTF_SUBCLASS = 0x10;
inline constexpr int TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3;
inline constexpr uint32_t TTN_NEEDTEXTA = uint32_t(-520), TTN_NEEDTEXTW = uint32_t(-530), TTN_SHOW = uint32_t(-521),
                          TTN_POP = uint32_t(-522);
// A tool whose text is asked for when the tip shows.
inline const char16_t* const LPSTR_TEXTCALLBACK = reinterpret_cast<const char16_t*>(intptr_t(-1));

// TTN_NEEDTEXTW: fill szText, or point lpszText at text that stays alive.
struct NmTtDispInfoW {
    NMHDR hdr;
    const char16_t* lpszText = nullptr;
    char16_t szText[80] = {};
    uint32_t uFlags = 0;
    intptr_t lParam = 0;
};
// TTN_NEEDTEXTA: the same in 8-bit text (the ANSI code page).
struct NmTtDispInfoA {
    NMHDR hdr;
    const char* lpszText = nullptr;
    char szText[80] = {};
    uint32_t uFlags = 0;
    intptr_t lParam = 0;
};

struct ToolInfo {
    uint32_t flags = 0;              // TTF_*
    Window* window = nullptr;        // with TTF_IDISHWND the tool is this whole window; else the rectangle's window
    uintptr_t id = 0;                // the tool's id (with TTF_IDISHWND: the tool window's handle)
    Rect rect{};                     // in window's client coordinates (without TTF_IDISHWND)
    const char16_t* text = nullptr;  // LPSTR_TEXTCALLBACK or a text (copied)
    intptr_t lParam = 0;
};

class ToolTipCtrl : public Window {
public:
    ToolTipCtrl();
    ~ToolTipCtrl() override;
    bool Create(Window* owner, uint32_t style = TTS_ALWAYSTIP);
    bool AddTool(const ToolInfo& tool);
    bool AddTool(Window* window, const char16_t* text, const Rect* rect = nullptr, uintptr_t id = 0);
    void DelTool(Window* window, uintptr_t id = 0);
    void UpdateTipText(const char16_t* text, Window* window, uintptr_t id = 0);
    int GetToolCount() const { return int(tools_.size()); }
    void SetDelayTime(int which, int ms);
    int GetDelayTime(int which) const;
    int SetMaxTipWidth(int width);
    void Activate(bool on) {
        active_ = on;
        if (!on) Pop();
    }
    // Mouse messages of the tools' windows (double clicks are ignored). A tool whose owner draws several
    // things in it (a bar's buttons under one tool) gives the part under the pointer: moving to another
    // part counts as moving to another tool (the tip goes and the new part's text is asked for), and a
    // part below 0 is no tool at all.
    void RelayEvent(const Msg& msg, int part = 0);
    // The tip showing now (empty when none).
    bool IsShowing() const { return showing_ >= 0; }
    std::u16string ShownText() const { return shownText_; }
    void Pop();
    LRESULT WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct Tool {
        ToolInfo info;
        std::u16string text;
        uint32_t windowHandle = 0;
    };
    int ToolAt(const Msg& msg) const;
    std::u16string TextOf(int tool);
    void ShowTip(int tool);
    std::vector<Tool> tools_;
    uint32_t ownerHandle_ = 0;
    int active_ = true;
    int hover_ = -1;     // the tool under the pointer
    int hoverPart_ = 0;  // and the part of it
    int showing_ = -1;   // the tool whose tip shows
    std::u16string shownText_;
    int initial_ = 500, autopop_ = 5000, reshow_ = 100;
    int maxWidth_ = -1;
    uint32_t lastHide_ = 0;
    bool recentlyShown_ = false;
};

}  // namespace platform::gui
