/*
 * Converts a sensor's binary data sheet into an object model and back. Reading takes a fixed
 * header, the measurement records with their typed parameter blocks, and a checksum; version 2
 * sheets may add an extension of typed records with a checksum of its own. Measurements are then
 * sorted by id and linked to the measurements they are computed from. Writing follows the same
 * layout, but sizes and checksums are known only afterwards and are patched into places reserved
 * for them. Field order must therefore stay identical in each pair of Read and Write methods.
 * Failures are reported through the sheet's error field as well as the return value.
 */
#include "acquisition/link/SensorDataSheet.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "acquisition/link/ByteCursor.h"
#include "platform/text.h"

namespace {

constexpr size_t kPairEntrySize = 18;  // key, value, 16 zero bytes

// Texts longer than the model keeps are cut on the way out as on the way in.
void PutText8Cut(ByteCursor& c, const WString& text) {
    if (text.GetLength() > kMaxDataSheetText)
        c.PutText8(text.Left(kMaxDataSheetText));
    else
        c.PutText8(text);
}

void PutText16Cut(ByteCursor& c, const WString& text) {
    if (text.GetLength() > kMaxDataSheetText)
        c.PutText16(text.Left(kMaxDataSheetText));
    else
        c.PutText16(text);
}

// Counts the bytes after conversion, since the text limit applies to wide characters. The result
// has to equal what PutText8Cut emits, because it becomes the length byte of a type 6 block.
size_t Text8Bytes(const WString& text) {
    WString cut = text.GetLength() > kMaxDataSheetText ? text.Left(kMaxDataSheetText) : text;
    return platform::FromWide(cut.View()).size() + 1;
}

// Fixed-value constants per subtype of a type-4 block.
int Type4ConstantCount(uint32_t subtype) {
    // Read, EncodedSize and Write share this table so that they agree on the block length. An
    // unlisted subtype has no constants.
    switch (subtype) {
        case 1:
        case 3:
        case 5: return 1;
        case 2:
        case 4:
        case 7: return 2;
        default: return 0;
    }
}

}  // namespace

// The complement of the byte sum modulo 2^32. The bytes 1, 2 and 3 add up to 6 and give
// 0xFFFFFFF9; an empty range gives 0xFFFFFFFF.
uint32_t DataSheetChecksum(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += bytes[i];
    return ~sum;
}

// ---- Parameter blocks ----

bool DataSheetParams::Read(ByteCursor& c, uint32_t blockType) {
    // Decodes one block according to its type. The counts are reset but the arrays are not, so
    // entries at or beyond sourceCount and constantCount may be left from an earlier block.
    // Surplus bytes at the end are tolerated; a block that is too short fails through the overflow
    // check on return.
    type = blockType;
    sourceCount = 0;
    constantCount = 0;
    rawSize = 0;
    switch (blockType) {
        // Type 0 takes nothing from the block; its raw size is fixed at 4.
        case 0: rawSize = 4; break;
        case 1:
        case 2:
            rawSize = c.GetU8();
            // Raw sizes other than 1, 2 and 4 cannot be decoded.
            if (!c.Overflowed() && rawSize != 1 && rawSize != 2 && rawSize != 4) return false;
            break;
        case 3:
        case 7:
            sourceCount = 1;
            sourceIds[0] = c.GetU16();
            if (blockType == 7) {
                uint8_t bits = c.GetU8();
                // Bit i of the byte becomes flag i, so 0x05 sets flags 0 and 2.
                for (int i = 0; i < 4; ++i) type7Flags[static_cast<size_t>(i)] = (bits >> i) & 1;
            }
            constantCount = 4;
            for (int i = 0; i < 4; ++i) constants[static_cast<size_t>(i)] = c.GetFixed();
            break;
        case 4:
            sourceCount = 1;
            sourceIds[0] = c.GetU16();
            subtype = c.GetU8();
            constantCount = Type4ConstantCount(subtype);
            for (int i = 0; i < constantCount; ++i) constants[static_cast<size_t>(i)] = c.GetFixed();
            break;
        case 5: {
            sourceCount = 1;
            sourceIds[0] = c.GetU16();
            // The number of constants follows from the block length: two 4-byte values per pair
            // after the 2-byte source id. A block of 18 bytes leaves 16, which gives two pairs and
            // four constants. A remainder of less than 8 bytes is ignored.
            size_t pairs = c.Remaining() / 8;
            if (pairs > 8) return false;  // more than the 16 constants the model holds
            constantCount = static_cast<int>(2 * pairs);
            for (int i = 0; i < constantCount; ++i) constants[static_cast<size_t>(i)] = c.GetFixed();
            break;
        }
        case 6: c.GetText8Cut(text, kMaxDataSheetText); break;
        case 8: {
            uint8_t n = c.GetU8();
            if (n > 16) return false;  // more source ids than the model holds
            sourceCount = n;
            for (int i = 0; i < n; ++i) sourceIds[static_cast<size_t>(i)] = c.GetU16();
            subtype = c.GetU8();
            // Subtype 8 is the one that carries constants after the source ids.
            constantCount = subtype == 8 ? 4 : 0;
            for (int i = 0; i < constantCount; ++i) constants[static_cast<size_t>(i)] = c.GetFixed();
            break;
        }
        default: break;  // carried as raw bytes
    }
    return !c.Overflowed();
}

