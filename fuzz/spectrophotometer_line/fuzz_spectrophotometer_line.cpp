// A spectrophotometer's reply line is outside input: any text gives a wavelength of at most three
// digits, a known mode and readings that are numbers (never NaN).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acquisition/sources/Spectronic20D.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string line;
    for (size_t i = 0; i < size; ++i) line += char16_t(data[i]);
    const Spec20DReading r = Spectronic20D::ParseLine(line);
    if (r.wavelength < -99 || r.wavelength > 999 || r.mode < -1 || r.mode > 3) std::abort();
    if (std::isnan(r.value)) std::abort();
    if (line.size() == 16 && (Spec20DDriver::IdentifiesInstrument(std::string(data, data + size)) !=
                              (r.mode >= 0 && line[3] == u'N' && line[4] == u'M')))
        std::abort();
    double absorbance = 0, transmittance = 0;
    Spectronic20D::Convert(r, &absorbance, &transmittance);
    if (std::isnan(absorbance) || std::isnan(transmittance)) std::abort();
    return 0;
}
