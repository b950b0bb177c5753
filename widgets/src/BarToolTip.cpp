/*
 * Builds the tooltip control for one rectangle of a bar, with its text supplied on demand through
 * the text callback.
 */
#include "widgets/BarToolTip.h"

using namespace platform::gui;

std::unique_ptr<ToolTipCtrl> CreateBarToolTip(Window* bar, uint32_t toolId, const platform::Rect& area) {
    auto tips = std::make_unique<ToolTipCtrl>();
    // Null tells the caller that no control exists.
    if (!tips->Create(bar, TTS_ALWAYSTIP)) return nullptr;
    ToolInfo tool;
    tool.window = bar;
    tool.id = toolId;
    tool.rect = area;
    tool.text = LPSTR_TEXTCALLBACK;
    tips->AddTool(tool);
    tips->SetMaxTipWidth(32767);
    tips->SetDelayTime(TTDT_AUTOPOP, 32767);
    tips->SetDelayTime(TTDT_INITIAL, 200);
    tips->SetDelayTime(TTDT_RESHOW, 200);
    return tips;
}