// Predicts the bytes that Write will emit, because the length byte goes out before the block.
// Types 3 and 7 take 2 bytes of source id and 16 of constants, and type 7 adds a flag byte. Type 8
// with three sources and subtype 8 takes 2 + 6 + 16 = 24. A change to Write needs the same change
// here.
size_t DataSheetParams::EncodedSize() const {
    switch (type) {
        case 0: return 0;
        case 1:
        case 2: return 1;
        case 3: return 18;
        case 4: return 3 + 4 * static_cast<size_t>(Type4ConstantCount(subtype));
        case 5: return 2 + 4 * static_cast<size_t>(constantCount);
        case 6: return Text8Bytes(text);
        case 7: return 19;
        case 8: return 2 + 2 * static_cast<size_t>(sourceCount) + (subtype == 8 ? 16 : 0);
        default: return 0;
    }
}

void DataSheetParams::Write(ByteCursor& c) const {
    switch (type) {
        case 1:
        case 2: c.PutU8(static_cast<uint8_t>(rawSize)); break;
        case 3:
        case 7:
            c.PutU16(static_cast<uint16_t>(sourceIds[0]));
            if (type == 7) {
                uint8_t bits = 0;
                for (int i = 0; i < 4; ++i)
                    if (type7Flags[static_cast<size_t>(i)]) bits = static_cast<uint8_t>(bits | (1u << i));
                c.PutU8(bits);
            }
            for (int i = 0; i < 4; ++i) c.PutFixed(constants[static_cast<size_t>(i)]);
            break;
        case 4:
            c.PutU16(static_cast<uint16_t>(sourceIds[0]));
            c.PutU8(static_cast<uint8_t>(subtype));
            for (int i = 0; i < Type4ConstantCount(subtype); ++i) c.PutFixed(constants[static_cast<size_t>(i)]);
            break;
        case 5:
            c.PutU16(static_cast<uint16_t>(sourceIds[0]));
            // The bound of 16 protects the array. A larger count would make the output shorter
            // than EncodedSize predicts, and DataSheetMeasurement::Write then refuses the record.
            for (int i = 0; i < constantCount && i < 16; ++i) c.PutFixed(constants[static_cast<size_t>(i)]);
            break;
        case 6: PutText8Cut(c, text); break;
        case 8:
            c.PutU8(static_cast<uint8_t>(sourceCount));
            for (int i = 0; i < sourceCount && i < 16; ++i)
                c.PutU16(static_cast<uint16_t>(sourceIds[static_cast<size_t>(i)]));
            c.PutU8(static_cast<uint8_t>(subtype));
            if (subtype == 8)
                for (int i = 0; i < 4; ++i) c.PutFixed(constants[static_cast<size_t>(i)]);
            break;
        default: break;
    }
}

// ---- Measurements ----

bool DataSheetMeasurement::UsesOldFlags() const {
    // A measurement without an owner has no version to consult and uses the newer flag layout.
    if (!owner) return false;
    uint32_t v = owner->ParseVersion();
    // Covers versions from 0.1 up to, but not including, 2.0, which parses to 0x20000. A version
    // without digits parses to 0 and counts as new.
    return v > 0 && v <= 0x1FFFF;
}

