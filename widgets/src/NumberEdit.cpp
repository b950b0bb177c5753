#include "widgets/NumberEdit.h"

#include <cwctype>
#include <string>

#include "platform/gui/controls.h"
#include "platform/locale.h"

using namespace platform::gui;

NumberEdit::~NumberEdit() {
    if (Window* w = GetWindow()) {
        w->SetMessageFilter(nullptr);
        w->Destroy();
    }
}

Window* NumberEdit::GetWindow() const { return handle_ ? Window::FromHandle(handle_) : nullptr; }

bool NumberEdit::Create(uint32_t style, const platform::Rect& rect, Window* parent, uint32_t id) {
    return Attach(CreateControl(u"Edit", parent, id, u"", style, 0, rect));
}

bool NumberEdit::SubclassDlgItem(uint32_t id, Window* parent) { return parent && Attach(parent->GetDlgItem(id)); }

bool NumberEdit::Attach(Window* edit) {
    if (!edit) return false;
    handle_ = edit->Handle();
    edit->SetMessageFilter([this](uint32_t msg, WPARAM wp, LPARAM lp, LRESULT* result) {
        // The first click into the field (the click that brings the focus, or the first one after the focus
        // came by a key or from the dialog) selects the whole number, so what is typed next replaces it; a
        // further click, or a drag, places the caret as usual.
        switch (msg) {
            case WM_SETFOCUS:
                if (!pressed_) firstClick_ = true;
                break;
            case WM_KILLFOCUS:
            case WM_KEYDOWN: firstClick_ = false; break;
            case WM_LBUTTONDOWN:
                selectOnRelease_ = firstClick_ || Window::GetFocus() != GetWindow();
                firstClick_ = false;
                pressed_ = true;
                break;
            case WM_LBUTTONUP:
                pressed_ = false;
                if (selectOnRelease_) {
                    selectOnRelease_ = false;
                    uint32_t start = 0, end = 0;
                    if (Window* w = GetWindow()) {
                        w->Send(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
                        if (start == end) w->Send(EM_SETSEL, 0, -1);
                    }
                }
                break;
            default: break;
        }
        if (msg != WM_CHAR) return false;
        Msg m;
        m.hwnd = handle_;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        if (!PreTranslateMessage(&m)) return false;
        *result = 0;
        return true;
    });
    return true;
}

bool NumberEdit::PreTranslateMessage(Msg* msg) {
    if (!msg || msg->message != WM_CHAR) return false;
    Window* edit = GetWindow();
    const char16_t ch = char16_t(msg->wParam);
    if (std::iswdigit(wint_t(ch))) return false;
    if (ch == u'\b') return false;
    // The text outside the selection: typing over a selected separator or exponent is allowed.
    std::u16string outside;
    if (edit) {
        const std::u16string text = edit->GetText();
        uint32_t start = 0, end = 0;
        edit->Send(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        start = std::min<uint32_t>(start, uint32_t(text.size()));
        end = std::min<uint32_t>(std::max(start, end), uint32_t(text.size()));
        outside = text.substr(0, start) + text.substr(end);
    }
    const std::u16string& separator = platform::UserLocale().decimalSeparator;
    if (!separator.empty() && ch == separator[0]) return outside.find(ch) != std::u16string::npos;
    if (ch == u'-') return noNegative;
    if (ch == u'E' || ch == u'e') return outside.find_first_of(u"Ee") != std::u16string::npos;
    return true;
}
