// The histogram's buttons in the host's display tool bar, their states and the options menu, the commands
// the host passes back, the keys, removing data, and the measuring tool's points and layers.
#include <algorithm>
#include <string>

#include "HistogramDisplay.h"
#include "HistogramTexts.h"
#include "platform/gui/window.h"
#include "base/LanguageResources.h"

namespace ht = histogram_texts;
using platform::Rect;

namespace {
// The presence index (tags 11 to 21) of each key's button; -1: no button of its own.
constexpr int kPresenceOfKey[13] = {-1, 0, 1, 2, 3, 4, 5, -1, 6, 10, -1, 8, 9};
// Maps a button's key to its place in buttons: key 8 gives 6, key 9 gives 10. Keys outside 0 to
// 12, and 0, 7 and 10 within it, give -1. The callers below index buttons with the result
// unchecked, so they must pass only keys that have a button.
int PresenceOfKey(int key) { return key >= 0 && key < 13 ? kPresenceOfKey[key] : -1; }

// These are the Windows virtual-key codes that KeyDown compares its key with.
constexpr int kVkBack = 8, kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkDelete = 46, kVkHelp = 47;
}  // namespace

void HistogramDisplay::AddToolBarButtons() {
    if (!services) return;
    const bool* on = buttons;
    // In the order of the bar.
    const ToolBarButton bar[] = {
        {on[0], 1, 0, ht::kTextAutoscaleName, ht::kTextAutoscaleTip, 301},
        {on[2], 3, 0, ht::kTextZoomInName, ht::kTextZoomInTip, 30010},
        {on[3], 4, 0, ht::kTextZoomOutName, ht::kTextZoomOutTip, 30011},
        {on[1], 2, 2, ht::kTextZoomBoxName, ht::kTextZoomBoxTip, 30012, 0, zoomBoxMode},
        {on[6], 8, 2, ht::kTextLinkAxesName, ht::kTextLinkAxesTip, 30007},
        {on[5], 6, 2, ht::kTextToolName, ht::kTextToolTip, 30000},
        {on[4], 5, 2, ht::kTextNoteName, ht::kTextNoteTip, 30001, 0, noteMode},
        {on[10], 9, 0, ht::kTextCreateDataName, ht::kTextCreateDataTip, 30017},
        {on[7], 0, 3, 0, 0, 0},
        {on[8], 11, 0, ht::kTextRemoveName, ht::kTextRemoveTip, 30006},
        {on[9], 12, 1, ht::kTextOptionsName, ht::kTextOptionsTip, 309, 1},
    };
    // The options button is the last: it is there when the bar took every button (the bar being full
    // ends the adding).
    if (AddButtons(bar) && on[9]) {
        // The ticks start from the first input, as an active one may not exist yet. When there is
        // one, UpdateButtonStates at the end sets them again from its settings.
        const HistogramInput& first = inputs[0];
        const HistogramSettings& g = first.settings;
        // The ids are the keys that ToolBarCommand switches on, so a new entry needs a case there,
        // and one that shows a tick also needs a line in UpdateButtonStates.
        const ToolBarMenuItemRecord entries[] = {MenuEntry(1218, ht::kTextMenuAutoscale, g.autoscaleOn),
                                                 MenuEntry(-1, 0, false),
                                                 MenuEntry(1200, ht::kTextMenuStacked, g.stacked),
                                                 MenuEntry(1201, ht::kTextMenuSideBySide, g.sideBySide),
                                                 MenuEntry(1202, ht::kTextMenuOverlapped, g.overlapped),
                                                 MenuEntry(1207, ht::kTextMenuRunColours, useRunColours),
                                                 MenuEntry(-1, 0, false),
                                                 MenuEntry(1204, ht::kTextMenuWiderBins, false),
                                                 MenuEntry(1205, ht::kTextMenuNarrowerBins, false),
                                                 MenuEntry(-1, 0, false),
                                                 MenuEntry(1214, ht::kTextMenuSinglePane, singlePane == 1),
                                                 MenuEntry(1215, ht::kTextMenuOverlay, overlayMode != 0)};
        for (const ToolBarMenuItemRecord& e : entries) services->AddToolBarMenuItem(12, e);
    }
    UpdateButtonStates();
}

