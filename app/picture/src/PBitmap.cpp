// The picture store's record and coding: saving and loading the picture record, compressing the rows and
// expanding them again. Everything read from a record is checked before it is used: sides, bit count,
// colour table, the row layout, and that a stored stream decodes to exactly the rows it claims.
#include <cstring>
#include <new>

#include "app/PBitmap.h"
#include "app/RLECompressor.h"
#include "base/TaggedFile.h"

// The drawing bitmap's type is incomplete in this file. The shared pointer took its deleter where
// the bitmap was made, so destroying or resetting it here still compiles.
PBitmap::~PBitmap() = default;

// A nonzero biClrUsed is answered unchecked, so callers run IsSoundHeader first to bound it. With
// biClrUsed 0, a 4-bit header gives 1 << 4 = 16 entries and a 24-bit one gives none.
uint32_t PBitmap::ColorEntries(const PBitmapInfoHeader& h) {
    if (h.biClrUsed != 0) return h.biClrUsed;
    if (h.biBitCount <= 8) return 1u << h.biBitCount;
    return 0;
}

namespace {
// Rounds a row up to whole 4-byte words. Five pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes, the last one padding.
int64_t RowStride(int32_t width, int bitCount) { return ((int64_t(width) * bitCount + 31) / 32) * 4; }
}  // namespace

bool PBitmap::IsSoundHeader(const PBitmapInfoHeader& h) {
    if (h.biSize != 40 || h.biCompression != 0) return false;
    if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight <= 0 || h.biHeight > kMaxSide) return false;
    switch (h.biBitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: break;
        default: return false;
    }
    // This bound also covers 16, 24 and 32 bits, where a table is optional and the depth itself
    // sets no limit.
    if (h.biClrUsed > kMaxColors) return false;
    if (h.biBitCount <= 8 && h.biClrUsed > (1u << h.biBitCount)) return false;
    // Equality, not a minimum: Coder divides biSizeImage by the height to get the stride back. The
    // largest layout, 4096 x 4096 at 32 bits, is 67108864 bytes, so later casts to int keep the
    // value.
    return int64_t(h.biSizeImage) == RowStride(h.biWidth, h.biBitCount) * h.biHeight;
}

platform::Size PBitmap::GetSize() const {
    if (!header) return {0, 0};
    return {header->bmiHeader.biWidth, header->bmiHeader.biHeight};
}

// Needs a header. Five 24-bit pixels give units of 3 bytes, 5 per 16-byte row, leaving 1 byte of
// padding that the coder skips. Below 8 bits a unit is a byte and the units fill the whole stride,
// so padding bytes are coded like the others.
void PBitmap::Coder(int* rows, int* rowBytes, int* unitSize, int* unitsPerRow) const {
    const PBitmapInfoHeader& h = header->bmiHeader;
    *rows = h.biHeight;
    *rowBytes = h.biHeight > 0 ? int(h.biSizeImage / uint32_t(h.biHeight)) : 0;
    if (h.biBitCount >= 8) {
        *unitSize = h.biBitCount / 8;
        *unitsPerRow = h.biWidth;
    } else {
        *unitSize = 1;
        *unitsPerRow = *rowBytes;
    }
}

// Encodes twice: once without output to learn the length, then into a buffer of just that size.
// The cached bitmap may stay, since the pixels do not change.
void PBitmap::Compress() {
    if (compressed || !header || !bits || !IsSoundHeader(header->bmiHeader)) return;
    int rows, rowBytes, unitSize, units;
    Coder(&rows, &rowBytes, &unitSize, &units);
    RLECompressor coder(rows, rowBytes, unitSize, units);
    const int length = coder.Encode(bits.get(), nullptr);
    // A stream that is no shorter is dropped and the rows stay plain; a 0 or -1 from the encoder
    // ends here too.
    if (length <= 0 || length >= byteCount) return;
    std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[size_t(length)]);
    if (!stream) return;  // out of memory: the picture stays as it was
    coder.Encode(bits.get(), stream.get());
    bits = std::move(stream);
    byteCount = length;
    compressed = 1;
}

std::unique_ptr<PBitmap> PBitmap::Copy() const {
    auto copy = std::make_unique<PBitmap>();
    if (header) copy->header = std::make_unique<PBitmapInfo>(*header);
    if (bits && byteCount > 0) {
        copy->bits.reset(new uint8_t[size_t(byteCount)]);
        std::memcpy(copy->bits.get(), bits.get(), size_t(byteCount));
    }
    // The bytes were copied in their stored form, so length and flag must go with them unchanged.
    copy->byteCount = byteCount;
    copy->compressed = compressed;
    return copy;
}

