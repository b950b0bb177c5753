// The push-button behaviour that the shell's owner-drawn buttons share: the press takes the focus and
// the mouse, the button looks pushed while the pointer stays on it, a release on it (or Space) clicks,
// which sends the parent WM_COMMAND with BN_CLICKED. Drawing goes to DrawItem with the item state of an
// owner-draw notice (selected while pushed, focus, disabled), as a reflected WM_DRAWITEM would.
#pragma once
#include <cstdint>

#include "platform/gui/buttonpress.h"
#include "platform/gui/controls.h"

class OwnerDrawButton : public platform::gui::Control {
public:
    std::u16string_view ClassName() const override { return u"Button"; }
    virtual void DrawItem(const platform::gui::DrawItemStruct& item) = 0;
    bool IsPushed() const { return pushed_; }

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

protected:
    void Paint(platform::gui::DeviceContext& dc) override;
    uint32_t DialogCode(uint32_t vk) const override;
    // A click: the parent hears of it (overridden to act first).
    virtual void Clicked();
    void SetPushed(bool on);
    // Ends a press without a click (capture released elsewhere).
    void CancelPress();

private:
    platform::gui::ButtonPress press_;
    bool pushed_ = false;
};
