// What a Tonelens window shows, read as the display saves itself: its settings and its waveform and
// spectrum frames (the shown spectrum's element 0 names its largest element, element 1 is 0 Hz).
#pragma once
#include <cstdint>
#include <memory>

#include "TonelensSavedState.h"
#include "app/DisplayContainer.h"
#include "app/DisplayItem.h"
#include "base/TaggedFile.h"
#include "platform/gui/docview.h"

namespace journeys {

// False when the window holds no display that saves itself.
inline bool TonelensSavedFrames(platform::gui::MDIChildWnd* window, TonelensSettings* settings,
                                TonelensFrames* frames) {
    auto* container = dynamic_cast<DisplayContainer*>(window->GetActiveView());
    if (!container || !container->pages[0] || container->pages[0]->count < 1) return false;
    auto* item = dynamic_cast<DisplayItem*>(container->pages[0]->items[0]);
    TaggedFile state;
    if (!item || !item->Plugin() || state.Create(0, false) != 0 || item->Plugin()->SaveState(&state) != 0) return false;
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> bytes = state.ReadAll(&size);
    TaggedFile back;
    if (!bytes || back.OpenMemory(bytes.get(), size) != 0) return false;
    ReadTonelensState(back, *settings, *frames);
    return true;
}

}  // namespace journeys
