// The XY graph's buttons in the host's display tool bar, their states and drop-down menus, and the
// commands the host passes back.
#include <cstring>

#include "PlotcastTexts.h"
#include "Plotcast.h"
#include "base/LanguageResources.h"

namespace pt = plotcast_texts;

// Fills the bar from one table, then hangs drop-down menus on keys 11 and 13 where those buttons
// are present. Button keys and menu ids are the values ToolBarCommand switches on, so a number
// changed here must change there and in UpdateButtonStates too.
int Plotcast::AddToolBarButtons() {
    if (!services) return 0;
    // The index into toolButtons is not the button's key: on[5] belongs to key 14 and on[14] to
    // key 13. The guards below test the index, while the menu calls pass the key.
    const uint8_t* on = toolButtons;
    // In the order of the bar; the host's own buttons (types 3 and 4) have no key. Only the statistics
    // button shows its drop-down arrow.
    const ToolBarButton bar[] = {
        {on[0], 1, 0, pt::kTextAutoscaleName, pt::kTextAutoscaleTip, 258},
        {on[2], 3, 0, pt::kTextZoomInName, pt::kTextZoomInTip, 30010},
        {on[3], 4, 0, pt::kTextZoomOutName, pt::kTextZoomOutTip, 30011},
        {on[1], 2, 2, pt::kTextBoxToolName, pt::kTextBoxToolTip, 30012, 0, boxTool},
        {on[8], 8, 2, pt::kTextLinkGraphsName, pt::kTextLinkGraphsTip, 30007},
        {on[6], 6, 2, pt::kTextExamineName, pt::kTextExamineTip, 30000},
        {on[7], 7, 2, pt::kTextTangentName, pt::kTextTangentTip, 30009},
        {on[9], 0, 4, 0, 0, 0},
        {on[10], 10, 0, pt::kTextCalculationName, pt::kTextCalculationTip, 30003},
        {on[4], 5, 2, pt::kTextNoteToolName, pt::kTextNoteToolTip, 30001, 0, noteTool},
        {on[5], 14, 2, pt::kTextSketchToolName, pt::kTextSketchToolTip, 259, 0, sketchTool},
        {on[11], 11, 1, pt::kTextStatisticsName, pt::kTextStatisticsTip, 30008, 1},
        {on[12], 0, 3, 0, 0, 0},
        {on[13], 12, 0, pt::kTextDeleteName, pt::kTextDeleteTip, 30006},
        {on[14], 13, 1, pt::kTextGraphOptionsName, pt::kTextGraphOptionsTip, 257},
    };
    // A refused button is reported and the others still go in.
    AddButtons(bar, [this] {
        ShowMessage(WString(u"DISPLAY_SUBCLASS::AddToolBarButtons  Add button failed!"), 5, nullptr, 0);
    });
    // The first ticks come from input 0, whichever input is active; UpdateButtonStates later
    // replaces them with those of the input it is given.
    const PlotInput& first = inputs[0];
    if (toolButtons[11]) {
        const unsigned names[5] = {pt::kTextMenuMinimum, pt::kTextMenuMaximum, pt::kTextMenuMean,
                                   pt::kTextMenuDeviation, pt::kTextMenuCount};
        // Entry 1000 + i stands for drawFlags[i], and ToolBarCommand subtracts 1000 to get back:
        // 1003 is drawFlags[3], the deviation. The names must keep the order of the flags.
        for (int i = 0; i < 5; ++i) services->AddToolBarMenuItem(11, MenuEntry(1000 + i, names[i], first.drawFlags[i]));
        services->AddToolBarMenuItem(11, MenuEntry(1006, pt::kTextMenuAllStatistics, false));
        services->AddToolBarMenuItem(11, MenuEntry(1007, pt::kTextMenuNoStatistics, false));
        services->AddToolBarMenuItem(11, MenuEntry(1008, pt::kTextMenuApplyToAll, false));
        services->AddToolBarMenuItem(11, MenuEntry(-1, pt::kTextMenuApplyToAll, false));
        services->AddToolBarMenuItem(11, MenuEntry(1005, pt::kTextMenuArea, first.areaFill));
    }
    if (toolButtons[14]) {
        const LineSettings& l = first.lineSettings;
        services->AddToolBarMenuItem(13, MenuEntry(1218, pt::kTextMenuAutoscale, first.options.autoscale));
        services->AddToolBarMenuItem(13, MenuEntry(-1, pt::kTextMenuAutoscale, false));
        services->AddToolBarMenuItem(13, MenuEntry(1200, pt::kTextMenuRunLabels, l.valueLabelsShown));
        services->AddToolBarMenuItem(13, MenuEntry(1201, pt::kTextMenuMarkers, l.markersShown));
        services->AddToolBarMenuItem(13, MenuEntry(1202, pt::kTextMenuLines, l.linesShown));
        services->AddToolBarMenuItem(13, MenuEntry(1206, pt::kTextMenuLineWidth1, false));
        services->AddToolBarMenuItem(13, MenuEntry(1207, pt::kTextMenuLineWidth2, false));
        services->AddToolBarMenuItem(13, MenuEntry(1208, pt::kTextMenuLineWidth3, false));
        services->AddToolBarMenuItem(13, MenuEntry(1204, pt::kTextMenuColourByRun, settings.colourByRun));
        services->AddToolBarMenuItem(13, MenuEntry(1205, pt::kTextMenuGrid, first.options.grid));
        services->AddToolBarMenuItem(13, MenuEntry(1210, pt::kTextMenuAxesThroughOrigin, settings.axesAtEdges == 0));
        services->AddToolBarMenuItem(13, MenuEntry(-1, pt::kTextMenuAxesThroughOrigin, false));
        services->AddToolBarMenuItem(13, MenuEntry(1213, pt::kTextMenuLayoutMode1, settings.layoutMode == 1));
        services->AddToolBarMenuItem(13, MenuEntry(1214, pt::kTextMenuLayoutMode2, settings.layoutMode == 2));
        services->AddToolBarMenuItem(13, MenuEntry(-1, pt::kTextMenuLayoutMode2, false));
        services->AddToolBarMenuItem(13, MenuEntry(1215, pt::kTextMenuAxisSharing, settings.axisSharing != 0));
    }
    return 0;
}