// Reads one record. The owner must be set and its version already read, because the meaning of the
// flag byte depends on them.
bool DataSheetMeasurement::Read(ByteCursor& c) {
    id = c.GetU16();
    c.GetText8Cut(name, kMaxDataSheetText);
    c.GetText8Cut(units, kMaxDataSheetText);
    type = c.GetU8();
    parameterLength = c.GetU8();
    if (c.Overflowed()) return false;
    // The block is copied whole before decoding, so that a type without a decoder can be written
    // back unchanged.
    rawParameters.assign(parameterLength, 0);
    c.GetBytes(rawParameters.data(), parameterLength);
    if (c.Overflowed()) return false;
    // The decoder gets a cursor limited to this block. It cannot run into the fields that follow,
    // and the outer cursor is already past the block whatever the decoder consumes.
    ByteCursor block(static_cast<const uint8_t*>(rawParameters.data()), rawParameters.size());
    if (!parameters.Read(block, type)) return false;

    uint8_t b = c.GetU8();
    flags = {};
    if (UsesOldFlags()) {
        // The old layout stores the whole byte as a value instead of eight bits. Write returns it
        // from flags[0].
        flags[0] = b;
        flags[2] = b;
        flags[3] = 1;
    } else {
        // Bits 4 and 5 come only from the language file.
        for (size_t i = 0; i < 8; ++i)
            if (i != 4 && i != 5) flags[i] = (b >> i) & 1;
    }
    resolution = c.GetFixed();
    decimals = c.GetU8();
    displayKind = c.GetU8();
    lowerLimit = c.GetFixed();
    upperLimit = c.GetFixed();
    extraValue1 = c.GetFixed();
    extraValue2 = c.GetFixed();
    return !c.Overflowed();
}

// Mirrors Read field by field. It returns false if the block does not fit its length byte, if the
// predicted length was wrong, or if the buffer ran out.
bool DataSheetMeasurement::Write(ByteCursor& c) const {
    c.PutU16(id);
    PutText8Cut(c, name);
    PutText8Cut(c, units);
    c.PutU8(type);
    // Known types are encoded again from the decoded fields, so edits to parameters take effect
    // and rawParameters is ignored.
    if (type <= 8) {
        size_t encoded = parameters.EncodedSize();
        if (encoded > 255) return false;
        c.PutU8(static_cast<uint8_t>(encoded));
        size_t before = c.Position();
        parameters.Write(c);
        // A wrong length byte would put a later reader out of step for the rest of the sheet.
        // After an overflow the comparison is skipped, and the final check reports the failure.
        if (!c.Overflowed() && c.Position() - before != encoded) return false;
    } else {
        // A type this system does not know keeps its block as read.
        if (rawParameters.size() > 255) return false;
        c.PutU8(static_cast<uint8_t>(rawParameters.size()));
        c.PutBytes(rawParameters.data(), rawParameters.size());
    }
    uint8_t b = 0;
    if (UsesOldFlags()) {
        b = static_cast<uint8_t>(flags[0]);
    } else {
        for (size_t i = 0; i < 8; ++i)
            if (flags[i]) b = static_cast<uint8_t>(b | (1u << i));
    }
    c.PutU8(b);
    c.PutFixed(resolution);
    c.PutU8(decimals);
    c.PutU8(displayKind);
    c.PutFixed(lowerLimit);
    c.PutFixed(upperLimit);
    c.PutFixed(extraValue1);
    c.PutFixed(extraValue2);
    return !c.Overflowed();
}

// ---- The sheet ----

DataSheetMeasurement* SensorDataSheet::AddMeasurement() {
    // The caller gets null once the sheet is full. Otherwise the sheet owns the new record and the
    // returned pointer is merely borrowed.
    if (measurementCount >= kMaxDataSheetMeasurements) return nullptr;
    auto& slot = measurements[measurementCount++];
    slot = std::make_unique<DataSheetMeasurement>();
    // A plain back pointer, used to look up the version. It stays valid only while the sheet
    // remains at the same address.
    slot->owner = this;
    return slot.get();
}

