// The Table display's columns: construction, reset and preparation, what a column learns from its
// input, adding (and merging), removing and renumbering inputs, live and re-sent samples, changes of
// data and selection, the area and the run state.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "TableDisplay.h"
#include "TableTexts.h"
#include "base/TaggedFile.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/clock.h"
#include "platform/gui/window.h"

namespace tt = table_texts;
using platform::Rect;

namespace {
// Keeps the table's inputs as columns packed at the front of a fixed array, where a column's index
// is also the input id the host uses. Adding an input prepares the next free column and then fills
// it from the services; removing one closes the gap and renumbers the rest. Live samples, data
// changes and selections arrive by id, update that column's row counts and visible range, and then
// repaint a row or the whole column. The run state decides whether samples are counted as live or
// looked up in the data set. Painting and layout work is bracketed by LockDC and UnlockDC.
constexpr Rect kUnplacedRect{kNotPlaced, kNotPlaced, kNotPlaced, kNotPlaced};

// The row grid's pens, shared by every table of the module (the frame and the greys are the
// framework's colours).
struct SharedTablePens {
    int users = 0;
    ColorEntry grid;
};
SharedTablePens& TablePens() {
    static SharedTablePens pens;
    return pens;
}
}  // namespace

TableDisplay::TableDisplay() {
    // The pens are counted by table: the first one constructed creates them and later ones share
    // them.
    SharedTablePens& shared = TablePens();
    if (shared.users++ == 0) {
        shared.grid.color = platform::gui::RGB(74, 230, 240);
        CreatePenSet(shared.grid);
    }
    for (int i = 0; i < kMaxTableColumns; ++i) ResetColumn(columns[i], i);
    ResetColumn(templateColumn, 0);
    // The reset leaves every setting at zero, but the template must carry the defaults of
    // ColumnSettings, since PrepareColumn copies it into each column.
    templateColumn.settings = ColumnSettings{};
    const uint8_t rows[5] = {1, 1, 1, 0, 0};
    std::copy(std::begin(rows), std::end(rows), templateColumn.statisticsRows);
}

TableDisplay::~TableDisplay() {
    PaintOffscreen(false, nullptr);
    for (int i = 0; i < count; ++i) DeletePenSet(columns[i].runColor);
    SharedTablePens& shared = TablePens();
    if (--shared.users == 0) shared.grid = ColorEntry{};
}

const ColorEntry& TableDisplay::GridColor() { return TablePens().grid; }

// Sounds once and then clears its own permission, so further calls stay silent until beepAllowed
// is set again.
void TableDisplay::Beep() {
    if (!beepAllowed) return;
    beepAllowed = 0;
    ++beeps;
    platform::gui::MessageBeep(uint32_t(-1));
}

// An empty box is stored inside out, low at the largest double and high at the most negative one,
// so no value lies between its bounds.
void TableDisplay::EmptySelectionBox(TableColumn& c) {
    c.low.valueCount = c.high.valueCount = kTableMaxMeasurements;
    for (int i = 0; i < kTableMaxMeasurements; ++i) {
        c.low.values[i] = DBL_MAX;
        c.high.values[i] = -DBL_MAX;
    }
}

// Returns a slot to its unused state. The pens in runColor are overwritten and not deleted here,
// so a caller whose column still owns pens has to delete them or hand them on first.
void TableDisplay::ResetColumn(TableColumn& c, int id) {
    c.input = nullptr;
    c.inputId = id;
    c.source = ChannelSensorInfo{};
    c.run = RunHeader{};
    c.runColor = ColorEntry{};
    for (ChannelMeasurementInfo& m : c.measurements) m = ChannelMeasurementInfo{};
    // A freed column forgets its formats: the data set it shows next starts from its own.
    for (NumberFormat& f : c.formats) f.Reset();
    c.hasIndependent = 1;
    c.measurementCount = c.shownSubColumns = 0;
    c.cursorOn = 0;
    c.editor = CellEditor{};
    c.visibleRows = 0;
    c.firstVisibleRow = c.lastVisibleRow = c.sampleCount = 0;
    c.hasLive = 0;
    c.follow = 1;
    c.hasSelection = 0;
    c.symbol = WString();
    c.settings = ColumnSettings{0, 0, 0, 0, 0, 0, 0, 0};
    std::fill(std::begin(c.statisticsRows), std::end(c.statisticsRows), 0);
}