// For plain rows this is a counting pass over the whole picture, and the answer may exceed
// byteCount, in which case Compress would keep the rows plain.
int PBitmap::CompressedSize() const {
    if (compressed) return byteCount;
    if (!header || !bits || !IsSoundHeader(header->bmiHeader)) return 0;
    int rows, rowBytes, unitSize, units;
    Coder(&rows, &rowBytes, &unitSize, &units);
    return RLECompressor(rows, rowBytes, unitSize, units).Encode(bits.get(), nullptr);
}

int PBitmap::ExpandedSize() const {
    if (!compressed) return byteCount;
    if (!header || !bits) return -1;
    int rows, rowBytes, unitSize, units;
    Coder(&rows, &rowBytes, &unitSize, &units);
    // With no output the decoder ignores the capacity of 0 and limits itself to the size the
    // header's layout gives.
    return RLECompressor(rows, rowBytes, unitSize, units).Decode(byteCount, bits.get(), nullptr, 0);
}

bool PBitmap::GetRows(std::vector<uint8_t>& rows) const {
    if (!header || !bits || !IsSoundHeader(header->bmiHeader)) return false;
    const size_t size = header->bmiHeader.biSizeImage;
    if (!compressed) {
        // The copy below takes biSizeImage bytes, so a shorter buffer would be read past its end.
        if (size_t(byteCount) != size) return false;
        rows.assign(bits.get(), bits.get() + size);
        return true;
    }
    int r, rowBytes, unitSize, units;
    Coder(&r, &rowBytes, &unitSize, &units);
    // When decoding fails after this point, rows holds a partly filled picture; callers must go by
    // the answer.
    rows.assign(size, 0);
    const int n = RLECompressor(r, rowBytes, unitSize, units).Decode(byteCount, bits.get(), rows.data(), int64_t(size));
    // A stream that makes fewer rows than the picture has would leave the drawing layer short.
    return n == int(size);
}

bool PBitmap::SetRows(const PBitmapInfoHeader& info, std::vector<uint32_t> colors, const uint8_t* rows) {
    if (!rows || !IsSoundHeader(info)) return false;
    const uint32_t entries = ColorEntries(info);
    // The table ends up with exactly the entries the header implies: missing ones become 0
    // (black), surplus ones are cut off.
    if (colors.size() < entries) colors.resize(entries, 0);
    colors.resize(entries);
    auto h = std::unique_ptr<PBitmapInfo>(new (std::nothrow) PBitmapInfo{info, std::move(colors)});
    std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[info.biSizeImage]);
    // Both new parts exist before any member changes, so a failure up to here leaves the current
    // picture whole.
    if (!h || !b) return false;
    std::copy(rows, rows + info.biSizeImage, b.get());
    header = std::move(h);
    bits = std::move(b);
    byteCount = int(info.biSizeImage);
    compressed = 0;
    // The cached bitmap shows the former rows; kept, it would still be what Draw uses.
    cachedBitmap.reset();
    return true;
}

// Writes the bits as they are stored, coded or plain, without expanding them. Single write results
// are not looked at; the record's error state is the answer.
int PBitmap::Save(TaggedFile& record) {
    if (!header || !bits) return -1;
    const PBitmapInfoHeader& h = header->bmiHeader;
    record.WriteHandle(kPicTagSize, h.biSize);
    record.WriteLong(kPicTagWidth, h.biWidth);
    record.WriteLong(kPicTagHeight, h.biHeight);
    record.WriteUShort(kPicTagPlanes, h.biPlanes);
    record.WriteUShort(kPicTagBitCount, h.biBitCount);
    record.WriteHandle(kPicTagCompression, h.biCompression);
    record.WriteHandle(kPicTagSizeImage, h.biSizeImage);
    record.WriteLong(kPicTagXPels, h.biXPelsPerMeter);
    record.WriteLong(kPicTagYPels, h.biYPelsPerMeter);
    record.WriteHandle(kPicTagClrUsed, h.biClrUsed);
    record.WriteHandle(kPicTagClrImportant, h.biClrImportant);
    if (!header->bmiColors.empty()) {
        std::vector<uint8_t> table(header->bmiColors.size() * 4);
        // Entries go out low byte first whatever the machine's byte order: 0x00FF8040 becomes 40
        // 80 FF 00.
        for (size_t i = 0; i < header->bmiColors.size(); ++i)
            for (int k = 0; k < 4; ++k) table[i * 4 + size_t(k)] = uint8_t(header->bmiColors[i] >> (8 * k));
        record.WriteBlock(kPicTagColors, uint32_t(table.size()), table.data());
    }
    record.WriteHandle(kPicTagByteCount, uint32_t(byteCount));
    record.WriteBlock(kPicTagBits, uint32_t(byteCount), bits.get());
    record.WriteInt(kPicTagCompressed, compressed);
    return record.GetError();
}

