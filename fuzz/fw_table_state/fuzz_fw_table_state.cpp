// Any bytes as the Table's state record, with two typed-in columns registered (handles 1 and 2, made
// first). The read ends and leaves a grid that draws, scrolls and sums its statistics: a column count of
// 1 to 4, every bound column's value inside the group's row or on a listed typed-in column, only the five
// statistics selected.
#include <cstdint>
#include <cstdlib>

#include "../FwRecordFuzz.h"
#include "fw/apps/table_app.h"
#include "fw/measurement/group.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fw::UserDataSource* columns[2] = {[] {
                                                 auto* u = new fw::UserDataSource;
                                                 for (uint32_t i = 0; i < 40; ++i) u->SetValue(i, float(i));
                                                 return u;
                                             }(),
                                             [] {
                                                 auto* u = new fw::UserDataSource;
                                                 u->SetText(3, u"text");
                                                 return u;
                                             }()};
    (void)columns;
    fw::FileStream stream;
    fuzzsupport::RecordFile(stream, data, size);
    fw::FirmwareTaggedFile record;
    if (record.Attach(&stream, fw::FirmwareTaggedFile::kModeRead, 0) != 0) return 0;
    fw::RecordSink sink(&record);
    sink.SetOwner(false);
    fw::TableApp table;
    if (!table.Create(fw::AppClientRect(), false)) std::abort();
    table.LoadState(sink);
    const fw::TableView& v = *table.view;
    if (v.columnCount < 1 || v.columnCount > 4 || (v.statistics & ~fw::kStatAll)) std::abort();
    const int perRow = v.group->GetColumnCount();
    for (const fw::TableColumn& c : v.columns) {
        if (c.group && c.user) std::abort();
        if (c.group && c.valueIndex != 0 && c.valueIndex >= perRow) std::abort();
        if (c.user && !fw::LoggerDataSource::IsListed(c.user)) std::abort();
    }
    fw::CurrentWindow() = &table;
    table.OnActivate();
    table.OnKeyDown(fw::kKeyRight, 0);
    table.OnKeyDown(fw::kKeyDown, 0);
    for (int i = 0; i < 4; ++i) table.OnIdle();
    fw::CurrentWindow() = nullptr;
    return 0;
}
