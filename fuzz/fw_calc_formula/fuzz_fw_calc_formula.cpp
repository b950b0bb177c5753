// Any UTF-16 text typed into the datalogger's calculator: set as a formula beside two data columns and
// an earlier formula, then 100 rows read and the value range asked, in radians or degrees.
#include <cstdint>
#include <cstring>
#include <string>

#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"

namespace {

struct Columns {
    fw::UserDataSource a, b;
    Columns() {
        for (uint32_t i = 0; i < 120; ++i) {
            a.SetValue(i, float(i % 17) - 8);
            b.SetValue(i, float(i) * 0.25f);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Columns columns;  // "Data 1" and "Data 2"
    if (size < 1) return 0;
    std::u16string text((size - 1) / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data + 1, text.size() * 2);
    auto* earlier = new fw::LoggerCalculation(false, true);
    earlier->SetText(fw::WString(u"k = [Data 1]*2"));
    auto* f = new fw::LoggerCalculation(data[0] & 1, true);
    f->SetAngleMode(data[0] & 2 ? 1 : 2);
    f->SetText(fw::WString(text.c_str()));
    float rows[2 * 100];
    uint32_t position = 0;
    uint16_t got = 0;
    f->ReadPoints(position, 0, rows, 100, got);
    float lo, hi;
    f->GetRange(1, 0, lo, hi);
    earlier->SetText(fw::WString(u"k = [Data 2]+1"));  // recompiles whatever reads it
    fw::LoggerCalculation::DeleteAll();
    return 0;
}