// Answers -1 for a picture that does not hold together, 2 when out of memory, otherwise the
// record's error. Everything is read into locals first, so a failure before the members are
// replaced leaves the current picture alone.
int PBitmap::Load(TaggedFile& record) {
    PBitmapInfoHeader h;
    uint32_t planes = 0, bitCount = 0;
    uint16_t u16 = 0;
    record.ReadHandle(kPicTagSize, &h.biSize);
    record.ReadLong(kPicTagWidth, &h.biWidth);
    record.ReadLong(kPicTagHeight, &h.biHeight);
    // One variable serves both reads, so its value is taken only on success. A bit count that
    // could not be read stays 0, which IsSoundHeader refuses.
    if (record.ReadUShort(kPicTagPlanes, &u16) == 0) planes = u16;
    if (record.ReadUShort(kPicTagBitCount, &u16) == 0) bitCount = u16;
    h.biPlanes = uint16_t(planes);
    h.biBitCount = uint16_t(bitCount);
    record.ReadHandle(kPicTagCompression, &h.biCompression);
    record.ReadHandle(kPicTagSizeImage, &h.biSizeImage);
    record.ReadLong(kPicTagXPels, &h.biXPelsPerMeter);
    record.ReadLong(kPicTagYPels, &h.biYPelsPerMeter);
    record.ReadHandle(kPicTagClrUsed, &h.biClrUsed);
    record.ReadHandle(kPicTagClrImportant, &h.biClrImportant);
    if (TaggedFile::IsSticky(record.GetError())) return record.GetError();
    // Beyond the sides and bit count a record may give, the whole layout must hold together: a zero or
    // negative height, an unbounded colour table or a size that is not the rows' would be read past.
    if (h.biWidth < -kMaxSide || h.biWidth > kMaxSide || h.biHeight < -kMaxSide || h.biHeight > kMaxSide ||
        h.biBitCount > 32 || !IsSoundHeader(h))
        return -1;
    const uint32_t entries = ColorEntries(h);
    auto info = std::unique_ptr<PBitmapInfo>(new (std::nothrow) PBitmapInfo{h, {}});
    if (!info) return 2;
    info->bmiColors.assign(entries, 0);
    if (entries) {
        // The header has passed its checks, so this is at most 256 * 4 = 1024 bytes.
        std::vector<uint8_t> table(size_t(entries) * 4, 0);
        record.ReadBlock(kPicTagColors, table.data(), uint32_t(table.size()));
        for (uint32_t i = 0; i < entries; ++i)
            info->bmiColors[i] = uint32_t(table[i * 4]) | uint32_t(table[i * 4 + 1]) << 8 |
                                 uint32_t(table[i * 4 + 2]) << 16 | uint32_t(table[i * 4 + 3]) << 24;
    }
    uint32_t count = 0;
    record.ReadHandle(kPicTagByteCount, &count);
    if (TaggedFile::IsSticky(record.GetError())) return record.GetError();
    // The count must be what the bits field holds; it is never trusted for an allocation on its own.
    TaggedFieldEntry entry;
    if (record.FindField(kPicTagBits, 1, &entry) != 0 || entry.length != count || count == 0 ||
        count > uint32_t(INT32_MAX))
        return -1;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[count]);
    if (!data) return 2;
    record.ReadBlock(kPicTagBits, data.get(), count);
    int32_t isCompressed = 0;
    record.ReadInt(kPicTagCompressed, &isCompressed);
    if (TaggedFile::IsSticky(record.GetError())) return record.GetError();
    // ExpandedSize works on the members, so the new picture must be in place before it can be
    // checked. If that check fails the object ends up empty; the former picture is already gone.
    header = std::move(info);
    bits = std::move(data);
    byteCount = int(count);
    compressed = isCompressed ? 1 : 0;
    cachedBitmap.reset();
    // Plain rows must be whole; a stream must decode to exactly the rows.
    const int expanded = ExpandedSize();
    // A 5 x 2 picture at 24 bits needs 32 bytes. A stream that makes one row gives 16 and is
    // refused, as is the -1 of a broken stream.
    if (expanded != int(h.biSizeImage)) {
        header.reset();
        bits.reset();
        byteCount = 0;
        compressed = 0;
        return -1;
    }
    // An error that is not sticky can still be answered here although the picture has been loaded.
    return record.GetError();
}
