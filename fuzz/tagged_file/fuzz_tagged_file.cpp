// Reads a tagged record file from arbitrary bytes: the header, the index, every field by its stored
// type, nested records (recursively), bitmap fields and the memory copy of a record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/TaggedFile.h"
#include "platform/file.h"
#include "platform/path.h"
#include "testsupport/TempFolder.h"

namespace {

// Reads every entry of the index by its stored type. Nearly all read results are ignored, since a
// refused field is a normal outcome for arbitrary bytes. Nested records come back here with a
// greater depth, both as opened and as a copy rebuilt from their own bytes.
void Exercise(TaggedFile& tf, int depth) {
    // Copy: the index can change under the reads below only through their own rebuilds.
    const std::vector<TaggedFieldEntry> index = tf.Index();
    for (const TaggedFieldEntry& e : index) {
        // repeats counts the occurrences after the first, so 0 still gives one read. The loop
        // stops at four: with repeats 9, occurrences is 10 but only 1 to 4 are read, which keeps
        // an input claiming many repeats quick.
        const int occurrences = static_cast<int>(e.repeats) + 1;
        for (int occ = 1; occ <= occurrences && occ <= 4; ++occ) {
            tf.SetError(0);  // reach every field, even after a sticky failure
            switch (e.type) {
                case kTfBool: {
                    bool v;
                    tf.ReadBool(e.tag, &v, occ);
                    break;
                }
                case kTfInt: {
                    int32_t v;
                    tf.ReadInt(e.tag, &v, occ);
                    break;
                }
                case kTfLong: {
                    int32_t v;
                    tf.ReadLong(e.tag, &v, occ);
                    break;
                }
                case kTfUShort: {
                    uint16_t v;
                    tf.ReadUShort(e.tag, &v, occ);
                    break;
                }
                case kTfULong: {
                    uint32_t v;
                    tf.ReadULong(e.tag, &v, occ);
                    break;
                }
                case kTfHandle: {
                    uint32_t v;
                    tf.ReadHandle(e.tag, &v, occ);
                    break;
                }
                case kTfDouble: {
                    double v;
                    tf.ReadDouble(e.tag, &v, occ);
                    break;
                }
                case kTfBytes: {
                    // Sixteen bytes whatever the stored length, so a longer field meets the
                    // caller's limit. The same field is then read as a string, with the error
                    // cleared between so that a refusal here cannot mask that read.
                    std::vector<uint8_t> b(16);
                    uint32_t n = 0;
                    tf.ReadBytes(e.tag, b.data(), static_cast<uint32_t>(b.size()), occ, &n);
                    tf.SetError(0);
                    WString s;
                    tf.ReadString(e.tag, s, occ);
                    break;
                }
                case kTfText: {
                    // Five units is deliberately short, so longer texts run into the buffer limit;
                    // the WString read below takes the same text without a fixed size.
                    char16_t small[5];
                    tf.ReadText(e.tag, small, 5, occ);
                    tf.SetError(0);
                    tf.ReadStringOpt(e.tag, nullptr, occ);
                    tf.SetError(0);
                    WString s;
                    tf.ReadString(e.tag, s, occ);
                    break;
                }
                case kTfIntArray:
                case kTfArray32:
                case kTfArray21:
                case kTfDoubleArray:
                case kTfBlock: {
                    // The extra byte keeps the buffer non-empty when the length is 0. The array
                    // reads take a count of elements, not bytes: a length of 10 gives 10 / 4 = 2
                    // elements for ReadIntArray, 8 bytes in a buffer of 11.
                    std::vector<uint8_t> b(e.length + 1);
                    if (e.type == kTfIntArray)
                        tf.ReadIntArray(e.tag, reinterpret_cast<int32_t*>(b.data()), e.length / 4, occ);
                    if (e.type == kTfArray32) tf.ReadArray32(e.tag, b.data(), e.length / 4, occ);
                    if (e.type == kTfArray21) tf.ReadArray21(e.tag, b.data(), e.length / 4, occ);
                    if (e.type == kTfBlock) tf.ReadBlock(e.tag, b.data(), e.length, occ);
                    if (e.type == kTfDoubleArray) {
                        // A vector of its own gives the doubles proper alignment and room rounded
                        // up: a length of 20 asks for 2 doubles and has space for 3.
                        std::vector<double> d(e.length / 8 + 1);
                        tf.ReadDoubleArray(e.tag, d.data(), e.length / 8, occ);
                    }
                    break;
                }
                case kTfRecord: {
                    // A record field is tried as a bitmap first, whatever it holds. The error is
                    // cleared afterwards, because a failed bitmap must not stop the same field
                    // from being opened as a record.
                    DibImage img;
                    tf.ReadBitmap(e.tag, &img, occ);
                    tf.SetError(0);
                    TaggedFile* child = nullptr;
                    // Children are opened at depths 0 to 5, so the deepest call runs at depth 6
                    // and reads its fields without opening further records. The limit matters
                    // because each child may be walked twice, which can double the work at every
                    // level.
                    if (depth < 6 && tf.ReadRecord(e.tag, &child, occ) == 0) {
                        Exercise(*child, depth + 1);
                        uint32_t size = 0;
                        // The block is declared outside the scope of the copy that reads it, so
                        // its bytes outlive that copy.
                        auto block = child->ReadAll(&size);
                        if (block) {
                            TaggedFile copy;
                            if (copy.OpenMemory(block.get(), size) == 0) Exercise(copy, depth + 1);
                        }
                        // ReadRecord hands over ownership of the child, so it is freed here, once
                        // both walks are done.
                        delete child;
                    }
                    break;
                }
                default: {
                    int32_t v;
                    tf.ReadInt(e.tag, &v, occ);  // a type mismatch
                    break;
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The shift binds tighter than the comparison, so inputs up to and including 1048576 bytes are
    // accepted.
    if (size > 1 << 20) return 0;
    // From memory (no mark) ...
    {
        TaggedFile tf;
        if (tf.OpenMemory(data, static_cast<uint32_t>(size)) == 0) {
            Exercise(tf, 0);
            TaggedFile copy;
            if (copy.CopyFrom(tf) == 0) Exercise(copy, 0);
        }
    }
    // ... and as a file, with or without a mark.
    static const std::filesystem::path path = testsupport::FuzzScratchFolder("fuzz-tagged") / "tagged.vx";
    {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // file before Open reads them. Truncation matters too: a shorter input must not keep the
        // tail of an earlier one.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        // The scope ends the reader before the file is removed below.
        TaggedFile tf;
        if (tf.Open(WString(platform::FromHostPath(path)), false) == 0) Exercise(tf, 0);
    }
    // With an error code, remove reports a failure instead of throwing, which would end the run as
    // a false crash.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libFuzzer calls this once before the first input, so the setting holds for the whole run.
    platform::SetDiskSync(false);
    return 0;
}