// Makes a column ready for display without asking the data set for more than its sample count. It
// expects c.input to be set already, and it can be repeated on the same column, as Initialize
// does. RefreshColumn fills in the source, run and measurement details afterwards.
void TableDisplay::PrepareColumn(TableColumn& c, int id) {
    c.inputId = id;
    InitDataSourceInfo(c.source);
    InitMeasurementInfo(0, c.measurements[0]);
    InitMeasurementInfo(1, c.measurements[1]);
    InitRunInfo(c.run);
    c.settings = templateColumn.settings;
    std::copy(std::begin(templateColumn.statisticsRows), std::end(templateColumn.statisticsRows), c.statisticsRows);
    // Nothing is copied for a freshly reset column, whose measurementCount is 0; RefreshColumn
    // supplies its formats.
    for (int i = 0; i < c.measurementCount && i < kTableMaxMeasurements; ++i)
        if (c.measurements[i].numberFormat) c.formats[i] = *c.measurements[i].numberFormat;
    const int ascent = AppearanceFontAscent(15);
    c.symbolHalfWidth = ascent / 2;
    c.symbolHeight = ascent;
    c.editor = CellEditor{};
    c.firstVisibleRow = c.lastVisibleRow = c.sampleCount = 0;
    c.hasLive = 0;
    int32_t samples = 0;
    if (c.input && services && services->GetSampleCount(c.input, &samples) == 0 && samples > 0)
        c.sampleCount = uint32_t(samples);
    c.visibleRows = 0;
    c.hasSelection = 0;
    EmptySelectionBox(c);
    c.follow = 1;
    c.rect = c.header = c.sourceName = c.runName = kUnplacedRect;
    for (SubColumn& s : c.sub) s = SubColumn{};
    c.labelSlotLeft = c.labelSlotRight = c.statisticsTop = kNotPlaced;
    for (MeasuredValues& m : c.measured) m.valid = false;
    c.lastLivePaint = 0;
    c.livePending = 0;
    // The old pens go before the colour is replaced, so preparing the column a second time does
    // not leave a set behind.
    DeletePenSet(c.runColor);
    c.runColor.color = black.color;
    CreatePenSet(c.runColor);
    // A new column takes the look of the current one, overriding the template settings copied
    // above. Without a current column that has an input, the template stays in force.
    if (current && current != &c && current->input) {
        c.settings = current->settings;
        std::copy(std::begin(current->statisticsRows), std::end(current->statisticsRows), c.statisticsRows);
    }
}

