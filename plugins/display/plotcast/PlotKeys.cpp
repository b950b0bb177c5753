// The XY graph's keys and the data commands behind them: moving data so that a reference point lies
// on the origin (in place for editable data, as a shifted copy otherwise), cropping to the selection
// box, deleting the selection or the input, and the help.
#include <cfloat>
#include <cmath>

#include "PlotcastTexts.h"
#include "Plotcast.h"
#include "platform/gui/messages.h"
#include "platform/gui/window.h"

namespace pt = plotcast_texts;
namespace gui = platform::gui;

namespace {
// Makes a two-value record, x first; the code below uses it both for samples and for the corners
// of value ranges.
SampleRecord Pair(double x, double y) {
    SampleRecord s{};
    s.valueCount = 2;
    s.values[0] = x, s.values[1] = y;
    return s;
}
}  // namespace

// Handles the character first and the virtual key second. A character command can remove or
// replace the active input, so the second half looks it up again, and each return after LockDC has
// its own UnlockDC.
Plotcast::HRESULT Plotcast::KeyDown(int32_t virtualKey, int32_t character, int32_t) {
    if (!activeInput) return 0;
    LockDC();
    PlotInput& in = *activeInput;
    switch (character) {
        case u'E':
        case u'e':
            settings.titlesAtAxisEnds = !settings.titlesAtAxisEnds;
            InvalidateInHost(displayArea, false);
            break;
        case u'I':
        case u'i':
            // GetKeyState is negative while the key is held down, so this runs only with the right
            // shift key pressed.
            if (gui::GetKeyState(gui::VK_RSHIFT) < 0) {
                const int steps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
                for (const auto& s : steps)
                    for (int n = 0; n < 300; ++n) {
                        // The four directions make a closed square of 300 one-pixel steps a side,
                        // so the pans cancel out. Update has every step painted at once instead of
                        // being merged with the next.
                        Pan(s[0], s[1], in);
                        InvalidateInHost(displayArea, false);
                        if (hostWindow) hostWindow->Update();
                    }
            }
            break;
        // Letter case picks the axes here: K shifts the selection in x and y, k in x alone.
        case u'K': ShiftSelectionToOrigin(in, true, true); break;
        case u'k': ShiftSelectionToOrigin(in, true, false); break;
        // The opposite way round from K: the capital shifts x alone and the small letter both
        // axes.
        case u'Z': ShiftToOrigin(in, true, false); break;
        case u'z': ShiftToOrigin(in, true, true); break;
        case u'O':
        case u'o': {
            PlotInput* target = &in;
            // In layout mode 1 an input on a further axis passes the option to the first input of
            // the graph's axis 0. If that axis has no member, the input itself is used.
            if (settings.layoutMode == 1 && in.axisIndex > 0) {
                const int first = layout.members[in.graph][0][0];
                if (first >= 0) target = &inputs[first];
            }
            target->options.rangeIncludesOrigin = !target->options.rangeIncludesOrigin;
            ShareOptions(*target);
            AutoScale(*target);
            break;
        }
        case u'P':
        case u'p':
            SetArrangement(settings.panelArrangement, settings.layoutMode, settings.addAlongside, settings.axisSharing,
                           !settings.axesAtEdges);
            break;
        default: break;
    }
    if (virtualKey == 0) {
        // A character (or nothing) came: the options are shared, and only "nothing" repaints.
        if (activeInput) ShareOptions(*activeInput);
        if (character == 0) InvalidateInHost(displayArea, false);
        UnlockDC();
        return 0;
    }
    if (!activeInput) {
        UnlockDC();
        return 0;
    }
    PlotInput& a = *activeInput;
    bool overlayMoved = false;
    switch (uint32_t(virtualKey)) {
        case gui::VK_BACK:
        case gui::VK_DELETE:
            // The key obeys the toolbar: while entry 13 is not set, nothing is deleted.
            if (toolButtons[13]) DeleteSelectionOrInput();
            break;
        case gui::VK_LEFT:
        case gui::VK_UP:
        case gui::VK_RIGHT:
        case gui::VK_DOWN: {
            // Left and down step backwards through the samples, right and up forwards. The pixel
            // offsets below differ, since screen y grows downwards and up is therefore -1.
            const bool back = virtualKey == int32_t(gui::VK_LEFT) || virtualKey == int32_t(gui::VK_DOWN);
            const int step = back ? -1 : 1;
            const int dx = virtualKey == int32_t(gui::VK_LEFT) ? -1 : virtualKey == int32_t(gui::VK_RIGHT) ? 1 : 0;
            const int dy = virtualKey == int32_t(gui::VK_UP) ? -1 : virtualKey == int32_t(gui::VK_DOWN) ? 1 : 0;
            const int top = a.overlayStack[0];
            // The arrows act on the topmost overlay: 0 is the first point, 1 to 3 the second, 4
            // the tangent. With anything else on top they pan the graph.
            if (top == 0 || (top >= 1 && top <= 3)) {
                AnalysisPoint& p = top == 0 ? a.point1 : a.point2;
                // A snapped point goes from sample to sample. A free one moves one pixel and is
                // converted back to values, so its step in data units depends on the zoom.
                if (p.snapped) {
                    top == 0 ? StepPoint1(a, step) : StepPoint2(a, step);
                } else if (top == 0) {
                    SetPoint1(a, PixelToX(p.px + dx, a), PixelToY(p.py + dy, a));
                } else {
                    SetPoint2(a, PixelToX(p.px + dx, a), PixelToY(p.py + dy, a));
                }
                overlayMoved = true;
            } else if (top == 4) {
                StepTangent(a, step);
                overlayMoved = true;
            } else {
                const int w = a.plotArea.right - a.plotArea.left, h = a.plotArea.bottom - a.plotArea.top;
                // Pans by a twentieth of the plot: an area of 400 by 205 moves 20 pixels sideways
                // or 10 up or down. The division is whole, so below 20 pixels there is no
                // movement.
                Pan(dx * (w / 20), dy * (h / 20), a);
            }
            break;
        }
        case gui::VK_HELP: ShowGraphHelp(); break;
        case gui::VK_F1 + 4:  // F5
            // Applies to inputs on a further axis only, and works on the primary of that axis,
            // whose range the axis shows.
            if (a.axisIndex > 0) {
                if (PlotInput* p = Primary(a)) {
                    FitNotesAboutZero(*p);
                    RecomputeAxes(*p);
                }
            }
            break;
        default: break;
    }
    // Deleting may have changed the active input, so it is tested once more before its options are
    // shared.
    if (activeInput) {
        if (settings.linkGraphs) FollowExamine(*activeInput, true, false);
        ShareOptions(*activeInput);
    }
    // Moving a point or the tangent does not ask for a full repaint; other keys that get this far
    // do.
    if (!overlayMoved) InvalidateInHost(displayArea, false);
    UnlockDC();
    return 0;
}

