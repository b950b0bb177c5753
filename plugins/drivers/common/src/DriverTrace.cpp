#include "drivers/DriverTrace.h"

DriverTrace& DriverTrace::Instance() {
    static DriverTrace trace;  // stateless: one for the whole process is enough
    return trace;
}

void DriverTrace::Line(const char*, ...) {}

void DriverTrace::HexDump(const void*, int) {}