// Sends the complete set of states each time instead of tracking changes, so it can be called
// after any command. Does nothing until there are both services and an active input.
void HistogramDisplay::UpdateButtonStates() {
    if (!services || !activeInput) return;
    const HistogramInput& in = *activeInput;
    // Pairs of button key and state. Buttons that only trigger something are always sent 0; the
    // others show the mode or flag they switch.
    const int states[][2] = {{1, 0},        {2, zoomBoxMode}, {5, noteMode}, {3, 0}, {4, 0}, {6, in.toolActive},
                             {8, linkAxes}, {11, 0},          {12, 0}};
    for (const auto& s : states)
        if (buttons[PresenceOfKey(s[0])]) services->SetToolBarButtonState(s[0], s[1]);
    // The ticks belong to the options button's menu, so without that button there is nothing to
    // set.
    if (!buttons[PresenceOfKey(12)]) return;
    const HistogramSettings& g = in.settings;
    services->CheckToolBarMenuItem(12, 1218, g.autoscaleOn);
    services->CheckToolBarMenuItem(12, 1200, g.stacked);
    services->CheckToolBarMenuItem(12, 1201, g.sideBySide);
    services->CheckToolBarMenuItem(12, 1202, g.overlapped);
    services->CheckToolBarMenuItem(12, 1207, useRunColours);
    services->CheckToolBarMenuItem(12, 1214, 0);
    if (singlePane == 1) services->CheckToolBarMenuItem(12, 1214, 1);
    services->CheckToolBarMenuItem(12, 1215, overlayMode != 0);
}

// Keeps inputs that share a pane on the same settings. With inputs in panes 0, 0 and 1, a change
// to the first reaches only the second; when singlePane is set it reaches both others. Bin origin,
// bin width and axis limits are fields of the input itself and are not copied.
void HistogramDisplay::SendSettingsToPane(HistogramInput& from) {
    for (int i = 0; i < inputCount; ++i) {
        HistogramInput& in = inputs[i];
        if (&in == &from || (!singlePane && in.paneNumber != from.paneNumber)) continue;
        // The legend's rectangle is the one setting that stays each input's own, so it is put back
        // after the copy.
        const Rect legend = in.settings.legendRect;
        in.settings = from.settings;
        in.settings.legendRect = legend;
    }
}