// Sends the state of one input and of the shared settings to the host, skipping buttons whose
// toolButtons flag is 0. ToolBarCommand calls it after the command has run, so side effects show
// as well, such as one tool switching off another.
void Plotcast::UpdateButtonStates(PlotInput& in) {
    if (!services) return;
    // Pairs of button key and pressed state. Keys 1, 3, 4, 12 and 13 stand for no lasting mode and
    // are put back to 0 each time.
    const int states[][2] = {{1, 0},
                             {2, boxTool},
                             {5, noteTool},
                             {14, sketchTool},
                             {3, 0},
                             {4, 0},
                             {6, in.examineActive},
                             {7, in.tangentActive},
                             {8, settings.linkGraphs},
                             {11, in.options.flag16},
                             {12, 0},
                             {13, 0}};
    // Turns a button key into its index in toolButtons: key 14 gives 5, key 12 gives 13. Keys 0
    // and 9 give -1, which would read before the array, so they must not be listed in states.
    const int presenceOfKey[15] = {-1, 0, 1, 2, 3, 4, 6, 7, 8, -1, 10, 11, 13, 14, 5};
    for (const auto& s : states)
        if (toolButtons[presenceOfKey[s[0]]]) services->SetToolBarButtonState(s[0], s[1]);
    if (toolButtons[11]) {
        for (int i = 0; i < 5; ++i) services->CheckToolBarMenuItem(11, 1000 + i, in.drawFlags[i]);
        services->CheckToolBarMenuItem(11, 1005, in.areaFill);
        services->CheckToolBarMenuItem(11, 1008, toolFlag);
    }
    if (toolButtons[14]) {
        const LineSettings& l = in.lineSettings;
        services->CheckToolBarMenuItem(13, 1218, in.options.autoscale);
        services->CheckToolBarMenuItem(13, 1200, l.valueLabelsShown);
        services->CheckToolBarMenuItem(13, 1201, l.markersShown);
        services->CheckToolBarMenuItem(13, 1202, l.linesShown);
        services->CheckToolBarMenuItem(13, 1203, l.flag1);
        services->CheckToolBarMenuItem(13, 1204, settings.colourByRun);
        services->CheckToolBarMenuItem(13, 1205, in.options.grid);
        for (int id = 1206; id <= 1208; ++id) services->CheckToolBarMenuItem(13, id, 0);
        // Width 2 ticks 1207, 3 or more ticks 1208 and anything else, 0 included, ticks 1206. The
        // loop above has cleared all three, as the widths exclude one another.
        services->CheckToolBarMenuItem(13, l.lineWidth == 2 ? 1207 : l.lineWidth >= 3 ? 1208 : 1206, 1);
        services->CheckToolBarMenuItem(13, 1213, 0);
        services->CheckToolBarMenuItem(13, 1214, 0);
        if (settings.layoutMode == 1 || settings.layoutMode == 2)
            services->CheckToolBarMenuItem(13, settings.layoutMode == 1 ? 1213 : 1214, 1);
        services->CheckToolBarMenuItem(13, 1210, settings.axesAtEdges == 0);
        services->CheckToolBarMenuItem(13, 1215, settings.axisSharing != 0);
    }
}

