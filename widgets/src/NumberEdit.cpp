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
        // A click that brings the focus here selects the whole number, so what is typed next replaces it
        // (a second click, or a drag, places the caret as usual).
        if (msg == WM_LBUTTONDOWN) selectOnRelease_ = Window::GetFocus() != GetWindow();
        if (msg == WM_LBUTTONUP && selectOnRelease_) {
            selectOnRelease_ = false;
            uint32_t start = 0, end = 0;
            if (Window* w = GetWindow()) {
                w->Send(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
                if (start == end) w->Send(EM_SETSEL, 0, -1);
            }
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
