// Run-length coding of bitmap rows. The encoder walks each row comparing neighbouring units: a run of equal
// units becomes a repeat, a run of unequal ones a literal when it holds at least three units, else single
// repeats; runs stop at 255 units and at the row's end. The unit comparisons are specialised by unit size,
// since this runs over every pixel of every picture a page saves.
#include "app/RLECompressor.h"

#include <cstring>

namespace {

template <int U>
inline bool SameUnit(const uint8_t* a, const uint8_t* b) {
    if constexpr (U == 1) return *a == *b;
    if constexpr (U == 2) return a[0] == b[0] && a[1] == b[1];
    // Compared byte by byte, since reading four bytes at once would take in the next unit or run
    // past the last one.
    if constexpr (U == 3) return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    if constexpr (U == 4) {
        uint32_t x, y;
        // Copying into integers avoids any demand on the alignment of the rows.
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y;
    }
    return false;
}

inline bool SameUnitN(const uint8_t* a, const uint8_t* b, int n) { return std::memcmp(a, b, size_t(n)) == 0; }

// One row into out (or only counted); answers the bytes written.
template <int U>
int64_t EncodeRow(const uint8_t* row, int units, int unitSize, uint8_t* out) {
    const int us = U > 0 ? U : unitSize;
    int64_t written = 0;
    auto same = [&](int i, int j) {
        if constexpr (U > 0)
            return SameUnit<U>(row + size_t(i) * U, row + size_t(j) * U);
        else
            return SameUnitN(row + size_t(i) * us, row + size_t(j) * us, us);
    };
    // Moves written on even without output, so the counting pass and the writing pass agree;
    // Compress sizes its buffer by the first.
    auto repeat = [&](int at, int count) {
        if (out) {
            out[written] = uint8_t(count);
            std::memcpy(out + written + 1, row + size_t(at) * us, size_t(us));
        }
        written += 1 + us;
    };
    // The leading 0 marks a literal, which works because a repeat is never written with a count of
    // 0.
    auto literal = [&](int at, int count) {
        if (out) {
            out[written] = 0;
            out[written + 1] = uint8_t(count);
            std::memcpy(out + written + 2, row + size_t(at) * us, size_t(count) * us);
        }
        written += 2 + int64_t(count) * us;
    };
    int cursor = 0;
    while (cursor < units) {
        // These count neighbouring pairs, not units: equal pairs number one less than the units
        // they cover. At most one of the two is above 0 at a time.
        int equal = 0, unequal = 0;
        int prev = cursor;
        for (;;) {
            const int next = prev + 1;
            // At the row's end a literal leaves out the last unit, which the next pass codes
            // alone: A B C D becomes 0 3 A B C, then 1 D.
            if (next >= units) {
                if (equal > 0)
                    repeat(cursor, equal + 1), cursor += equal + 1;
                else if (unequal >= 3)
                    literal(cursor, unequal), cursor += unequal;
                else
                    repeat(cursor, 1), cursor += 1;
                break;
            }
            if (same(prev, next)) {
                // The unit at prev already belongs to the coming repeat, so the literal stops
                // before it: A B C D D gives a literal of A B C, then D twice. Two units cost 2 +
                // 2 * unit size either way; from three on a literal saves bytes. For a shorter run
                // only the first unit is written and the scan starts again at the next.
                if (unequal > 0) {
                    if (unequal >= 3)
                        literal(cursor, unequal), cursor += unequal;
                    else
                        repeat(cursor, 1), cursor += 1;
                    break;
                }
                // 254 equal pairs are 255 units, the most a count byte can hold.
                if (++equal == 254) {
                    repeat(cursor, 255), cursor += 255;
                    break;
                }
            } else {
                if (equal > 0) {
                    repeat(cursor, equal + 1), cursor += equal + 1;
                    break;
                }
                // Here the literal takes all 255 units, the last one included, because the run is
                // cut by length and not by a repeat.
                if (++unequal == 254) {
                    literal(cursor, 255), cursor += 255;
                    break;
                }
            }
            prev = next;
        }
    }
    return written;
}

// Steps through the rows by their stride, so padding is never read and no run crosses into the
// next row.
template <int U>
int64_t EncodeAll(const uint8_t* rows, int count, int rowBytes, int units, int unitSize, uint8_t* out) {
    int64_t total = 0;
    for (int r = 0; r < count; ++r)
        total += EncodeRow<U>(rows + size_t(r) * size_t(rowBytes), units, unitSize, out ? out + total : nullptr);
    return total;
}

}  // namespace