// ---------------------------------------------------------------- shifting to the origin

bool Plotcast::ReferencePoint(PlotInput& in, double& x, double& y) {
    // Chooses the point that goes to the origin: the selection first, then the examined point,
    // then the tangent, and failing those the first sample. False means there is no such point and
    // the callers change nothing.
    if (!services || !in.handle) return false;
    SampleRecord s{};
    if (in.selection.exists) {
        DataStatistics st{};
        int32_t index = 0;
        // Looks up the sample that has the smallest x, so the reference is a real sample and not a
        // corner of the box. If the smallest x is 2 and its sample is (2, 9), the reference is (2,
        // 9).
        if (services->GetStatistics(in.handle, 0, 1, &st) == 0 && st.count > 0 &&
            services->FindSampleByValue(in.handle, 0, st.minimum, &s, &index, 0) == 0) {
            x = s.values[0], y = s.values[1];
            return true;
        }
        // A selection without a usable sample ends the search; falling back to another point would
        // shift by something the user did not select.
        return false;
    }
    if (in.examineActive) {
        x = in.point1.x, y = in.point1.y;
        return true;
    }
    if (in.tangentActive) {
        x = in.tangent.x, y = in.tangent.y;
        return true;
    }
    if (services->GetSample(in.handle, 0, &s, nullptr) != 0) return false;
    x = s.values[0], y = s.values[1];
    return true;
}

void Plotcast::OffsetSamples(PlotInput& in, double dx, double dy) {
    if (!services || !in.handle) return;
    int32_t count = 0;
    services->GetSampleCount(in.handle, &count);
    // Each write tells the graph that the data changed; the layout follows once, at the end.
    const int id = in.index;
    // Kept apart from the record, because calls to the host can change the inputs; both are
    // compared again before the final notice.
    DataHandle* handle = in.handle;
    ++deferChanges;
    changesDeferred = 0;
    for (int32_t i = 0; i < count; ++i) {
        SampleRecord s{};
        // A sample that cannot be read is passed over and keeps its old values.
        if (services->GetSample(handle, i, &s, nullptr) != 0) continue;
        s.values[0] -= dx, s.values[1] -= dy;
        services->SetSample(handle, i, &s);
    }
    // Lowered before DataHasChanged is called, or that call would only be deferred again. The
    // notice is dropped if the slot no longer holds the same data.
    --deferChanges;
    if (changesDeferred && IsValidInputId(id) && inputs[id].handle == handle) DataHasChanged(id, changesDeferred);
    changesDeferred = 0;
}

