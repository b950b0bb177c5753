// Accelerator tables: key messages to commands with the modifier state of the moment.
#include "platform/gui/loop.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"

namespace platform::gui {

// Turns key messages into commands: a table is loaded from a module's resources, Match finds the
// command id for one message, and TranslateAccelerator sends it to the target window as
// WM_COMMAND. Id 0 stands for no match all the way through, so an entry whose command is 0 sends
// nothing.
AcceleratorTable AcceleratorTable::Load(const modules::Module* module, uint32_t id) {
    std::vector<modules::Accelerator> entries;
    if (!modules::LoadAccelerators(module, id, &entries)) return {};
    return AcceleratorTable(std::move(entries));
}

uint32_t AcceleratorTable::Match(const Msg& m) const {
    bool keyMsg = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    bool charMsg = m.message == WM_CHAR || m.message == WM_SYSCHAR;
    if (!keyMsg && !charMsg) return 0;
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    // Entries are tried in table order and the first match wins, so of two entries with the same
    // key and modifiers the later one is not reached.
    for (const auto& a : entries_) {
        if (a.flags & modules::kAccelVirtKey) {
            if (!keyMsg || a.key != uint16_t(m.wParam)) continue;
            if (bool(a.flags & modules::kAccelShift) != shift || bool(a.flags & modules::kAccelControl) != ctrl ||
                bool(a.flags & modules::kAccelAlt) != alt)
                continue;
            return a.command;
        }
        // Character entries: the text the key produced; only Alt is part of the match.
        if (!charMsg || a.key != uint16_t(m.wParam)) continue;
        if (bool(a.flags & modules::kAccelAlt) != alt) continue;
        return a.command;
    }
    return 0;
}

bool TranslateAccelerator(Window* target, const AcceleratorTable& table, const Msg& m) {
    if (!target || !target->IsWindow()) return false;
    uint32_t cmd = table.Match(m);
    if (!cmd) return false;
    // The 1 in the high word marks an accelerator; a tool bar button puts BN_CLICKED there
    // instead.
    target->Send(WM_COMMAND, MAKEWPARAM(int(cmd), 1), 0);
    return true;
}

}  // namespace platform::gui