// Reads everything the column shows about its input again: sample count, run, symbol, source,
// measurements and formats. It then derives the number of sub-columns and brings the cursor back
// within the rows.
void TableDisplay::RefreshColumn(TableColumn& c) {
    if (!services || !c.input) return;
    int32_t samples = 0;
    if (services->GetSampleCount(c.input, &samples) == 0 && samples >= 0) c.sampleCount = uint32_t(samples);
    services->GetRunInfo(c.input, &c.run);
    InputRequestPublisher ask{&c.input->publisher, 0};
    const bool askAnswered = services->InputRequest(1, &ask) == 0;
    TakeRunSymbol(c.run, c.symbol, c.symbolHalfWidth, c.symbolHeight, c.symbolDescent, c.runColor);

    services->GetSourceInfo(c.input, &c.source);
    int32_t measurements = 0;
    services->GetMeasurementCount(c.input, &measurements);
    // The count comes from outside and indexes fixed arrays, so it is limited to their size.
    measurements = std::clamp(measurements, 0, kTableMaxMeasurements);
    char16_t start[32] = {}, stop[32] = {};
    const bool haveTimes = services->GetRunTimes(c.input, start, stop) == 0;
    c.measurementCount = 0;
    for (int i = 0; i < measurements; ++i) {
        ChannelMeasurementInfo m{};
        if (services->GetMeasurementInfo(c.input, i, &m) != 0) continue;
        c.measurements[i] = m;
        NumberFormat& f = c.formats[i];
        ++c.measurementCount;
        // A format marked as customized survives the refresh; the others are replaced by the data
        // set's own.
        if (f.IsCustomized()) continue;
        if (m.numberFormat) f = *m.numberFormat;
        // The copied format may carry the customized mark, which would make the next refresh skip
        // it.
        f.ClearCustomized();
        if (haveTimes) f.SetStartTime(start);
        f.SetLongDate(false);
    }
    c.shownSubColumns = c.measurementCount;
    // Kind 1 or 2 in the first measurement makes it the independent one. With three measurements,
    // hiding it without statistics leaves 2 sub-columns, while showing statistics keeps all 3.
    // Without an independent measurement, statistics add one: 4.
    const int kind0 = c.measurements[0].kind;
    if (kind0 == 1 || kind0 == 2) {
        c.hasIndependent = 1;
        // Only an answered request counts, and bit 0 of its result can hide the independent
        // sub-column but not show it again.
        if (askAnswered && (ask.result & 1)) c.settings.showIndependent = 0;
        if (!c.settings.showIndependent && !options.showStatistics) c.shownSubColumns = c.measurementCount - 1;
    } else {
        c.hasIndependent = 0;
        if (options.showStatistics) c.shownSubColumns = c.measurementCount + 1;
    }
    if (!c.Editable()) c.cursorOn = 0;
    if (c.cursorOn) {
        // The cursor may stand one row past the last sample, so the limit is sampleCount and not
        // sampleCount - 1.
        if (c.editor.row > c.sampleCount) c.editor.row = c.sampleCount;
        BringRowIntoView(c, c.editor.row);
    }
    InvalidateColumn(c);
}

// Two columns match when source name, measurement count and the kind, name and units of each
// measurement agree. Formats, settings and samples are not compared, so runs of different length
// can match.
bool TableDisplay::SameLayout(const TableColumn& a, const TableColumn& b) const {
    if (a.measurementCount != b.measurementCount || a.hasIndependent != b.hasIndependent) return false;
    if (!SameText(WString(a.source.name), WString(b.source.name))) return false;
    for (int i = 0; i < a.measurementCount && i < kTableMaxMeasurements; ++i) {
        const ChannelMeasurementInfo &x = a.measurements[i], &y = b.measurements[i];
        if (x.kind != y.kind || !SameText(WString(x.name), WString(y.name)) ||
            !SameText(WString(x.units), WString(y.units)))
            return false;
    }
    return true;
}

void TableDisplay::InvalidateRect(const Rect& r) {
    // A column not yet laid out has no place on the screen, and while a page is being rendered the
    // window must not be asked to repaint.
    if (r.left == kNotPlaced || rendering) return;
    InvalidateInHost(r, false);
}

// Moves the current mark to c: the old frame is repainted as not current, c's as current, and the
// host is told which input is active. The column may have no input, as in an empty table.
void TableDisplay::MakeCurrent(TableColumn& c) {
    TableColumn* old = current;
    LockDC();
    if (old && old != &c) {
        PaintColumnFrame(*old, false);
        InvalidateRect(old->editor.cell);
    }
    InvalidateRect(area);
    current = &c;
    // A cursor that was scrolled out of sight is brought back when its column becomes current.
    if (c.cursorOn && (c.editor.row < c.firstVisibleRow || c.editor.row > c.lastVisibleRow))
        SetFirstRow(c, c.editor.row);
    PaintColumnFrame(c, true);
    UpdateScrollRange();
    UnlockDC();
    UpdateToolBar();
    if (services) services->SetActiveInput(c.input);
}