void Plotcast::MoveOverlays(PlotInput& in, double dx, double dy) {
    LockDC();
    // Erasing comes first, while the stored positions still match what is on screen; after the
    // change the old lines could not be found.
    EraseOverlays(in);
    in.point1.x -= dx, in.point1.y -= dy;
    in.point2.x -= dx, in.point2.y -= dy;
    in.tangent.x -= dx, in.tangent.y -= dy;
    // Pixels are worked out again from the shifted values, so the caller must have brought the
    // axis scaling up to date before.
    in.point1.px = XToPixel(in.point1.x, in), in.point1.py = YToPixel(in.point1.y, in);
    in.point2.px = XToPixel(in.point2.x, in), in.point2.py = YToPixel(in.point2.y, in);
    // A tangent that was not placed keeps its mark instead of receiving a position on screen.
    if (in.tangent.px != kNotPlaced)
        in.tangent.px = XToPixel(in.tangent.x, in), in.tangent.py = YToPixel(in.tangent.y, in);
    DrawOverlays(in);
    UnlockDC();
}

void Plotcast::ShiftToOrigin(PlotInput& in, bool x, bool y) {
    double rx = 0, ry = 0;
    if (!ReferencePoint(in, rx, ry)) return;
    // An axis that is not to be shifted gets an offset of 0, which lets the code below treat both
    // axes alike.
    const double dx = x ? rx : 0, dy = y ? ry : 0;
    SelectionBox& box = in.selection;
    if (box.exists) box.xLow -= dx, box.xHigh -= dx, box.yLow -= dy, box.yHigh -= dy;
    if (IsEditable(in)) {
        OffsetSamples(in, dx, dy);
        MoveOverlays(in, dx, dy);
        if (box.exists) {
            SampleRecord lo = Pair(box.xLow, box.yLow), hi = Pair(box.xHigh, box.yHigh);
            services->SelectByValue(in.handle, &lo, &hi, 3);
        }
    } else {
        // The handle is saved because creating the copy can rearrange the inputs behind this
        // reference. Removal comes last, since the copy is read from this data.
        DataHandle* shifted = in.handle;
        CopyShifted(in, dx, dy, false);
        services->RemoveInputData(shifted);
    }
}

void Plotcast::ShiftSelectionToOrigin(PlotInput& in, bool x, bool y) {
    if (!in.selection.exists || !services) return;
    double rx = 0, ry = 0;
    // Has to be read before the samples outside are deleted, as that step replaces the selection
    // the reference is taken from.
    if (!ReferencePoint(in, rx, ry)) return;
    const double dx = x ? rx : 0, dy = y ? ry : 0;
    SelectionBox& box = in.selection;
    if (IsEditable(in)) {
        // The nearest numbers just outside the box bound what is deleted, so samples exactly on an
        // edge stay. For a box from 2 to 5 in x, a sample at 2 is kept and anything smaller goes.
        const double lowX = std::nextafter(box.xLow, -DBL_MAX), highX = std::nextafter(box.xHigh, DBL_MAX);
        const double lowY = std::nextafter(box.yLow, -DBL_MAX), highY = std::nextafter(box.yHigh, DBL_MAX);
        // Four areas to the left, right, below and above cover everything outside the box. They
        // overlap at the corners, which does no harm because samples deleted by one are gone for
        // the next.
        const SampleRecord outside[4][2] = {{Pair(-DBL_MAX, -DBL_MAX), Pair(lowX, DBL_MAX)},
                                            {Pair(highX, -DBL_MAX), Pair(DBL_MAX, DBL_MAX)},
                                            {Pair(-DBL_MAX, -DBL_MAX), Pair(DBL_MAX, lowY)},
                                            {Pair(-DBL_MAX, highY), Pair(DBL_MAX, DBL_MAX)}};
        DataHandle* handle = in.handle;
        const int id = in.index;
        // The deletions are gathered into one notice after the loop, so the graph is not laid out
        // again for each of the four areas.
        ++deferChanges;
        for (const auto& part : outside) {
            SampleRecord lo = part[0], hi = part[1];
            services->SelectByValue(handle, &lo, &hi, 3);
            services->DeleteSamples(handle, -1, -1);
        }
        --deferChanges;
        if (changesDeferred && IsValidInputId(id) && inputs[id].handle == handle) DataHasChanged(id, changesDeferred);
        changesDeferred = 0;
        box.xLow -= dx, box.xHigh -= dx, box.yLow -= dy, box.yHigh -= dy;
        OffsetSamples(in, dx, dy);
        MoveOverlays(in, dx, dy);
        SampleRecord lo = Pair(box.xLow, box.yLow), hi = Pair(box.xHigh, box.yHigh);
        services->SelectByValue(handle, &lo, &hi, 3);
    } else {
        // The box keeps its unshifted values on this path, as CopyShifted compares them with the
        // source samples and subtracts the offsets itself.
        DataHandle* copied = in.handle;
        CopyShifted(in, dx, dy, true);
        services->RemoveInputData(copied);
    }
}

