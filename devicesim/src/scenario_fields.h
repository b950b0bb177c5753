// Small helpers every simulated device shares: numbers in scenario commands (whole field, inside a
// range) and copying a prepared answer into the host's transfer buffer.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devicesim {

// The whole of `text` as an integer in [lo, hi] (base 10 unless told otherwise).
template <typename T>
bool ScenarioInteger(std::string_view text, T lo, T hi, T* out, int base = 10) {
    T v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The whole of `text` as a finite number.
inline bool ScenarioReal(std::string_view text, double* out) {
    std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Copies as much of `bytes` as fits into `out`; the count goes to *moved. Always succeeds (0).
inline uint32_t CopyAnswer(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out, uint32_t* moved) {
    const size_t n = std::min(bytes.size(), out.size());
    std::copy_n(bytes.begin(), n, out.begin());
    *moved = uint32_t(n);
    return 0;
}

// Lists a simulated serial port under SERIALCOMM for the programs to find. Empty when listed, else why not:
// a settings store that cannot be used (damaged, or another user's where others can write) is named with
// its reason.
std::string ListSerialPort(std::string_view port, const std::string& devicePath);

}  // namespace devicesim