TableDisplay::HRESULT TableDisplay::Initialize(IZarvoDisplayServices* svc, IZarvoAppearanceServices* app, Rect* r,
                                               platform::gui::Window* container, TaggedFile* defaults, int32_t state) {
    AttachHost(svc, app, container);
    area = hostArea = r ? *r : Rect{};
    runState = state;
    LockDC();
    PrepareColumn(columns[0], 0);
    textHeight = AppearanceFontHeight(15);
    rowHeight = textHeight + 5;
    if (defaults) {
        ReadOptions(*defaults, nullptr);
        TaggedFile* first = nullptr;
        if (defaults->ReadRecord(kTableColumnRecordTag, &first, 1) == 0 && first) ReadColumn(*first, templateColumn);
        delete first;
        // An error that is not sticky is cleared, so that a problem with these optional records
        // does not stay set on the file.
        if (!TaggedFile::IsSticky(defaults->GetError())) defaults->SetError(0);
    }
    // Prepared again because the template may have been read from the defaults since the first
    // call; this time the column takes those settings.
    PrepareColumn(columns[0], 0);
    BuildToolBar();
    UpdateScrollRange();
    MakeCurrent(columns[0]);
    UpdateAggregates();
    Layout();
    UnlockDC();
    return 0;
}

// Puts the input into the next free column, or lets a matching column take over its data. It
// returns 0 only when the new column stays. It returns -1 when the table is full, when the slot is
// occupied, and also after a takeover, where the input is shown but not in a column of its own.
TableDisplay::HRESULT TableDisplay::AddInput(DataHandle* handle, int32_t* inputId, int32_t option) {
    if (count >= kMaxTableColumns) {
        messageRecord = MessageOptions{};
        LoadText(tt::kTextOk).CopyTo(messageRecord.button1, 128);
        messageRecord.answer = 1;
        ShowMessageById(tt::kTextTooManyInputs, 4, &messageRecord, 0);
        return -1;
    }
    TableColumn& slot = columns[count];
    if (slot.input) return -1;
    LockDC();
    const int k = count;
    if (inputId) *inputId = k;
    ++count;
    // The handle is stored first because both preparation and refresh read the data set through
    // it.
    slot.input = handle;
    PrepareColumn(slot, k);
    RefreshColumn(slot);

    int result = 0;
    TableColumn* chosen = &slot;
    if (options.replaceMatchingInput && option == 0) {
        // Handles are collected instead of column pointers, since removing inputs can shift
        // columns to other slots.
        std::vector<DataHandle*> matches;
        for (int i = 0; i < count; ++i)
            if (&columns[i] != &slot && columns[i].input && SameLayout(columns[i], slot))
                matches.push_back(columns[i].input);
        if (!matches.empty()) {
            // Starts at the second match: the first one is kept and receives the new data through
            // request 2.
            for (size_t m = 1; m < matches.size() && matches[m]; ++m) services->RemoveInputData(matches[m]);
            InputRequestTarget target{handle ? handle->publisher : nullptr, handle ? handle->dataSet : nullptr};
            InputRequestMove move{matches[0], &target};
            services->InputRequest(2, &move);
            // The new column goes again; the host may have moved it down while removing the others.
            for (int i = count - 1; i >= 0; --i)
                if (columns[i].input == handle) {
                    DeletePenSet(columns[i].runColor);
                    for (int j = i; j < count - 1; ++j) {
                        columns[j] = columns[j + 1];
                        columns[j].inputId = j;
                    }
                    --count;
                    // The copies one slot down now hold the pens, so the vacated slot only forgets
                    // them; deleting them here would take them from a column still in use.
                    columns[count].runColor = ColorEntry{};
                    ResetColumn(columns[count], count);
                    break;
                }
            // The kept column is looked up by its handle, because its index may have changed
            // during the removals.
            chosen = &columns[0];
            for (int i = 0; i < count; ++i)
                if (columns[i].input == matches[0]) chosen = &columns[i];
            if (chosen->input) RefreshColumn(*chosen);
            result = -1;
        }
    }
    TableColumn& c = *chosen;
    if (c.input && c.Editable()) {
        c.cursorOn = 1;
        PlaceCursor(c, c.FirstShown(), 0);
    }
    MakeCurrent(c);
    UpdateAggregates();
    Layout();
    InvalidateRect(area);
    LineUpLinkedRows(c);
    UnlockDC();
    return result;
}

