// The rich-text control ("RichEdit20W"): paragraphs of formatted runs (platform/richtext) with selection,
// undo, character and paragraph formats, chunked stream in/out as RTF or text, rich text on the clipboard,
// and format-range, which measures or draws a range of the text into any device context at a rectangle in
// twips. The screen and format-range share one layout, so what prints is what shows.
//
// Parameters: EM_EXGETSEL/EM_EXSETSEL lParam = CharRange* (cpMax -1: to the end); EM_GETCHARFORMAT and
// EM_SETCHARFORMAT lParam = CharFormatA* or CharFormatW* (told apart by cbSize); EM_GETPARAFORMAT and
// EM_SETPARAFORMAT lParam = ParaFormat*; EM_STREAMIN/EM_STREAMOUT wParam = SF_* flags, lParam =
// EditStream*; EM_FORMATRANGE wParam = render (non-zero) or measure, lParam = FormatRange* (null clears
// the cache); EM_GETTEXTLENGTHEX lParam = GetTextLengthEx* (may be null).
#pragma once
#include <cstdint>

#include "platform/geometry.h"
#include "platform/gui/controls.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/messages.h"

namespace platform::gui {

inline constexpr char16_t RICHEDIT_CLASS[] = u"RichEdit20W";
// The registered clipboard format the control copies and pastes rich text in.
inline constexpr char16_t CF_RTF[] = u"Rich Text Format";

inline constexpr uint32_t EM_CANPASTE = WM_USER + 50, EM_EXGETSEL = WM_USER + 52, EM_EXLIMITTEXT = WM_USER + 53,
                          EM_EXSETSEL = WM_USER + 55, EM_FORMATRANGE = WM_USER + 57, EM_GETCHARFORMAT = WM_USER + 58,
                          EM_GETEVENTMASK = WM_USER + 59, EM_GETPARAFORMAT = WM_USER + 61,
                          EM_HIDESELECTION = WM_USER + 63, EM_SETBKGNDCOLOR = WM_USER + 67,
                          EM_SETCHARFORMAT = WM_USER + 68, EM_SETEVENTMASK = WM_USER + 69,
                          EM_SETPARAFORMAT = WM_USER + 71, EM_STREAMIN = WM_USER + 73, EM_STREAMOUT = WM_USER + 74,
                          EM_GETTEXTLENGTHEX = WM_USER + 95;

// EM_SETCHARFORMAT targets.
inline constexpr uint32_t SCF_DEFAULT = 0x0, SCF_SELECTION = 0x1, SCF_ALL = 0x4;
// Character format fields (dwMask) and effects (dwEffects).
inline constexpr uint32_t CFM_BOLD = 0x1, CFM_ITALIC = 0x2, CFM_UNDERLINE = 0x4, CFM_COLOR = 0x40000000,
                          CFM_FACE = 0x20000000, CFM_SIZE = 0x80000000;
inline constexpr uint32_t CFE_BOLD = 0x1, CFE_ITALIC = 0x2, CFE_UNDERLINE = 0x4, CFE_AUTOCOLOR = 0x40000000;
// Paragraph alignment.
inline constexpr uint32_t PFM_ALIGNMENT = 0x8;
inline constexpr uint16_t PFA_LEFT = 1, PFA_RIGHT = 2, PFA_CENTER = 3;
// Stream formats.
inline constexpr uint32_t SF_TEXT = 0x1, SF_RTF = 0x2, SF_UNICODE = 0x10, SFF_SELECTION = 0x8000;
// Event mask: EN_CHANGE reaches the parent only with ENM_CHANGE.
inline constexpr uint32_t ENM_NONE = 0x0, ENM_CHANGE = 0x1, ENM_UPDATE = 0x2, ENM_SELCHANGE = 0x80000;

struct CharRange {
    int32_t cpMin = 0;
    int32_t cpMax = 0;
};

// The character format with an 8-bit (ANSI code page) face name, and the one with a UTF-16 face name.
struct CharFormatA {
    uint32_t cbSize = sizeof(CharFormatA);
    uint32_t dwMask = 0;
    uint32_t dwEffects = 0;
    int32_t yHeight = 0;  // twips
    int32_t yOffset = 0;
    COLORREF crTextColor = 0;
    uint8_t bCharSet = 0;
    uint8_t bPitchAndFamily = 0;
    char szFaceName[32] = {};
};
struct CharFormatW {
    uint32_t cbSize = sizeof(CharFormatW);
    uint32_t dwMask = 0;
    uint32_t dwEffects = 0;
    int32_t yHeight = 0;
    int32_t yOffset = 0;
    COLORREF crTextColor = 0;
    uint8_t bCharSet = 0;
    uint8_t bPitchAndFamily = 0;
    char16_t szFaceName[32] = {};
};

struct ParaFormat {
    uint32_t cbSize = sizeof(ParaFormat);
    uint32_t dwMask = 0;
    uint16_t wNumbering = 0;
    uint16_t wReserved = 0;
    int32_t dxStartIndent = 0;
    int32_t dxRightIndent = 0;
    int32_t dxOffset = 0;
    uint16_t wAlignment = 0;
    int16_t cTabCount = 0;
    int32_t rgxTabs[32] = {};
};

// Stream callback: copies up to cb bytes into (stream in) or out of (stream out) buf, stores the count in
// *pcb and answers 0 to go on; a non-zero answer ends the stream and lands in dwError. Streaming in ends
// when a call gives no bytes.
using EditStreamCallback = uint32_t (*)(uintptr_t cookie, uint8_t* buf, int32_t cb, int32_t* pcb);
struct EditStream {
    uintptr_t dwCookie = 0;
    uint32_t dwError = 0;
    EditStreamCallback pfnCallback = nullptr;
};

// Format-range: the text from chrg.cpMin drawn (or measured) into hdc within rc (twips from the context's
// device origin); rcPage is the whole page in twips. The answer is the first position that did not fit
// (the text length when all did), and rc.bottom becomes the bottom of the last line placed.
struct FormatRange {
    DeviceContext* hdc = nullptr;
    DeviceContext* hdcTarget = nullptr;
    Rect rc{};
    Rect rcPage{};
    CharRange chrg{};
};

struct GetTextLengthEx {
    uint32_t flags = 0;
    uint32_t codepage = 1200;
};

// Makes the class known by name ("RichEdit20W"); done when the library loads, calling again does nothing.
void RegisterRichEditClass();

}  // namespace platform::gui