// A linear search that also works before sorting. If an id occurs more than once, the first in the
// current order is returned; null means that the id is absent.
DataSheetMeasurement* SensorDataSheet::FindMeasurement(uint16_t id) const {
    for (int i = 0; i < measurementCount && i < kMaxDataSheetMeasurements; ++i) {
        DataSheetMeasurement* m = measurements[static_cast<size_t>(i)].get();
        if (m && m->id == id) return m;
    }
    return nullptr;
}

// The table is flat, with the key of pair i at index 2i and its value at 2i + 1. The second bound
// guards against a pairCount larger than the table. The first matching key wins, and value may be
// null to test for presence alone.
bool SensorDataSheet::LookupPair(uint8_t key, uint8_t* value) const {
    for (int i = 0; i < pairCount && static_cast<size_t>(2 * i + 1) < pairTable.size(); ++i) {
        if (pairTable[static_cast<size_t>(2 * i)] == key) {
            if (value) *value = pairTable[static_cast<size_t>(2 * i + 1)];
            return true;
        }
    }
    return false;
}

// Packs the version text into one comparable number, with major in the upper 16 bits and minor in
// the lower. "1.23" gives 0x10017 and "12.3" gives 0xC0003. The minor part is a plain integer, so
// "1.5" ranks below "1.23". Characters other than digits and dots are ignored.
uint32_t SensorDataSheet::ParseVersion() const {
    uint32_t major = 0, minor = 0;
    bool inMinor = false;
    for (char ch : version) {
        if (ch >= '0' && ch <= '9') {
            uint32_t& n = inMinor ? minor : major;
            n = n * 10 + static_cast<uint32_t>(ch - '0');
        } else if (ch == '.') {
            inMinor = true;
        }
    }
    return (major << 16) + minor;
}

// Collects the parameter blocks of type 3 measurements, up to capacity, and returns how many were
// stored. The pointers refer into the sheet's own records and become invalid when those are
// replaced, for example by another Read.
int SensorDataSheet::CollectCalibrations(DataSheetParams** out, int capacity) const {
    int n = 0;
    for (int i = 0; i < measurementCount && i < kMaxDataSheetMeasurements && n < capacity; ++i) {
        DataSheetMeasurement* m = measurements[static_cast<size_t>(i)].get();
        if (m && m->type == 3) out[n++] = &m->parameters;
    }
    return n;
}

void SensorDataSheet::ResetLocalizedTexts() {
    textLanguage = 0;
    textSublanguage = 0;
    localizedName.Empty();
    for (auto& m : measurements) {
        if (!m) continue;
        m->localizedName.Empty();
        m->localizedUnits.Empty();
        m->localizedExtraText.Empty();
        // These two flags belong to the language texts and are cleared with them; Read never sets
        // them from the sheet.
        m->flags[4] = 0;
        m->flags[5] = 0;
    }
}

// Orders by id with empty slots last. The sort is stable, so records that share an id keep their
// relative order and FindMeasurement goes on returning the same one. Only the owning pointers
// move, so source links and borrowed pointers stay valid.
void SensorDataSheet::SortMeasurements() {
    int n = std::min<int>(measurementCount, kMaxDataSheetMeasurements);
    std::stable_sort(measurements.begin(), measurements.begin() + n, [](const auto& a, const auto& b) {
        if (!a || !b) return a && !b;
        return a->id < b->id;
    });
}

// Resolves the first source id of types 3, 4, 5 and 7 to a pointer, or to null if the sheet has no
// such measurement. It needs the complete list, since a record may refer to one that comes later.
// Type 8, which can hold several ids, gets no link here.
void SensorDataSheet::LinkSources() {
    for (auto& m : measurements) {
        if (!m) continue;
        uint8_t t = m->type;
        if (t == 3 || t == 4 || t == 5 || t == 7)
            m->parameters.source = m->parameters.sourceCount > 0
                                       ? FindMeasurement(static_cast<uint16_t>(m->parameters.sourceIds[0]))
                                       : nullptr;
    }
}

bool SensorDataSheet::Parse(const uint8_t* bytes, size_t length) {
    ByteCursor cursor(bytes, length);
    return Read(cursor);
}

