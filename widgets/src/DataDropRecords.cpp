/*
 * Packs a dragged data item into a fixed-size clipboard block and reads such blocks back. The
 * record carries raw pointers, so a receiver passes it to IsLiveDataDrop before following them.
 */
#include "widgets/DataDropRecords.h"

#include <algorithm>
#include <cstring>

#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/Publisher.h"

using platform::gui::Block;
using platform::gui::DataObject;

DataDropRecord MakeDataDropRecord(int kind, std::u16string_view text, Publisher* publisher, void* target) {
    DataDropRecord record;
    // Clearing the whole record also clears its padding, which is copied out with the block, and
    // ends the text with a zero.
    std::memset(&record, 0, sizeof record);
    record.kind = kind;
    // A text of 300 characters is cut to 127, leaving the last place for the zero.
    const size_t n = std::min<size_t>(text.size(), 127);
    std::copy_n(text.data(), n, record.text);
    record.publisher = publisher;
    record.target = target;
    return record;
}

Block DataDropBlock(const DataDropRecord& record) {
    Block block(sizeof record);
    std::memcpy(block.data(), &record, sizeof record);
    return block;
}

std::vector<DataDropRecord> ReadDataDropRecords(const DataObject& data) {
    std::vector<DataDropRecord> records;
    for (const Block& block : data.All(platform::gui::RegisterClipboardFormat(kTarvoldTypeFormat))) {
        // A block that is not a whole record is skipped.
        if (block.size() < sizeof(DataDropRecord)) continue;
        DataDropRecord record;
        std::memcpy(&record, block.data(), sizeof record);
        record.text[127] = 0;
        records.push_back(record);
    }
    return records;
}

bool IsLiveDataDrop(const DataDropRecord& record) {
    DataManager* dm = DataManager::Get();
    if (!dm || !record.publisher) return false;
    bool listed = false;
    // The publisher's address is only compared with the listed ones; it is not followed until it
    // has been found.
    for (Publisher* p = dm->NextPublisher(nullptr); p && !listed; p = dm->NextPublisher(p))
        listed = p == record.publisher;
    if (!listed) return false;
    auto* set = static_cast<DataStore*>(record.target);
    return !set || record.publisher->HasDataSet(set);
}