// Carries a changed statistics choice through. With toolFlag set, flag16 and drawFlags are copied
// to every input, while areaFill stays with its own; then this input's legend follows flag16.
// Callers must finish changing these flags first, since the copies are taken here.
void Plotcast::ApplyStatisticsChoice(PlotInput& in) {
    if (toolFlag)
        for (int i = 0; i < inputCount; ++i) {
            inputs[i].options.flag16 = in.options.flag16;
            std::memcpy(inputs[i].drawFlags, in.drawFlags, sizeof in.drawFlags);
        }
    PlotOptions& o = in.options;
    if (o.flag16) {
        if (o.legendX < 0 || o.legendY < 0) o.legendX = 0.9, o.legendY = 0.1;
        // flag18 records that the legend was shown on behalf of the statistics. From a hidden
        // legend, flag16 going on sets legendShown and flag18 to 1, and going off clears both. A
        // legend that was already shown with flag18 at 0 stays.
        if (!o.legendShown) o.legendShown = 1, o.flag18 = 1;
    } else if (o.flag18) {
        o.legendShown = 0, o.flag18 = 0, o.yTitleNames = 1;
    }
}

// Runs one button or menu command on the active input; without one it returns before taking the
// lock. The cases leave by break, not return, because the shared end passes on the options,
// refreshes the bar and releases the drawing context.
Plotcast::HRESULT Plotcast::ToolBarCommand(int32_t key, int32_t) {
    if (!activeInput) return 0;
    LockDC();
    PlotInput& in = *activeInput;
    PlotOptions& o = in.options;
    LineSettings& l = in.lineSettings;
    // In layout mode 1 zooming acts on the first input of the first axis in the active input's
    // graph. A negative index there, or any other mode, leaves the active input as the target.
    auto zoomTarget = [&]() -> PlotInput& {
        if (settings.layoutMode == 1) {
            const int first = layout.members[in.graph][0][0];
            if (first >= 0) return inputs[first];
        }
        return in;
    };
    switch (key) {
        case 1:
            AutoScale(in);
            o.autoscale = 1;
            break;
        case 2:
            boxTool = !boxTool;
            // Switching one of the three tools on clears the other two, so two are never on
            // together after a command; keys 5 and 14 keep the same rule.
            if (boxTool) noteTool = sketchTool = 0;
            break;
        case 3: Zoom(zoomTarget(), 75); break;
        case 4: Zoom(zoomTarget(), 125); break;
        case 5:
            noteTool = !noteTool;
            if (noteTool) boxTool = sketchTool = 0, o.notesShown = 1;
            break;
        case 6:
            if (in.examineActive)
                EndExamine(in);
            else
                StartExamine(in);
            break;
        case 7:
            if (in.tangentActive)
                EndTangent(in);
            else
                StartTangent(in);
            break;
        case 8:
            settings.linkGraphs = !settings.linkGraphs;
            if (settings.axesAtEdges) {
                platform::Rect area = displayArea;
                SetRect(&area);
            }
            if (settings.linkGraphs) {
                FollowExamine(in, true, false);
                LinkGraphRanges(in, true, false);
            }
            break;
        case 9:
            if (services) services->ShowCurveFit(in.handle);
            break;
        case 10:
            if (services) services->ShowCalculation(in.handle);
            break;
        case 11:
            // With the legend hidden the button switches the statistics on instead of toggling
            // them: flag16 at 1 with legendShown at 0 stays 1, and ApplyStatisticsChoice brings
            // the legend back.
            o.flag16 = o.legendShown ? !o.flag16 : 1;
            ApplyStatisticsChoice(in);
            break;
        case 12: DeleteSelectionOrInput(); break;
        case 13: EditSettings(0); break;
        case 14:
            sketchTool = !sketchTool;
            if (sketchTool) boxTool = noteTool = 0;
            break;
        case 1000:
        case 1001:
        case 1002:
        case 1003:
        case 1004:
            in.drawFlags[key - 1000] = !in.drawFlags[key - 1000];
            // Switching a statistic on also sets flag16, but switching the last one off leaves
            // flag16 alone; clearing it is left to entry 1007 and the button itself.
            if (in.drawFlags[key - 1000]) o.flag16 = 1;
            ApplyStatisticsChoice(in);
            break;
        case 1005:
            in.areaFill = !in.areaFill;
            if (in.areaFill) o.flag16 = 1;
            ApplyStatisticsChoice(in);
            break;
        case 1006:
            std::memset(in.drawFlags, 1, sizeof in.drawFlags);
            o.flag16 = 1;
            ApplyStatisticsChoice(in);
            break;
        case 1007:
            std::memset(in.drawFlags, 0, sizeof in.drawFlags);
            // The area fill is not one of drawFlags, so while it is on flag16 must stay set.
            if (!in.areaFill) o.flag16 = 0;
            ApplyStatisticsChoice(in);
            break;
        case 1008:
            toolFlag = !toolFlag;
            if (toolFlag) ApplyStatisticsChoice(in);
            break;
        case 1200: l.valueLabelsShown = !l.valueLabelsShown; break;
        case 1201:
            l.markersShown = !l.markersShown;
            // Markers and lines are not both left off: with the lines already hidden, hiding the
            // markers brings the lines back, and 1202 does the reverse.
            if (!l.markersShown) l.linesShown = 1;
            break;
        case 1202:
            l.linesShown = !l.linesShown;
            if (!l.linesShown) l.markersShown = 1;
            break;
        case 1203: l.flag1 = !l.flag1; break;
        case 1204:
            settings.colourByRun = !settings.colourByRun;
            SelectActiveInput(in);
            break;
        case 1205: o.grid = !o.grid; break;
        case 1206:
        case 1207:
        case 1208: l.lineWidth = key - 1205; break;
        case 1210:
            SetArrangement(settings.panelArrangement, settings.layoutMode, settings.addAlongside, settings.axisSharing,
                           !settings.axesAtEdges);
            break;
        case 1213:
        case 1214: {
            const int mode = key == 1213 ? 1 : 2;
            // Choosing the mode already in use returns to 0: in mode 1, entry 1213 gives 0 and
            // entry 1214 gives 2.
            SetArrangement(settings.panelArrangement, settings.layoutMode == mode ? 0 : mode, settings.addAlongside,
                           settings.axisSharing, settings.axesAtEdges);
            break;
        }
        case 1215:
            // Switching sharing back on restores the last non-zero value, which starts at 2.
            SetArrangement(settings.panelArrangement, settings.layoutMode, settings.addAlongside,
                           settings.axisSharing != 0 ? 0 : lastAxisSharing, settings.axesAtEdges);
            break;
        case 1218: o.autoscale = !o.autoscale; break;
        default: break;
    }
    // activeInput is read afresh instead of reusing in, in case the command has changed or cleared
    // it.
    if (activeInput) {
        ShareOptions(*activeInput);
        UpdateButtonStates(*activeInput);
    }
    // Key 2 alters tool flags only, and keys 3, 4, 6 and 7 also go without the full repaint; every
    // other key, even an unknown one, invalidates the whole display area.
    if (key != 2 && key != 3 && key != 4 && key != 6 && key != 7) InvalidateInHost(displayArea, false);
    UnlockDC();
    return 0;
}