// The cursor must stand at the beginning of its buffer, because the checksum and the size
// comparison are counted from there. An error does not always leave the model empty: after a
// checksum or size mismatch the measurements just read remain, sorted and linked.
bool SensorDataSheet::Read(ByteCursor& c) {
    error = 0;
    sensorId = c.GetU16();
    maximumSize = c.GetU16();
    size = c.GetU16();
    extensionSize = c.GetU16();
    rateGroup = c.GetU16();
    c.GetBytes(version.data(), 4);
    // One byte more than the field, so that a code filling all ten bytes is still terminated.
    char codeBytes[11] = {};
    c.GetBytes(codeBytes, 10);
    code = std::u16string_view(platform::ToWide(codeBytes));
    uint16_t count = c.GetU16();
    c.GetBytes(icon.data(), icon.size());
    c.GetText8Cut(name, kMaxDataSheetText);
    slowestPeriod = c.GetU32();
    fastestPeriod = c.GetU32();
    defaultRate = c.GetU32();
    spareWord1 = c.GetU32();
    spareWord2 = c.GetU32();

    // The old records go before the header is judged, so a rejected sheet does not keep
    // measurements from a previous one.
    for (auto& m : measurements) m.reset();
    measurementCount = 0;
    if (size > kMaxDataSheetSize || maximumSize < size) {
        error = DataSheetError::BadSize;
        return false;
    }
    // Must come before the loop: AddMeasurement returns null when the sheet is full, and the loop
    // uses its result unchecked.
    if (count > kMaxDataSheetMeasurements) {
        error = DataSheetError::TooManyMeasurements;
        return false;
    }
    if (!c.Overflowed()) {
        for (int i = 0; i < count; ++i) {
            DataSheetMeasurement* m = AddMeasurement();
            if (!m->Read(c)) {
                error = DataSheetError::BadRecord;
                return false;
            }
        }
    }
    SortMeasurements();

    if (!c.Overflowed()) {
        // The checksum covers everything before itself, while size includes its 4 bytes. With a
        // size of 200, the sum runs over 196 bytes and the cursor must stand at 200 after reading
        // it.
        size_t before = c.Position();
        checksum = c.GetU32();
        if (c.Overflowed())
            error = DataSheetError::NoChecksum;
        else if (checksum != DataSheetChecksum(c.Begin(), before))
            error = DataSheetError::ChecksumMismatch;
        else if (c.Position() != size)
            error = DataSheetError::SizeMismatch;
    }
    // The extension is read only after a sound main part. Its size includes a 4-byte checksum, so
    // a value of 4 or less means that there are no records.
    if (error == 0 && !c.Overflowed() && IsVersion2() && extensionSize > 4) ReadExtension(c);
    LinkSources();
    // Gives an error code to an overflow that no earlier step has reported, such as a header cut
    // short; a more specific code is kept.
    if (error == 0 && c.Overflowed()) error = DataSheetError::BadRecord;
    return error == 0;
}

// Decodes one record body and returns false if it ends too early or has bytes left over.
// Measurement texts are attached by id, so the measurements must have been read before.
bool SensorDataSheet::ReadExtensionRecord(uint8_t type, ByteCursor& body) {
    switch (type) {
        case 3:
            while (body.Remaining() > 0 && !body.Overflowed()) {
                uint16_t id = body.GetU16();
                WString text;
                body.GetText8Cut(text, kMaxDataSheetText);
                // An id the sheet lacks has its text stepped over.
                if (DataSheetMeasurement* m = FindMeasurement(id); m && !body.Overflowed()) m->extraText = text;
            }
            break;
        case 2: {
            uint16_t word = body.GetU16();
            // The low 10 bits are the language and the upper 6 the sublanguage: 0x0409 gives
            // language 9 and sublanguage 1.
            textLanguage = word & 0x3FF;
            textSublanguage = static_cast<uint16_t>(word >> 10);
            body.GetText16Cut(localizedName, kMaxDataSheetText);
            while (body.Remaining() > 0 && !body.Overflowed()) {
                uint16_t id = body.GetU16();
                // The three texts are read before the lookup, so the cursor reaches the next id
                // even when the sheet has no such measurement.
                WString n, u, x;
                body.GetText16Cut(n, kMaxDataSheetText);
                body.GetText16Cut(u, kMaxDataSheetText);
                body.GetText16Cut(x, kMaxDataSheetText);
                if (DataSheetMeasurement* m = FindMeasurement(id); m && !body.Overflowed()) {
                    m->localizedName = n;
                    m->localizedUnits = u;
                    m->localizedExtraText = x;
                }
            }
            break;
        }
        case 1: {
            // The division drops an incomplete last entry; its bytes stay unread, and the check at
            // the end then rejects the record.
            size_t entries = body.Remaining() / kPairEntrySize;
            pairTable.assign(2 * entries, 0);
            pairCount = static_cast<int>(entries);
            for (size_t i = 0; i < entries; ++i) {
                pairTable[2 * i] = body.GetU8();
                pairTable[2 * i + 1] = body.GetU8();
                uint8_t zeros[16];
                body.GetBytes(zeros, sizeof zeros);
            }
            break;
        }
        default: return true;  // other records are skipped by their length
    }
    return !body.Overflowed() && body.Remaining() == 0;
}

