// Golden files: byte-exact files, and pictures of two-bit screen images (four pixels a byte, leftmost in bits 7-6, 0
// lightest): the image is shown in the simulator's contrast-0 greys and compared pixel for pixel with a PNG in the
// source tree. On a difference the picture is left beside the golden as <name>.actual.png; OSTRO_UPDATE_GOLDENS=1
// rewrites the golden instead (look at every rewritten picture before committing it).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/imaging/png.h"
#include "testsupport/TempFolder.h"

namespace testsupport {

inline constexpr uint32_t kOstroGreys[4] = {0xD2E1D2, 0xC3D2C3, 0x5A5F5A, 0x000000};

// The pixels of a two-bit image as RGB.
inline std::vector<uint32_t> TwoBitToRgb(const uint8_t* bits, int width, int height) {
    std::vector<uint32_t> px(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            px[i] = kOstroGreys[(bits[i / 4] >> (6 - 2 * (x % 4))) & 3];
        }
    return px;
}

// A golden's path from its path below the source tree (VX_SOURCE_DIR, set for every test).
inline std::filesystem::path SourcePath(const std::string& relative) {
    const char* root = std::getenv("VX_SOURCE_DIR");
    return std::filesystem::path(root ? root : ".") / relative;
}

// With OSTRO_UPDATE_GOLDENS=1: writes bytes as the golden, removes a left-over actual, and is true.
inline bool RewroteGolden(const std::filesystem::path& golden, const std::filesystem::path& actual,
                          const std::string& bytes) {
    const char* update = std::getenv("OSTRO_UPDATE_GOLDENS");
    if (!update || std::string(update) != "1") return false;
    // A new golden's folder is made; a golden that could not be written is no rewrite.
    std::error_code ec;
    std::filesystem::create_directories(golden.parent_path(), ec);
    WriteFile(golden, bytes);
    if (!std::filesystem::exists(golden, ec) || std::filesystem::file_size(golden, ec) != bytes.size()) return false;
    std::filesystem::remove(actual, ec);
    return true;
}

// RGB pixels (0xRRGGBB, rows top-down) against a PNG below the source tree.
inline ::testing::AssertionResult MatchesGoldenRgb(const std::vector<uint32_t>& px, int width, int height,
                                                   const std::string& relative) {
    const std::filesystem::path golden = SourcePath(relative);
    std::filesystem::path actual = golden;
    actual.replace_extension(".actual.png");
    const std::string png = platform::imaging::EncodePng(px, width, height);
    if (RewroteGolden(golden, actual, png)) return ::testing::AssertionSuccess() << "rewrote " << golden;
    const std::string stored = ReadFile(golden);
    platform::imaging::Pixels want;
    std::string error;
    if (!platform::imaging::DecodePng({reinterpret_cast<const uint8_t*>(stored.data()), stored.size()}, want, &error)) {
        WriteFile(actual, png);
        return ::testing::AssertionFailure()
               << golden << ": " << (stored.empty() ? "missing" : error) << "; wrote " << actual;
    }
    if (want.width != width || want.height != height) {
        WriteFile(actual, png);
        return ::testing::AssertionFailure() << golden << ": " << want.width << " x " << want.height << ", drawn "
                                             << width << " x " << height << "; wrote " << actual;
    }
    for (size_t i = 0; i < px.size(); ++i) {
        if ((want.px[i] & 0xFFFFFF) != (px[i] & 0xFFFFFF)) {
            WriteFile(actual, png);
            return ::testing::AssertionFailure() << golden << ": first difference at (" << i % size_t(width) << ", "
                                                 << i / size_t(width) << "); wrote " << actual;
        }
    }
    std::error_code ec;
    std::filesystem::remove(actual, ec);
    return ::testing::AssertionSuccess();
}

// A golden picture read once, for a wait until a screen another thread draws shows it (before
// MatchesGoldenRgb compares it): Shows answers quietly, writing nothing. It shows at once while goldens are
// being rewritten (OSTRO_UPDATE_GOLDENS=1): there is nothing to wait for then.
class GoldenPicture {
public:
    explicit GoldenPicture(const std::string& relative) {
        const char* update = std::getenv("OSTRO_UPDATE_GOLDENS");
        rewriting_ = update && std::string(update) == "1";
        const std::string stored = ReadFile(SourcePath(relative));
        std::string error;
        read_ = platform::imaging::DecodePng({reinterpret_cast<const uint8_t*>(stored.data()), stored.size()}, want_,
                                             &error);
    }
    bool Shows(const std::vector<uint32_t>& px, int width, int height) const {
        if (rewriting_) return true;
        if (!read_ || want_.width != width || want_.height != height || want_.px.size() != px.size()) return false;
        for (size_t i = 0; i < px.size(); ++i)
            if ((want_.px[i] & 0xFFFFFF) != (px[i] & 0xFFFFFF)) return false;
        return true;
    }
    // A two-bit screen image.
    bool Shows(const uint8_t* bits, int width, int height) const {
        return Shows(TwoBitToRgb(bits, width, height), width, height);
    }

private:
    platform::imaging::Pixels want_;
    bool read_ = false, rewriting_ = false;
};

// A file's bytes against a golden file of the source tree, byte for byte. On a difference the bytes are
// left beside the golden as <name>.actual; OSTRO_UPDATE_GOLDENS=1 rewrites the golden instead.
inline ::testing::AssertionResult MatchesGoldenBytes(const std::string& bytes, const std::string& relative) {
    const std::filesystem::path golden = SourcePath(relative);
    std::filesystem::path actual = golden;
    actual += ".actual";
    if (RewroteGolden(golden, actual, bytes)) return ::testing::AssertionSuccess() << "rewrote " << golden;
    const std::string stored = ReadFile(golden);
    if (stored == bytes) {
        std::error_code ec;
        std::filesystem::remove(actual, ec);
        return ::testing::AssertionSuccess();
    }
    WriteFile(actual, bytes);
    size_t at = 0;
    while (at < stored.size() && at < bytes.size() && stored[at] == bytes[at]) ++at;
    return ::testing::AssertionFailure() << golden << ": " << (stored.empty() ? "missing" : "differs") << " at byte "
                                         << at << " (" << bytes.size() << " bytes written, " << stored.size()
                                         << " stored); wrote " << actual;
}

inline ::testing::AssertionResult MatchesGolden(const uint8_t* bits, int width, int height,
                                                const std::string& relative) {
    return MatchesGoldenRgb(TwoBitToRgb(bits, width, height), width, height, relative);
}

}  // namespace testsupport