// Runs the command on the active input, then passes its settings on to the pane and refreshes the
// buttons. Cases that clear repaint skip the sharing and the full redraw at the end.
HistogramDisplay::HRESULT HistogramDisplay::ToolBarCommand(int32_t key, int32_t) {
    if (!activeInput) return 0;
    LockDC();
    HistogramInput& in = *activeInput;
    HistogramSettings& g = in.settings;
    bool repaint = true;
    switch (key) {
        case 1: AutoScale(in); break;
        case 2:
            zoomBoxMode = !zoomBoxMode;
            // Zoom box and note mode exclude each other, here and in case 5, so at most one of
            // them is left on by either button.
            if (zoomBoxMode) noteMode = false;
            repaint = false;
            break;
        case 3: Zoom(PaneMain(in), 75); break;
        case 4: Zoom(PaneMain(in), 125); break;
        case 5:
            noteMode = !noteMode;
            // Notes are made visible along with the mode, since a note added while they are hidden
            // would not be seen.
            if (noteMode) zoomBoxMode = false, g.notesShown = true;
            break;
        case 6: {
            if (in.toolActive) {
                ToolOff(in);
            } else {
                // The tool starts under the mouse if that is inside the plot, otherwise in the
                // plot's centre. A click on the button itself normally leaves the mouse over the
                // bar and so gives the centre.
                platform::Point p{kNotPlaced, kNotPlaced};
                if (hostWindow) p = hostWindow->ScreenToClient(platform::gui::GetCursorPos());
                const bool inside = p.x >= in.plotRect.left && p.x <= in.plotRect.right && p.y >= in.plotRect.top &&
                                    p.y <= in.plotRect.bottom;
                if (!inside) p = RectCenter(in.plotRect);
                ToolOn(in, p.x, p.y);
            }
            // ToolOn and ToolOff invalidate the pane themselves.
            repaint = false;
            break;
        }
        case 8:
            linkAxes = !linkAxes;
            if (linkAxes) {
                // On linking, the other active tools take over this tool's x value at once. Their
                // y values stay, and each gets its pixels from its own axes.
                for (int i = 0; i < inputCount; ++i)
                    if (&inputs[i] != &in && inputs[i].toolActive) {
                        inputs[i].toolPoints[0] = in.toolPoints[0];
                        PlaceToolPixels(inputs[i]);
                    }
                SendXRange(in, false);
            }
            repaint = false;
            break;
        case 9: CreateDataFromBins(); break;
        case 11: RemoveActiveData(); break;
        case 12: EditSettings(0); break;
        case 1200:
        case 1201:
        // Each flag is set from its own comparison, so exactly one of the three arrangements is
        // true afterwards.
        case 1202: g.stacked = key == 1200, g.sideBySide = key == 1201, g.overlapped = key == 1202; break;
        case 1204:
            in.binWidth *= 2;
            ApplyBinSettings(in);
            break;
        case 1205:
            in.binWidth *= 0.5;
            // Halving stops at the measurement's resolution and, for whole-number bins, at 1. With
            // a resolution of 0.5, a width of 0.8 becomes 0.4 and is raised to 0.5; with a
            // resolution of 0.1 and whole-number bins, 1.5 becomes 0.75 and is raised to 1.
            if (in.binWidth < in.xInfo.resolution) {
                in.binWidth = in.xInfo.resolution;
                Beep();
                ShowMessageById(ht::kTextBelowResolution, 1, nullptr, 0);
            } else if (g.wholeNumberBins && in.binWidth < 1) {
                in.binWidth = 1;
                Beep();
                ShowMessageById(ht::kTextWholeNumberBins, 1, nullptr, 0);
            }
            ApplyBinSettings(in);
            break;
        case 1207:
            useRunColours = !useRunColours;
            MakeActive(in);
            break;
        // Subtracting from 1 swaps 0 and 1. The values in braces follow the order of Layout's
        // fields, as in ReadDisplayFields.
        case 1214: ApplyLayout({paneArrangement, 1 - singlePane, overlayMode, keepAllRuns}); break;
        case 1215:
            ApplyLayout({paneArrangement, singlePane, overlayMode != 0 ? 0 : lastOverlayMode, keepAllRuns});
            break;
        case 1218: g.autoscaleOn = !g.autoscaleOn; break;
        default: break;
    }
    // The command may have removed the input (remove) or moved it (a new layout).
    if (activeInput) {
        SendSettingsToPane(*activeInput);
        UpdateButtonStates();
        if (repaint) {
            ShareAllPanes();
            InvalidateRect(displayRect);
        }
    }
    UnlockDC();
    return 0;
}

// Selected notes take precedence: if there are any in the active input, they are deleted without a
// question and the data stays. Only with none selected is the user asked about removing the data
// itself.
void HistogramDisplay::RemoveActiveData() {
    if (!activeInput) return;
    HistogramInput& in = *activeInput;
    bool selected = false;
    for (GraphNote* n = in.notes; n; n = n->next) selected |= IsNoteSelected(n);
    if (selected) {
        DeleteSelectedNotes(&in.notes);
        InvalidateRect(in.paneRect);
        return;
    }
    const int answer =
        AskById(ht::kTextRemoveQuestion, ht::kTextRemoveDetail, ht::kTextRemoveName, ht::kTextCancelButton, 0);
    // Must stay the last step, because the input that in refers to may be gone when the host
    // returns.
    if (answer == 1 && services && in.dataHandle) services->RemoveInputData(in.dataHandle);
}