bool SensorDataSheet::ReadExtension(ByteCursor& c) {
    size_t start = c.Position();
    // The extension size includes the closing checksum, which is not a record. With a start of 200
    // and a size of 50, the records end at 246 and the checksum fills the last 4 bytes.
    size_t end = start + extensionSize - 4;
    while (c.Position() < end && !c.Overflowed()) {
        uint8_t type = c.GetU8();
        uint16_t length = c.GetU16();
        if (c.Overflowed() || c.Remaining() < length) {
            c.Skip(length);  // a body past the image's end: the image is short
            break;
        }
        // Each body is read within its own length, so a faulty record never moves the reader out of step.
        ByteCursor body(c.Current(), length);
        // A bad record is noted but the loop goes on, so intact records after it still reach the
        // model. A checksum failure found later replaces this error.
        if (!ReadExtensionRecord(type, body)) error = DataSheetError::BadRecord;
        // The body was read through its own cursor, so the main one is still at the start of the
        // body and has to be moved past it.
        c.Skip(length);
    }
    if (c.Overflowed()) return false;
    size_t before = c.Position();
    uint32_t sum = c.GetU32();
    if (c.Overflowed()) {
        error = DataSheetError::NoChecksum;
        return false;
    }
    // This sum covers the extension records alone, not the main part before them.
    if (sum != DataSheetChecksum(c.Begin() + start, before - start)) {
        error = DataSheetError::ChecksumMismatch;
        return false;
    }
    return error == 0;
}

bool SensorDataSheet::Serialize(uint8_t* buffer, size_t capacity, size_t* produced) {
    ByteCursor cursor(buffer, capacity);
    return Write(cursor, produced);
}

// Not a const operation: it sorts the measurements and updates size, checksum and, for version 2,
// extensionSize to match the output. The cursor may start at any position, since offsets are taken
// relative to start.
bool SensorDataSheet::Write(ByteCursor& c, size_t* produced) {
    error = 0;
    size_t start = c.Position();
    c.PutU16(sensorId);
    c.PutU16(maximumSize);
    c.PutU16(size);
    c.PutU16(extensionSize);
    c.PutU16(rateGroup);
    c.PutBytes(version.data(), 4);
    std::string codeBytes = platform::FromWide(code.View());
    // Brings the code to exactly ten bytes, padding a short one with zeros and cutting a long one.
    codeBytes.resize(10, '\0');
    c.PutBytes(codeBytes.data(), 10);
    c.PutU16(measurementCount);
    c.PutBytes(icon.data(), icon.size());
    PutText8Cut(c, name);
    c.PutU32(slowestPeriod);
    c.PutU32(fastestPeriod);
    c.PutU32(defaultRate);
    c.PutU32(spareWord1);
    c.PutU32(spareWord2);

    if (measurementCount > kMaxDataSheetMeasurements) {
        error = DataSheetError::TooManyMeasurements;
        return false;
    }
    SortMeasurements();
    for (int i = 0; i < measurementCount; ++i) {
        const DataSheetMeasurement* m = measurements[static_cast<size_t>(i)].get();
        if (!m || !m->Write(c)) {
            error = DataSheetError::BadRecord;
            return false;
        }
    }

    // Marks where the main checksum belongs. Four zero bytes are reserved there so that the
    // extension can be appended before the sum is known.
    size_t placeholder = c.Position();
    if (!c.Overflowed()) {
        size = static_cast<uint16_t>(placeholder - start + 4);
        // Offset 4 is the size field, after the two 16-bit words for sensor id and maximum size.
        // The value put there earlier was the one from before this write.
        c.PutU16(size, static_cast<int>(start + 4));
        c.PutU32(0);
    }
    if (!c.Overflowed() && IsVersion2()) WriteExtension(c);
    if (!c.Overflowed()) {
        // Computed last because the header it covers is patched twice, with size above and with
        // extensionSize inside WriteExtension. An earlier sum would not match the finished bytes.
        checksum = DataSheetChecksum(c.Begin() + start, placeholder - start);
        c.PutU32(checksum, static_cast<int>(placeholder));
    }
    if (c.Overflowed()) error = DataSheetError::BadRecord;
    // Set on overflow too, so the return value decides whether the count means a complete image.
    // The early returns above leave it untouched.
    if (produced) *produced = c.Position() - start;
    return error == 0;
}

