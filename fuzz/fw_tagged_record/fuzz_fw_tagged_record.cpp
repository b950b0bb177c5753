// Any bytes as a firmware record, attached at offsets 0 and 2: every reader, nested records opened in
// chains, and the object headers of the whole tree. Nothing may be read from outside the record.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../FwRecordFuzz.h"
#include "fw/platform/tagged_record.h"

namespace {

// Calls each reader with each of 9 tags and occurrences 1 to 3, whatever type the record really
// holds there. Results are ignored and the locals may stay unset, so none of them may be used.
void ReadAll(fw::FirmwareTaggedFile& r, int depth) {
    for (int16_t tag : {0, 1, 2, 5, 7, 10, 12, -100, -200}) {
        for (uint32_t occurrence = 1; occurrence <= 3; ++occurrence) {
            bool b;
            int16_t s;
            uint16_t u;
            int32_t i;
            uint32_t h;
            double d;
            fw::WString text;
            int32_t ints[4];
            double doubles[4];
            uint32_t words[4];
            uint8_t block[32];
            r.ReadBool(tag, &b, occurrence);
            r.ReadShort(tag, &s, occurrence);
            r.ReadUShort(tag, &u, occurrence);
            r.ReadInt(tag, &i, occurrence);
            r.ReadLong(tag, &i, occurrence);
            r.ReadHandle(tag, &h, occurrence);
            r.ReadValue20(tag, &h, occurrence);
            r.ReadDouble(tag, &d, occurrence);
            r.ReadString(tag, &text, occurrence);
            r.ReadIntArray(tag, 4, ints, occurrence);
            r.ReadDoubleArray(tag, 4, doubles, occurrence);
            r.ReadArray21(tag, 4, words, occurrence);
            r.ReadBlock(tag, sizeof block, block, occurrence);
            // Bounds the recursion: the root is depth 0, so records at depth 4 are still read but
            // open no children. Each record can open up to 27 (9 tags times 3 occurrences).
            if (depth < 4) {
                std::unique_ptr<fw::FirmwareTaggedFile> child;
                if (r.ReadRecord(tag, &child, occurrence) == 0) ReadAll(*child, depth + 1);
            }
            // Clears the error a failed read may have left, so each round starts without it.
            r.SetError(0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fw::FileStream s;
    fuzzsupport::RecordFile(s, data, size);
    for (uint16_t offset : {0, 2}) {
        s.Seek(0, false);
        fw::FirmwareTaggedFile r;
        // A refusal at offset 0 must not skip the try at offset 2.
        if (r.Attach(&s, fw::FirmwareTaggedFile::kModeRead, offset) != 0) continue;
        // The end comes from input bytes: for 10 bytes, 10 passes and 11 aborts.
        if (r.GetEndOffset() > size) std::abort();
        ReadAll(r, 0);
        s.Seek(0, false);
        fw::FirmwareTaggedFile again;
        // The same bytes attached at this offset before, so a refusal now means the reads changed
        // something.
        if (again.Attach(&s, fw::FirmwareTaggedFile::kModeRead, offset) != 0) std::abort();
        fw::RecordSink sink(&again);
        // The record is a local, so the sink must not own it.
        sink.SetOwner(false);
        std::vector<fw::ObjectHeader> list;
        sink.CollectObjectHeaders(list);
    }
    s.Close(true);
    return 0;
}