// The arrows move the part of the measuring tool that lies on top, or pan the plot when no such
// part can move. Delete does the same as the remove button. Keys it does not handle change
// nothing, and the result is 0 either way.
HistogramDisplay::HRESULT HistogramDisplay::KeyDown(int32_t key, int32_t character, int32_t) {
    if (!activeInput) return 0;
    LockDC();
    HistogramInput& in = *activeInput;
    // The first layer is the part on top: 0 is the first point, 1 to 3 are parts that come with
    // the second, and 4 is an empty slot.
    const int top = in.toolLayers[0];
    const int width = RectWidth(in.plotRect), height = RectHeight(in.plotRect);
    bool handled = true;
    switch (key) {
        case 0:
            handled = character == u't';
            if (handled) in.spareToggle = !in.spareToggle;
            break;
        case kVkBack:
        case kVkDelete:
            // The key obeys the same switch as the button: if the remove button is turned off,
            // Delete removes nothing.
            if (buttons[PresenceOfKey(11)]) RemoveActiveData();
            break;
        case kVkLeft:
        case kVkRight: {
            const int step = key == kVkLeft ? -1 : 1;
            // One press moves the tool by one pixel. Mode 10 moves the first point and mode 13 the
            // second, each with its other coordinate passed in unchanged.
            if (in.toolActive && top == 0) {
                MoveToolPoint(in, 10, in.toolPx[0].x + step, in.toolPx[0].y);
            } else if (in.toolActive && top >= 1 && top <= 3 && in.secondPointSet) {
                MoveToolPoint(in, 13, in.toolPx[1].x + step, in.toolPx[1].y);
            } else {
                // Pans by a twentieth of the plot's width: 400 pixels give 20 to either side.
                Pan(in, step * width / 20, 0);
                handled = true;
                break;
            }
            // Moving the tool touches no settings and has already invalidated its pane, so the
            // shared ending is skipped. This path therefore has to release the DC itself.
            UnlockDC();
            return 0;
        }
        case kVkUp:
        case kVkDown: {
            const int step = key == kVkUp ? 1 : -1;
            if (in.toolActive && top == 0) {
                // The first point moves by 1 in the y value, not by a pixel, so here the pixels
                // are derived from the value. MoveToolPoint goes the other way round.
                in.toolPoints[1] += step;
                PlaceToolPixels(in);
                InvalidateRect(in.paneRect);
            } else if (in.toolActive && top >= 1 && top <= 3 && in.secondPointSet) {
                // The second point moves by the whole part of yScale in pixels, but by one at
                // least: 3.7 gives 3 and 0.2 gives 1, so that a press always has an effect. The
                // step is subtracted because pixel rows count downwards.
                MoveToolPoint(in, 13, in.toolPx[1].x, in.toolPx[1].y - step * std::max(1, int(in.yScale)));
            } else {
                Pan(in, 0, -step * height / 20);
                break;
            }
            UnlockDC();
            return 0;
        }
        case kVkHelp:
            if (services) services->ShowHelp(LoadText(ht::kTextHelpFile).c_str(), CurrentDialog());
            break;
        default: handled = false; break;
    }
    // Tested again because Delete may have removed the active input.
    if (handled && activeInput) {
        SendSettingsToPane(*activeInput);
        UpdateButtonStates();
        ShareAllPanes();
        InvalidateRect(displayRect);
    }
    UnlockDC();
    return 0;
}

// ---- The measuring tool ----

void HistogramDisplay::PlaceToolPixels(HistogramInput& in) {
    // Derives the pixels from the stored values, so it has to run again whenever a value or the
    // axes change. A second point that is not set is marked kNotPlaced.
    in.toolPx[0] = {XPixel(in, in.toolPoints[0]), YPixel(in, in.toolPoints[1])};
    in.toolPx[1] = in.secondPointSet ? platform::Point{XPixel(in, in.toolPoints[2]), YPixel(in, in.toolPoints[3])}
                                     : platform::Point{kNotPlaced, kNotPlaced};
}

// Starts with one point, dropping any second point from before. The pixel is turned into values
// first and the pixels are then placed from those, so both describe the same spot.
void HistogramDisplay::ToolOn(HistogramInput& in, int px, int py) {
    in.toolActive = true;
    in.secondPointSet = false;
    in.toolPoints[0] = XValue(in, px), in.toolPoints[1] = YValue(in, py);
    for (SavedBackground& b : in.backgrounds) ResetSavedBackground(b);
    // 4 marks every slot empty; then the first point alone goes on top.
    std::fill(std::begin(in.toolLayers), std::end(in.toolLayers), 4);
    in.toolLayers[0] = 0;
    PlaceToolPixels(in);
    InvalidateRect(in.paneRect);
}