// Builds new data from the samples of an input, moved by the offsets and cut to the box on
// request, and carries the analysis points over. The source is left as it is; the callers remove
// it.
void Plotcast::CopyShifted(PlotInput& in, double dx, double dy, bool cropToBox) {
    if (!services || !in.handle) return;
    // Everything needed from the input is copied before the data source is created, because the
    // host adds an input during that call and the record behind the reference may change.
    const uint8_t examine = in.examineActive, second = in.secondPointActive, tangent = in.tangentActive;
    const AnalysisPoint p1 = in.point1, p2 = in.point2;
    const TangentPoint tp = in.tangent;
    const SelectionBox box = in.selection;
    DataHandle* source = in.handle;
    captureHandle = 1;
    // Cleared first, so that a handle found afterwards can only have come from the creation below.
    capturedHandle = nullptr;
    ChannelSensorInfo description = in.source;
    description.dimensionCount = -102;
    ChannelMeasurementInfo measurements[2] = {in.xAxis.measurement, in.yAxis.measurement};
    if (services->CreateDataSource(&description, measurements) == 0) {
        int32_t count = 0;
        services->GetSampleCount(source, &count);
        for (int32_t i = 0; i < count; ++i) {
            SampleRecord s{};
            if (services->GetSample(source, i, &s, nullptr) != 0) continue;
            // Compared before the shift and with the edges included, which matches the cropping
            // done in place for editable data.
            if (cropToBox && (s.values[0] < box.xLow || s.values[0] > box.xHigh || s.values[1] < box.yLow ||
                              s.values[1] > box.yHigh))
                continue;
            // With offsets of 2 and 3 the sample (5, 8) is written as (3, 5).
            SampleRecord out = Pair(s.values[0] - dx, s.values[1] - dy);
            services->AddGeneratedSample(&out);
        }
        // Found by handle, as the new input's slot is not known here. It stays null if no input
        // holds the captured handle, and the overlays are then not carried over.
        PlotInput* added = nullptr;
        for (int i = 0; i < inputCount; ++i)
            if (capturedHandle && inputs[i].handle == capturedHandle) added = &inputs[i];
        if (box.exists && capturedHandle) {
            SampleRecord lo = Pair(box.xLow - dx, box.yLow - dy), hi = Pair(box.xHigh - dx, box.yHigh - dy);
            services->SelectByValue(capturedHandle, &lo, &hi, 3);
        }
        if (added) {
            int32_t n = 0;
            // The input was attached while its data was still empty, so the count is fetched again
            // now that the samples are in.
            if (services->GetSampleCount(added->handle, &n) == 0) added->sampleCount = n;
            added->examineActive = examine, added->secondPointActive = second, added->tangentActive = tangent;
            added->point1 = p1, added->point2 = p2, added->tangent = tp;
            // The stack is rebuilt from the flags just copied, before MoveOverlays draws them at
            // their shifted places.
            RebuildOverlayStack(*added);
            MoveOverlays(*added, dx, dy);
        }
    }
    captureHandle = 0;
}

// ---------------------------------------------------------------- deleting

void Plotcast::DeleteSelectionOrInput() {
    // Works from the smallest thing to the largest: selected notes, then selected samples, then
    // the whole input. One call deletes at most one of these.
    if (DeleteSelectedNotes() || !activeInput || !services) return;
    PlotInput& in = *activeInput;
    if (in.selection.exists) {
        if (!IsEditable(in)) {
            DataHandle* before = in.handle;
            services->CreateEditableData(in.handle);
            // Reads the source description again, since the data behind the handle has just been
            // converted and the tests below need its new state.
            AttachInput(in);
            if (in.handle && (in.handle != before || IsEditable(in))) {
                SampleRecord lo = Pair(in.selection.xLow, in.selection.yLow);
                SampleRecord hi = Pair(in.selection.xHigh, in.selection.yHigh);
                // The selection is made again by value, because the converted data need not have
                // kept the one made before.
                services->SelectByValue(in.handle, &lo, &hi, 3);
            }
        }
        // If the conversion did not give editable data, nothing is deleted and the question about
        // the whole input is not asked either.
        if (IsEditable(in)) services->DeleteSamples(in.handle, -1, -1);
        return;
    }
    // Removing a whole input is confirmed first; any answer other than 1 leaves it in place.
    if (AskById(pt::kTextRemoveQuestion, pt::kTextRemoveDetail, pt::kTextRemoveButton, pt::kTextCancelButton) == 1)
        services->RemoveInputData(in.handle);
}

void Plotcast::ShowGraphHelp() {
    if (services) services->ShowHelp(LoadText(pt::kTextHelpFile).c_str(), CurrentDialog());
}
