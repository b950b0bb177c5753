// The program's run-length coding of bitmap rows. Each row is coded on its own as runs of units (a unit is
// one pixel of 8 or more bits, else one byte of the row): a repeat is a count 1..255 and one unit, a literal
// is 0, a count and that many units. The row padding is not stored; decoding puts it back as zeros.
#pragma once
#include <cstdint>

// The abstract coder: a null output only counts.
class Compressor {
public:
    virtual ~Compressor() = default;
    // The stream of all rows; answers its length in bytes.
    virtual int Encode(const uint8_t* rows, uint8_t* out) = 0;
    // The rows of a stream; answers the bytes produced, or -1 for a stream that runs past its end or
    // makes more than outCapacity bytes.
    virtual int Decode(int streamLength, const uint8_t* stream, uint8_t* out, int64_t outCapacity) = 0;
};

class RLECompressor : public Compressor {
public:
    // rows, row stride in bytes (padding included), unit size in bytes, units per row.
    RLECompressor(int rows, int rowBytes, int unitSize, int unitsPerRow)
        : rows_(rows), rowBytes_(rowBytes), unitSize_(unitSize), unitsPerRow_(unitsPerRow) {}
    int Encode(const uint8_t* rows, uint8_t* out) override;
    int Decode(int streamLength, const uint8_t* stream, uint8_t* out, int64_t outCapacity) override;

private:
    int rows_;
    int rowBytes_;
    int unitSize_;
    int unitsPerRow_;
};
