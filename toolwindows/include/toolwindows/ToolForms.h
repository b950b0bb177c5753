// What the calculator and curve-fit views do alike on their forms: their items by number (a number the
// form lacks does nothing), the wait cursor of a long step, and the measurement properties sheet of the
// calculated publisher they show.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gui/dialog.h"
#include "platform/gui/window.h"

class Publisher;

namespace tool_item {
std::u16string Text(platform::gui::Window* form, uint32_t id);
// Through the message, so that an edit control takes the text as its own.
void SetText(platform::gui::Window* form, uint32_t id, std::u16string_view text);
void Show(platform::gui::Window* form, uint32_t id, bool on);
void Enable(platform::gui::Window* form, uint32_t id, bool on);
void Check(platform::gui::Window* form, uint32_t id, bool on);
bool Checked(platform::gui::Window* form, uint32_t id);
}  // namespace tool_item

// Whether the window whose number a refusal is about has a Cancel button: only then do the words offer it.
enum class CancelButton : bool { none, shown };
// A tool dialog's number fields refuse in Veltrix's words.
void UseToolNumberTexts(platform::gui::Dialog& dialog, CancelButton cancel);
// The same words for a tool form's number fields.
platform::gui::NumberFieldTexts ToolNumberTexts(CancelButton cancel);
// A control's own caption as a field's name: without "&" and a closing ":".
std::u16string CaptionName(const platform::gui::Window& window, uint32_t id);
// A text the dialog writes into one of its own fields: not the user's typing.
void SetFieldText(platform::gui::Dialog& dialog, uint32_t id, std::u16string_view text);

// The wait cursor while it lives; the cursor before it comes back after.
class ToolWaitCursor {
public:
    ToolWaitCursor();
    ~ToolWaitCursor();
    ToolWaitCursor(const ToolWaitCursor&) = delete;
    ToolWaitCursor& operator=(const ToolWaitCursor&) = delete;

private:
    platform::gui::Cursor previous_;
};

// The measurement properties sheet of a publisher (with its first data set), through the data manager;
// true when the user's changes were applied.
bool EditToolMeasurementProperties(Publisher* publisher);