// Extension texts are found by id, so a sheet that repeats an id carries them for the first only.
bool SensorDataSheet::IsFirstOfItsId(int i) const {
    // The slot must be filled. Write makes sure of this by refusing a sheet with an empty one
    // before it reaches the extension.
    const DataSheetMeasurement* m = measurements[static_cast<size_t>(i)].get();
    return FindMeasurement(m->id) == m;
}

// Appends the extension records and their checksum. It must run directly after the main part, with
// size already updated, because the start of the sheet is worked out from both.
void SensorDataSheet::WriteExtension(ByteCursor& c) {
    size_t start = c.Position();
    size_t sheetStart = start - size;  // size covers the main part up to here
    // Writes a type byte, a provisional length and the body, then patches the real length in. The
    // length counts the body alone, not the 3 bytes in front of it, which is what ReadExtension
    // expects.
    auto record = [&c](uint8_t type, auto&& body) {
        c.PutU8(type);
        size_t lengthAt = c.Position();
        c.PutU16(0);
        size_t bodyStart = c.Position();
        body();
        if (!c.Overflowed()) c.PutU16(static_cast<uint16_t>(c.Position() - bodyStart), static_cast<int>(lengthAt));
    };
    int n = std::min<int>(measurementCount, kMaxDataSheetMeasurements);
    record(3, [&] {
        for (int i = 0; i < n; ++i) {
            const auto& m = measurements[static_cast<size_t>(i)];
            if (!IsFirstOfItsId(i)) continue;
            c.PutU16(m->id);
            PutText8Cut(c, m->extraText);
        }
    });
    record(2, [&] {
        // Packs the word that ReadExtensionRecord splits: language 9 and sublanguage 1 give
        // 0x0409.
        c.PutU16(static_cast<uint16_t>((textLanguage & 0x3FF) | (textSublanguage << 10)));
        PutText16Cut(c, localizedName);
        for (int i = 0; i < n; ++i) {
            const auto& m = measurements[static_cast<size_t>(i)];
            if (!IsFirstOfItsId(i)) continue;
            c.PutU16(m->id);
            PutText16Cut(c, m->localizedName);
            PutText16Cut(c, m->localizedUnits);
            PutText16Cut(c, m->localizedExtraText);
        }
    });
    // A sheet without pairs gets no such record, whereas the two text records are written even if
    // their texts are empty.
    if (pairCount > 0) {
        record(1, [&] {
            static const uint8_t zeros[16] = {};
            for (int i = 0; i < pairCount && static_cast<size_t>(2 * i + 1) < pairTable.size(); ++i) {
                c.PutU8(pairTable[static_cast<size_t>(2 * i)]);
                c.PutU8(pairTable[static_cast<size_t>(2 * i + 1)]);
                c.PutBytes(zeros, sizeof zeros);
            }
        });
    }
    // The sizes are not patched after an overflow; Write sees the same cursor state and reports
    // the error.
    if (c.Overflowed()) return;
    // The added 4 stands for the checksum written just below, matching the subtraction in
    // ReadExtension.
    extensionSize = static_cast<uint16_t>(c.Position() - start + 4);
    // Offset 6 is the extension size in the main header, directly after size.
    c.PutU16(extensionSize, static_cast<int>(sheetStart + 6));
    c.PutU32(DataSheetChecksum(c.Begin() + start, c.Position() - start));
}
