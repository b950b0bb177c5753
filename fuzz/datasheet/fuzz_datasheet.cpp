// Parses a sensor datasheet from arbitrary bytes. A sheet that parses must serialise, and the image
// must parse back to the same sheet and serialise to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"

namespace {

// Aborting turns a broken expectation into a crash that the fuzzer reports together with the
// input, and unlike assert it still works when NDEBUG is defined.
void Check(bool ok) {
    if (!ok) std::abort();
}

// Compares two separately parsed sheets field by field and aborts at the first difference.
void CheckSame(const SensorDataSheet& a, const SensorDataSheet& b) {
    Check(a.sensorId == b.sensorId && a.maximumSize == b.maximumSize && a.rateGroup == b.rateGroup);
    Check(a.version == b.version && a.code.View() == b.code.View() && a.icon == b.icon);
    Check(a.name.View() == b.name.View() && a.localizedName.View() == b.localizedName.View());
    Check(a.textLanguage == b.textLanguage && a.textSublanguage == b.textSublanguage);
    Check(a.slowestPeriod == b.slowestPeriod && a.fastestPeriod == b.fastestPeriod && a.defaultRate == b.defaultRate);
    Check(a.spareWord1 == b.spareWord1 && a.spareWord2 == b.spareWord2);
    Check(a.pairCount == b.pairCount && a.pairTable == b.pairTable);
    // Must come before the loop, which uses a's count to index both sheets.
    Check(a.measurementCount == b.measurementCount);
    for (int i = 0; i < a.measurementCount; ++i) {
        const DataSheetMeasurement& x = *a.MeasurementAt(i);
        const DataSheetMeasurement& y = *b.MeasurementAt(i);
        Check(x.id == y.id && x.type == y.type && x.flags == y.flags);
        Check(x.name.View() == y.name.View() && x.units.View() == y.units.View());
        Check(x.extraText.View() == y.extraText.View());
        Check(x.localizedName.View() == y.localizedName.View() && x.localizedUnits.View() == y.localizedUnits.View());
        Check(x.localizedExtraText.View() == y.localizedExtraText.View());
        const DataSheetParams& p = x.parameters;
        const DataSheetParams& q = y.parameters;
        Check(p.rawSize == q.rawSize && p.sourceCount == q.sourceCount && p.sourceIds == q.sourceIds);
        Check(p.subtype == q.subtype && p.type7Flags == q.type7Flags && p.text.View() == q.text.View());
        Check(p.constantCount == q.constantCount && p.constants == q.constants);
        // Each sheet has its own pointer here, so only presence is compared, not the address or
        // what it points to.
        Check((p.source == nullptr) == (q.source == nullptr));
        // Raw parameters are compared only for types above 8: type 9 is checked here, while type 8
        // relies on the decoded fields above.
        if (x.type > 8) Check(x.rawParameters == y.rawParameters);
        Check(x.resolution == y.resolution && x.decimals == y.decimals && x.displayKind == y.displayKind);
        Check(x.lowerLimit == y.lowerLimit && x.upperLimit == y.upperLimit);
        Check(x.extraValue1 == y.extraValue1 && x.extraValue2 == y.extraValue2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SensorDataSheet sheet;
    // Refusing the input is a normal outcome; the checks below apply only to sheets that parsed.
    if (!sheet.Parse(data, size)) return 0;
    // The main part never grows; the extension is bounded by its 16-bit size word.
    std::vector<uint8_t> first(kMaxDataSheetSize + 65536), second(first.size());
    size_t n1 = 0, n2 = 0;
    Check(sheet.Serialize(first.data(), first.size(), &n1));
    SensorDataSheet back;
    // Passes only the n1 bytes written, so the unused rest of the buffer is not parsed.
    Check(back.Parse(first.data(), n1));
    CheckSame(sheet, back);
    Check(back.Serialize(second.data(), second.size(), &n2));
    // Lengths go first: 120 against 118 bytes fails before any byte is compared. The byte
    // comparison also covers serialised content that CheckSame does not look at.
    Check(n1 == n2 && std::equal(first.begin(), first.begin() + static_cast<long>(n1), second.begin()));
    return 0;
}
