// The driver modules' trace sink: every operation hands it a line or a block, and it discards them.
// Kept as the one place a trace would go.
#pragma once
#include <cstdint>

class DriverTrace {
public:
    static DriverTrace& Instance();
    // A printf-style line.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A hex dump of a block.
    void HexDump(const void* data, int length);
};