int RLECompressor::Encode(const uint8_t* rows, uint8_t* out) {
    // Units wider than the stride would be read from the next row, and past the buffer on the last
    // one.
    if (!rows || rows_ <= 0 || unitsPerRow_ <= 0 || unitSize_ <= 0 || int64_t(unitsPerRow_) * unitSize_ > rowBytes_)
        return 0;
    int64_t n = 0;
    switch (unitSize_) {
        case 1: n = EncodeAll<1>(rows, rows_, rowBytes_, unitsPerRow_, 1, out); break;
        case 2: n = EncodeAll<2>(rows, rows_, rowBytes_, unitsPerRow_, 2, out); break;
        case 3: n = EncodeAll<3>(rows, rows_, rowBytes_, unitsPerRow_, 3, out); break;
        case 4: n = EncodeAll<4>(rows, rows_, rowBytes_, unitsPerRow_, 4, out); break;
        default: n = EncodeAll<0>(rows, rows_, rowBytes_, unitsPerRow_, unitSize_, out); break;
    }
    return n > INT32_MAX ? -1 : int(n);
}

// An answer of 0 or more does not mean the picture is complete: a stream may end early, so callers
// compare the length with the one they expect.
int RLECompressor::Decode(int streamLength, const uint8_t* stream, uint8_t* out, int64_t outCapacity) {
    // The smallest run takes two bytes, so nothing can be decoded; this gives 0, not -1.
    if (streamLength <= 1 || !stream) return 0;
    if (unitSize_ <= 0 || unitsPerRow_ <= 0 || int64_t(unitsPerRow_) * unitSize_ > rowBytes_) return -1;
    const int64_t padding = rowBytes_ - int64_t(unitsPerRow_) * unitSize_;
    // When only counting, the layout's own size is the limit and outCapacity is ignored.
    const int64_t limit = out ? outCapacity : int64_t(rows_ > 0 ? rows_ : 0) * rowBytes_;
    const size_t us = size_t(unitSize_);
    int64_t produced = 0;
    int inRow = 0;  // units of the current row produced so far
    size_t pos = 0;
    const size_t end = size_t(streamLength);
    // Appends count units from src (step 0: the same unit each time), padding rows as they fill.
    auto put = [&](const uint8_t* src, int count, size_t step) -> bool {
        while (count > 0) {
            // Splits a run at the row's end, where padding must come in. With 5 units per row, a
            // repeat of 7 gives 5 units, the padding, then 2 more.
            const int take = count < unitsPerRow_ - inRow ? count : unitsPerRow_ - inRow;
            const int64_t bytes = int64_t(take) * int64_t(us);
            // Tested before anything is written, and again for the padding, so output never passes
            // the limit.
            if (produced + bytes > limit) return false;
            if (out) {
                if (step == 0) {
                    uint8_t* d = out + produced;
                    if (us == 1)
                        std::memset(d, *src, size_t(take));
                    else
                        for (int k = 0; k < take; ++k, d += us) std::memcpy(d, src, us);
                } else {
                    std::memcpy(out + produced, src, size_t(bytes));
                    src += bytes;
                }
            }
            produced += bytes;
            count -= take;
            inRow += take;
            if (inRow == unitsPerRow_) {
                if (produced + padding > limit) return false;
                if (out && padding) std::memset(out + produced, 0, size_t(padding));
                produced += padding;
                inRow = 0;
            }
        }
        return true;
    };
    // A single byte left at the end is ignored. At least two remaining bytes also keep the
    // unsigned subtractions below from wrapping.
    while (end - pos >= 2) {
        const uint8_t count = stream[pos];
        if (count != 0) {
            if (end - pos - 1 < us) return -1;
            if (!put(stream + pos + 1, count, 0)) return -1;
            pos += 1 + us;
        } else {
            // A literal of 0 units produces nothing but still moves two bytes on, so the loop
            // always ends.
            const size_t n = stream[pos + 1];
            if (end - pos - 2 < n * us) return -1;
            if (!put(stream + pos + 2, int(n), 1)) return -1;
            pos += 2 + n * us;
        }
    }
    return produced > INT32_MAX ? -1 : int(produced);
}
