// The edit field of Veltrix's dialogs for numbers: typed characters are filtered so that only what can
// make up a decimal number in the user's locale gets in (digits, one decimal separator, minus signs, one
// exponent letter, backspace). Pasted text and text set by the program pass unfiltered. The first click into
// the field selects its whole number, so that typing replaces it.
//
// It works on an edit control of the window layer (made by Create, or a dialog's control taken over
// with SubclassDlgItem) through that control's message filter; destroying the object destroys it.
#pragma once
#include <cstdint>

#include "platform/gui/loop.h"
#include "platform/gui/window.h"

class NumberEdit {
public:
    NumberEdit() = default;
    ~NumberEdit();
    NumberEdit(const NumberEdit&) = delete;
    NumberEdit& operator=(const NumberEdit&) = delete;

    bool Create(uint32_t style, const platform::Rect& rect, platform::gui::Window* parent, uint32_t id);
    bool SubclassDlgItem(uint32_t id, platform::gui::Window* parent);
    platform::gui::Window* GetWindow() const;

    // True when the message is a character that is dropped.
    bool PreTranslateMessage(platform::gui::Msg* msg);

    bool noNegative = false;

private:
    bool Attach(platform::gui::Window* edit);
    uint32_t handle_ = 0;
    bool firstClick_ = false;       // the focus came without a click: the next click selects the number
    bool pressed_ = false;          // the left button is down in the field
    bool selectOnRelease_ = false;  // the press was a first click: its release selects the number
};
