// What the loop-backs from Tonesmith to Tonelens share: ALSA's file device as the sound card, and the
// largest elements of the spectrum Tonelens shows.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace loopback {

// The PCM "vxplay" writes what is played into `file`; "vxcapture" reads `file` as what is captured (the
// null device below each sets no pace). The configuration is written into `folder` and named by
// ALSA_CONFIG_PATH for the object's life; Use chooses the PCM (VX_ALSA_PCM).
class AlsaFileSound {
public:
    AlsaFileSound(const std::filesystem::path& folder, std::filesystem::path file) : file_(std::move(file)) {
        const std::string conf = (folder / "asound.conf").string();
        std::ofstream(conf) << "pcm.vxplay {\n  type file\n  slave.pcm { type null }\n  file \"" << file_.string()
                            << "\"\n  format \"raw\"\n}\n"
                               "pcm.vxcapture {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n"
                               "  infile \""
                            << file_.string() << "\"\n  format \"raw\"\n}\n";
        ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    }
    ~AlsaFileSound() {
        ::unsetenv("VX_ALSA_PCM");
        ::unsetenv("ALSA_CONFIG_PATH");
    }
    AlsaFileSound(const AlsaFileSound&) = delete;
    AlsaFileSound& operator=(const AlsaFileSound&) = delete;

    void Use(const char* pcm) { ::setenv("VX_ALSA_PCM", pcm, 1); }
    // The bytes played so far.
    uintmax_t Size() const {
        std::error_code e;
        const uintmax_t n = std::filesystem::file_size(file_, e);
        return e ? 0 : n;
    }

private:
    std::filesystem::path file_;
};

// The two largest elements of a shown spectrum of 512 points (elements 2..513; element 1 is 0 Hz), the
// lower first.
inline std::pair<int, int> TwoLargestElements(const double* shown) {
    std::vector<int> order;
    for (int e = 2; e <= 513; ++e) order.push_back(e);
    std::partial_sort(order.begin(), order.begin() + 2, order.end(), [&](int a, int b) { return shown[a] > shown[b]; });
    return {std::min(order[0], order[1]), std::max(order[0], order[1])};
}

}  // namespace loopback
