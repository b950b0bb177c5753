// Writes the heart-rate screen's beat sound: a WAVE file of 0.15 s at 22050 Hz, 16-bit mono, a low thump
// (two decaying tones). Run by the build; the same bytes on every machine.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_beat_wave <out.wav>\n");
        return 2;
    }
    constexpr uint32_t kRate = 22050;
    constexpr uint32_t kFrames = kRate * 15 / 100;
    std::vector<uint8_t> samples;
    for (uint32_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / kRate;
        const double envelope = std::exp(-t * 30.0) * std::min(1.0, t * 400.0);
        const double s = 0.7 * std::sin(2 * M_PI * 60.0 * t) + 0.3 * std::sin(2 * M_PI * 120.0 * t);
        Put16(samples, uint32_t(int32_t(std::lround(s * envelope * 24000.0))) & 0xFFFF);
    }
    std::vector<uint8_t> file;
    PutTag(file, "RIFF");
    Put32(file, uint32_t(36 + samples.size()));
    PutTag(file, "WAVE");
    PutTag(file, "fmt ");
    Put32(file, 16);
    Put16(file, 1);  // PCM
    Put16(file, 1);  // mono
    Put32(file, kRate);
    Put32(file, kRate * 2);
    Put16(file, 2);
    Put16(file, 16);
    PutTag(file, "data");
    Put32(file, uint32_t(samples.size()));
    file.insert(file.end(), samples.begin(), samples.end());
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
