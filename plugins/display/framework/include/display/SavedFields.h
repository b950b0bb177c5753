// Reading the fields of a display's saved state: the record comes from a file, so a value outside its
// range counts as missing and leaves the target as it was. Window-free.
#pragma once
#include <cstdint>
#include <memory>

class TaggedFile;

namespace saved_fields {

void ReadFlag(TaggedFile& record, uint16_t tag, uint8_t& to);
// An int inside [low, high]; anything else keeps the target.
void ReadInt(TaggedFile& record, uint16_t tag, int32_t& to, int32_t low, int32_t high);
// A finite double; anything else keeps the target.
void ReadFinite(TaggedFile& record, uint16_t tag, double& to);
// After a reader's last field: a stored error other than "missing" stays, "missing" is forgotten.
void ForgetMissing(TaggedFile& record);
// The occurrence-th nested record of a tag; null when it is missing or cannot be opened (the record's
// "missing" error forgotten).
std::unique_ptr<TaggedFile> ReadNested(TaggedFile& record, uint16_t tag, int occurrence);

}  // namespace saved_fields