// Takes one sample and picks the cheapest way to show it. After a stop the stored rows are
// counted; during a run a row past the bottom scrolls a following column; a row in view is painted
// alone or held back for a later repaint. -1 means the sample was not shown: bad id, no sample, no
// input, or a row outside the view.
TableDisplay::HRESULT TableDisplay::ReceiveData(int32_t id, SampleRecord* sample, int32_t index) {
    if (id < 0 || id >= kMaxTableColumns || !sample) return -1;
    TableColumn& c = columns[id];
    // A column without an input shows nothing, and says so.
    if (!c.input) return -1;
    const uint32_t row = index < 0 ? 0 : uint32_t(index);
    // An open cell editor keeps this branch out, as CatchUpStoredRows would refuse to change the
    // rows under it.
    if (runState == 0 && row >= c.sampleCount && !c.editor.active) {
        // Stored after the run stopped: counted and shown with the rest, never held back.
        LockDC();
        if (CatchUpStoredRows(c)) {
            InvalidateColumn(c);
            if (&c == current) UpdateScrollRange();
        }
        UnlockDC();
        return 0;
    }
    if (runActive) {
        c.liveSample = *sample;
        c.liveRow = row;
        c.hasLive = 1;
    }
    if (runActive && runState == 1) {
        if (row >= c.sampleCount) c.sampleCount = row + 1;
        if (c.follow && row > c.lastVisibleRow) {
            // Scrolls by about two thirds of the view so that following a run does not scroll on
            // each sample. With 30 visible rows, 0 to 29, row 30 moves the view by 20 to rows 20
            // to 49. A column without visible rows moves by 1.
            const uint32_t step = c.visibleRows > 0 ? uint32_t(c.visibleRows - c.visibleRows / 3) : 1;
            c.firstVisibleRow += step;
            c.lastVisibleRow += step;
            LockDC();
            // A column scrolled within the redraw interval is repainted when the interval ends.
            const uint32_t now = platform::TickCount();
            // The unsigned difference stays right when the tick counter wraps around. A
            // lastLivePaint of 0 means no live paint yet, so the first one is not delayed.
            if (c.lastLivePaint != 0 && uint32_t(now - c.lastLivePaint) < kTableLiveRedrawMs) {
                c.livePending = 1;
            } else {
                // A tick of exactly 0 is stored as 1, because 0 is reserved for no paint yet.
                c.lastLivePaint = now == 0 ? 1 : now;
                InvalidateColumn(c);
                UpdateScrollRange();
            }
            LineUpLinkedRows(c);
            UnlockDC();
            return 0;
        }
    }
    // A following column with unlinked rows skips a sample outside its view, except in run state
    // 2, where it goes on to PaintRow.
    if (c.follow && !options.linkRows && runState != 2 && (row < c.firstVisibleRow || row > c.lastVisibleRow))
        return -1;
    if (runActive && runState == 1) {
        // Faster than the eye: rows held back are shown by the column's next repaint.
        const uint32_t now = platform::TickCount();
        if (c.lastLivePaint != 0 && uint32_t(now - c.lastLivePaint) < kTableLiveRedrawMs) {
            c.livePending = 1;
            return 0;
        }
        c.lastLivePaint = now == 0 ? 1 : now;
        if (c.livePending) {
            // Rows were held back: the repaint shows them with this one.
            LockDC();
            InvalidateColumn(c);
            if (&c == current) UpdateScrollRange();
            UnlockDC();
            return 0;
        }
    }
    LockDC();
    PaintRow(c, *sample, row);
    UnlockDC();
    return 0;
}