// Clears flags, layers and pixels but leaves the values in toolPoints; ToolOn overwrites the first
// pair when the tool comes back.
void HistogramDisplay::ToolOff(HistogramInput& in) {
    InvalidateRect(in.paneRect);
    in.toolActive = in.secondPointSet = false;
    std::fill(std::begin(in.toolLayers), std::end(in.toolLayers), 4);
    in.toolPx[0] = in.toolPx[1] = {kNotPlaced, kNotPlaced};
}

// Sets the point and its parts but does not invalidate the pane; redrawing is up to the caller.
void HistogramDisplay::SetSecondPoint(HistogramInput& in, int px, int py) {
    in.secondPointSet = true;
    in.toolPoints[2] = XValue(in, px), in.toolPoints[3] = YValue(in, py);
    RebuildToolLayers(in);
    PlaceToolPixels(in);
}

void HistogramDisplay::RemoveSecondPoint(HistogramInput& in) {
    in.secondPointSet = false;
    RebuildToolLayers(in);
    PlaceToolPixels(in);
    InvalidateRect(in.paneRect);
}

// Puts the parts back in their basic order, with the first point on top, so any order made by
// BringPartToTop is lost. With a second point, kind 0 gives 0, 1, 2 and other kinds give 0, 3; the
// remaining slots hold 4.
void HistogramDisplay::RebuildToolLayers(HistogramInput& in) {
    std::fill(std::begin(in.toolLayers), std::end(in.toolLayers), 4);
    if (in.toolActive) in.toolLayers[0] = 0;
    if (in.secondPointSet) {
        if (in.toolKind == 0)
            in.toolLayers[1] = 1, in.toolLayers[2] = 2;
        else
            in.toolLayers[1] = 3;
    }
    PlaceToolPixels(in);
}

// Moves one part to the front and keeps the order of the others. From 0, 1, 2, 4 with part 2,
// remove closes the gap to 0, 1, 4, these shift one slot back, and 2 goes first: 2, 0, 1, 4.
void HistogramDisplay::BringPartToTop(HistogramInput& in, int part) {
    int* end = std::remove(std::begin(in.toolLayers), std::end(in.toolLayers), part);
    // Without this return, the shift below would write one element past the array.
    if (end == std::end(in.toolLayers)) return;  // not shown
    std::move_backward(std::begin(in.toolLayers), end, end + 1);
    in.toolLayers[0] = part;
}

// Modes 10, 11 and 12 move the first point in both directions, in x only and in y only; 13, 14 and
// 15 do the same for the second. Mode 14 becomes 11 after subtracting 3, so only the second
// point's x changes. Modes for the second point are ignored while it is not set.
void HistogramDisplay::MoveToolPoint(HistogramInput& in, int mode, int px, int py) {
    if (mode >= 13 && !in.secondPointSet) return;
    platform::Point& p = in.toolPx[mode >= 13 ? 1 : 0];
    const int m = mode >= 13 ? mode - 3 : mode;
    if (m == 10 || m == 11) p.x = px;
    if (m == 10 || m == 12) p.y = py;
    double* values = in.toolPoints + (mode >= 13 ? 2 : 0);
    // Both values are read back from the pixels, even when only one direction moved.
    values[0] = XValue(in, p.x), values[1] = YValue(in, p.y);
    // Only the first point is linked. The other tools receive its x as a value, not as a pixel,
    // because their panes may have a different scale or position.
    if (linkAxes && mode < 13)
        for (int i = 0; i < inputCount; ++i)
            if (&inputs[i] != &in && inputs[i].toolActive) {
                inputs[i].toolPoints[0] = values[0];
                PlaceToolPixels(inputs[i]);
                InvalidateRect(inputs[i].paneRect);
            }
    InvalidateRect(in.paneRect);
}
