// The screen shown while a computer drives the unit: a picture and "Connected", blank soft keys.
#include "fw/apps/home.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"

namespace fw {

namespace {
constexpr uint16_t kConnectedPicture = 9002;
constexpr int kConnectedFont = 5;
constexpr int kLabelTop = 100;  // pixels below the client top where "Connected" is drawn
}  // namespace

bool ConnectedScreen::OnCreate() {
    delete menu;
    menu = new GuiMenu;
    App().SetSoftKeyMenu(menu);
    Draw();
    return true;
}

void ConnectedScreen::Draw() {
    GuiWindow::Draw();
    canvas.DrawBitmap(kConnectedPicture, 10, 0, false, false, 3);
    canvas.SelectFont(kConnectedFont);
    const GuiRect c = GetClientRect();
    canvas.DrawText(GetUiText(texts::kTextConnected),
                    {c.x, int16_t(c.y + kLabelTop), c.width, int16_t(c.height - kLabelTop)}, kTextCenter);
}

}  // namespace fw