// Closes the gap left by an input and renumbers what follows. Removing id 1 of 4 moves columns 2
// and 3 to slots 1 and 2 and resets slot 3. Column 0 becomes current afterwards.
TableDisplay::HRESULT TableDisplay::RemoveInput(int32_t id) {
    if (id < 0 || id >= count) return -1;
    LockDC();
    DeletePenSet(columns[id].runColor);
    columns[id].input = nullptr;
    for (int k = id; k < count - 1; ++k) {
        columns[k] = columns[k + 1];
        columns[k].inputId = k;
    }
    --count;
    columns[count].runColor = ColorEntry{};
    ResetColumn(columns[count], count);
    // The host addresses columns by id in its later calls, so it has to learn the new numbers.
    if (services)
        for (int k = 0; k < count && columns[k].input; ++k) services->SetInputID(columns[k].input, k);
    // The slot current points to may now hold another column or none. Clearing it keeps
    // MakeCurrent from repainting an old frame and lets PrepareColumn use the template.
    current = nullptr;
    // An empty table still needs a prepared column 0, which MakeCurrent takes as the current one.
    if (count == 0) PrepareColumn(columns[0], 0);
    MakeCurrent(columns[0]);
    UpdateAggregates();
    Layout();
    // Rows that followed the column which went (a monitored run not kept) come back to rows there are.
    for (int k = 0; k < count; ++k) ScrollBackToRows(columns[k]);
    UpdateScrollRange();
    InvalidateRect(area);
    UnlockDC();
    return 0;
}

// The reason is a set of bits: 2 reads the whole column again, 1 reloads the cell being edited,
// and 3 does both. Measured values are discarded in either case, as they were computed from the
// old data.
TableDisplay::HRESULT TableDisplay::DataHasChanged(int32_t id, int32_t reason) {
    if (id < 0 || id >= count || !columns[id].input) return -1;
    TableColumn& c = columns[id];
    LockDC();
    for (MeasuredValues& m : c.measured) m.valid = false;
    if (reason & 2) {
        RefreshColumn(c);
        if (c.measurements[0].kind != 1) c.settings.timeFormat = 0;
        // If the data shrank to end above the view, the column starts again at its first row.
        if (c.sampleCount < c.firstVisibleRow) SetFirstRow(c, 0);
    }
    if ((reason & 1) && c.editor.active) {
        int32_t samples = 0;
        if (services && services->GetSampleCount(c.input, &samples) == 0 && samples >= 0)
            c.sampleCount = uint32_t(samples);
        if (c.editor.row > c.sampleCount) c.editor.row = c.sampleCount;
        LoadCell(c, !c.editor.modified);
        InvalidateColumn(c);
    }
    if (&c == current) {
        UpdateScrollRange();
        UpdateToolBar();
    }
    UnlockDC();
    return 0;
}

TableDisplay::HRESULT TableDisplay::SelectionHasChanged(int32_t id, SampleRecord* low, SampleRecord* high,
                                                        int32_t first, int32_t last, int32_t kind, int32_t) {
    if (id < 0 || id >= count || !columns[id].input) return -1;
    TableColumn& c = columns[id];
    LockDC();
    if (low) c.low = *low;
    if (high) c.high = *high;
    c.firstSelected = uint32_t(std::max(first, 0));
    c.lastSelected = uint32_t(std::max(last, 0));
    c.hasSelection = kind != 0;
    // While the user drags in this table the view must stay still, so only a selection arriving
    // outside a drag scrolls the column.
    if (c.hasSelection && dragMode == 0) {
        if (c.firstSelected < c.firstVisibleRow || c.firstSelected > c.lastVisibleRow) {
            // One row above the selection stays visible: a selection starting at row 40 puts row
            // 39 at the top, and one at row 0 puts row 0 there.
            SetFirstRow(c, c.firstSelected == 0 ? 0 : c.firstSelected - 1);
            LineUpLinkedRows(c);
        }
        if (c.cursorOn && c.editor.row < c.sampleCount) {
            // The edit is committed before the cursor moves, while the editor still refers to the
            // old cell.
            CommitEdit(c);
            PlaceCursor(c, c.FirstShown(), c.firstSelected);
        }
    }
    InvalidateColumn(c);
    UnlockDC();
    return 0;
}

