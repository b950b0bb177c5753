// The checked field readers of the displays' saved states.
#include "display/SavedFields.h"

#include <cmath>

#include "base/TaggedFile.h"

namespace saved_fields {

// Each reader here fetches a field into a local and hands it on only when the read returns 0 and
// the value passes its check, so a missing or bad field leaves the caller's value alone.
void ReadFlag(TaggedFile& r, uint16_t tag, uint8_t& to) {
    bool v = false;
    if (r.ReadBool(tag, &v) == 0) to = v ? 1 : 0;
}

void ReadInt(TaggedFile& r, uint16_t tag, int32_t& to, int32_t low, int32_t high) {
    int32_t v = 0;
    if (r.ReadInt(tag, &v) == 0 && v >= low && v <= high) to = v;
}

void ReadFinite(TaggedFile& r, uint16_t tag, double& to) {
    double v = 0;
    if (r.ReadDouble(tag, &v) == 0 && std::isfinite(v)) to = v;
}

void ForgetMissing(TaggedFile& r) {
    if (!TaggedFile::IsSticky(r.GetError())) r.SetError(0);
}

std::unique_ptr<TaggedFile> ReadNested(TaggedFile& record, uint16_t tag, int occurrence) {
    TaggedFile* child = nullptr;
    const int r = record.ReadRecord(tag, &child, occurrence);
    // Owned before the result is looked at, so a child returned along with a failure is freed too.
    std::unique_ptr<TaggedFile> owned(child);
    if (r != 0) {
        ForgetMissing(record);
        return nullptr;
    }
    return owned;
}

}  // namespace saved_fields