TableDisplay::HRESULT TableDisplay::SetRect(Rect* r) {
    if (!r) return 0;
    if (!rendering) LockDC();
    hostArea = *r;
    area = *r;
    // With several columns a margin of one unit is left on each side of the area.
    if (count > 1) area = {area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
    textHeight = AppearanceFontHeight(15);
    rowHeight = int(TextScale() * TextShrink() * 5 + textHeight);
    printNote = false;
    // A new size keeps the rows the user scrolled to: the cursor row is kept in view only while it is in view,
    // and a page printed or copied shows the rows on the screen.
    const bool cursorInView = current && current->cursorOn && current->editor.row >= current->firstVisibleRow &&
                              current->editor.row <= current->lastVisibleRow;
    // keepView holds for the Layout calls in this method only and is cleared before it returns.
    keepView = rendering || holdView || !cursorInView;
    Layout();
    // A page that cannot hold every row of a column says which rows it shows, on a line of its own.
    if (rendering && count > 0) {
        bool cut = false;
        for (int k = 0; k < count; ++k) {
            const TableColumn& c = columns[k];
            // Rows are missing when the view starts below row 0 or ends early: rows 0 to 39 of 100
            // are a cut, while an empty column is not.
            cut |= c.input && (c.firstVisibleRow > 0 || c.lastVisibleRow + 1 < c.sampleCount);
        }
        if (cut) {
            printNote = true;
            // The note's line is taken from the bottom of the area, which makes a second layout
            // necessary.
            area.bottom -= textHeight + int(4 * TextScale() * TextShrink());
            Layout();
        }
    }
    keepView = false;
    if (!rendering) UnlockDC();
    return 0;
}

TableDisplay::HRESULT TableDisplay::SetActive(int32_t on) {
    active = on != 0;
    if (current) {
        LockDC();
        PaintColumnFrame(*current, true);
        UnlockDC();
    }
    return 0;
}

// A column counts the samples its data set stored after the run stopped (a timed run's last sample can
// arrive after the stop): true when it grew; a column that follows the data scrolls to show them.
bool TableDisplay::CatchUpStoredRows(TableColumn& c) {
    if (!services || !c.input || c.editor.active) return false;
    int32_t stored = 0;
    if (services->GetSampleCount(c.input, &stored) != 0 || stored < 0 || uint32_t(stored) <= c.sampleCount)
        return false;
    c.sampleCount = uint32_t(stored);
    // The last stored rows fill the view: with 50 samples and 20 visible rows it starts at row 30.
    // A column shorter than its view starts at 0.
    if (c.follow && c.visibleRows > 0 && c.sampleCount - 1 > c.lastVisibleRow)
        SetFirstRow(c, c.sampleCount > uint32_t(c.visibleRows) ? c.sampleCount - uint32_t(c.visibleRows) : 0);
    return true;
}

// After a run whose samples were shown and not stored, the column counts only the rows its data set holds.
bool TableDisplay::DropUnstoredRows(TableColumn& c) {
    const bool live = c.hasLive;
    // The live mark is used up by this call whether or not rows are dropped, so a second stop does
    // nothing more here.
    c.hasLive = 0;
    if (!live || !services || !c.input || c.editor.active) return false;
    int32_t stored = 0;
    if (services->GetSampleCount(c.input, &stored) != 0 || stored < 0 || uint32_t(stored) >= c.sampleCount)
        return false;
    c.sampleCount = uint32_t(stored);
    // The view moves only if it starts past the new end; otherwise the user's position is kept.
    if (c.firstVisibleRow >= c.sampleCount && c.firstVisibleRow > 0)
        SetFirstRow(c, c.sampleCount > uint32_t(c.visibleRows) ? c.sampleCount - uint32_t(c.visibleRows) : 0);
    return true;
}

TableDisplay::HRESULT TableDisplay::SetRunState(int32_t state) {
    runState = state;
    if (state == 0) {
        runActive = 0;
        LockDC();
        for (TableColumn& c : columns) {
            c.follow = 1;
            // Dropping comes before catching up. The first lowers the count to what is stored and
            // the second raises it, so at most one changes a column. Either sets livePending, as
            // do rows held back by the redraw interval, and one repaint then shows them all.
            if (DropUnstoredRows(c)) c.livePending = 1;
            if (CatchUpStoredRows(c)) c.livePending = 1;
            if (c.livePending) InvalidateColumn(c);
            c.livePending = 0;
        }
        UpdateScrollRange();
        UnlockDC();
    } else if (state == 1 || state == 2) {
        // States 1 and 2 both count as an active run, but only state 1 extends sampleCount in
        // ReceiveData. Other values leave runActive as it was.
        runActive = 1;
    }
    return 0;
}

TableDisplay::HRESULT TableDisplay::ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) {
    LockDC();
    UnlockDC();
    return 0;
}

TableDisplay::HRESULT TableDisplay::GetDefaultSize(Rect* preferred, Rect* minimum) {
    // Wide enough for the columns' texts once it has inputs.
    if (preferred) *preferred = {0, 0, std::max(311, WidthForColumns()), 350};
    if (minimum) *minimum = {0, 0, 60, 40};
    return 0;
}

TableDisplay::HRESULT TableDisplay::GetSamplingMode(int32_t* drives, int32_t* raw) {
    if (drives) *drives = 0;
    if (raw) *raw = 0;
    return 0;
}

// Printed or copied: measured in the output's fonts first. Where the columns the item gives cannot hold
// their headings and values in those fonts (a page keeps text at its size in points however small the item
// is printed), all text is shrunk alike, so that headings and numbers come out whole.
TableDisplay::HRESULT TableDisplay::Render(platform::gui::DeviceContext* target, int32_t left, int32_t top,
                                           int32_t right, int32_t bottom) {
    if (!target) return 0;
    struct Symbol {
        int32_t halfWidth, height, descent;
    };
    // Measuring for the output overwrites the symbol sizes in the columns, so the screen's sizes
    // are kept for restoring at the end.
    std::vector<Symbol> screenSymbols;
    for (int k = 0; k < count; ++k)
        screenSymbols.push_back({columns[k].symbolHalfWidth, columns[k].symbolHeight, columns[k].symbolDescent});
    LockDC();
    platform::gui::DeviceContext* screen = dc;
    const bool wasMapped = mappedOutput;
    // The target stands in for the screen only while measuring; the three members are set back
    // before RenderInto runs.
    dc = target, mappedOutput = true, rendering = true;
    auto measureSymbols = [&] {
        for (int k = 0; k < count; ++k) {
            TableColumn& c = columns[k];
            WString symbol;
            // Only the symbol's sizes are wanted here. The text and pens go to temporaries, and
            // the pens are deleted at once.
            ColorEntry pens;
            TakeRunSymbol(c.run, symbol, c.symbolHalfWidth, c.symbolHeight, c.symbolDescent, pens);
            DeletePenSet(pens);
        }
    };
    measureSymbols();
    const int needed = WidthForColumns();
    const int width = right - left;
    if (needed > width && width > 0) {
        // If the columns need 600 units and the item gives 450, text is scaled by 0.75. The
        // symbols are then measured again, because their sizes depend on the font.
        SetTextShrink(double(width) / needed);
        measureSymbols();
    }
    dc = screen, mappedOutput = wasMapped, rendering = false;
    // While this is set, SetRect keeps the rows scrolled to on the screen instead of bringing the
    // cursor row into view.
    holdView = true;
    const HRESULT result = RenderInto(target, {left, top, right, bottom}, hostArea, rendering);
    holdView = false;
    SetTextShrink(1);
    for (int k = 0; k < count && k < int(screenSymbols.size()); ++k) {
        TableColumn& c = columns[k];
        c.symbolHalfWidth = screenSymbols[size_t(k)].halfWidth, c.symbolHeight = screenSymbols[size_t(k)].height;
        c.symbolDescent = screenSymbols[size_t(k)].descent;
    }
    UnlockDC();
    return result;
}
