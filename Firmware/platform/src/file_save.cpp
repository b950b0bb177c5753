// Whole-file saves through a temporary file beside the target and a rename over it.
#include "fw/platform/file_save.h"

#include <algorithm>
#include <string>

#include "fw/platform/volume.h"

namespace fw {

namespace {
constexpr char16_t kTemporarySuffix[] = u".new~";
constexpr char16_t kAsideSuffix[] = u".old~";
constexpr int kSuffixChars = 5;

WString SuffixedName(const char16_t* element, const char16_t* suffix) {
    const std::u16string name(element ? element : u"");
    const size_t keep = std::min<size_t>(name.size(), size_t(kMaxNameChars - kSuffixChars));
    return WString((name.substr(0, keep) + suffix).c_str());
}

// The name the old file has while the new one takes its place.
WString AsideSaveName(const char16_t* element) { return SuffixedName(element, kAsideSuffix); }
}  // namespace

WString TemporarySaveName(const char16_t* element) { return SuffixedName(element, kTemporarySuffix); }

bool SaveWholeFile(const char16_t* path, uint32_t type, const std::function<bool(FileStream&)>& write) {
    if (!path || !path[0]) return false;
    Volume* volume = nullptr;
    const char16_t* rest = nullptr;
    if (!ResolvePath(path, nullptr, &volume, &rest) || !volume) return false;

    FileStream out;
    if (volume->GetKind() == kVolumeKindFlash) {
        // Written once and never renamed: the new file replaces the old one from the start.
        if (!out.Create(path, type, 0, true)) return false;
        const bool written = write(out) && out.GetStatus() == kStreamOk;
        out.Close(false);
        return written;
    }

    const std::u16string full(path);
    const size_t cut = full.find_last_of(u'\\');
    const std::u16string folder = cut == std::u16string::npos ? std::u16string() : full.substr(0, cut + 1);
    const std::u16string element = cut == std::u16string::npos ? full : full.substr(cut + 1);
    if (element.empty()) return false;
    const WString tempName = TemporarySaveName(element.c_str());
    const std::u16string tempPath = folder + tempName.c_str();

    if (!out.Create(tempPath.c_str(), type, 0, true)) return false;
    if (!write(out) || out.GetStatus() != kStreamOk) {
        out.Close(true);
        return false;
    }
    out.Close(false);

    // The old file steps aside under a name of its own until the new one holds the target's name: a
    // rename that fails on the way leaves the old file where it was.
    char16_t name[kMaxNameChars + 1] = {};
    PathElements last(element.c_str());
    last.Next(name);
    const WString asideName = AsideSaveName(element.c_str());
    const std::u16string asidePath = folder + asideName.c_str();
    FileStream old;
    const bool hadOld = PathExists(path);
    if (hadOld) {
        DeletePath(asidePath.c_str());
        if (!old.Open(path) || !old.Rename(asideName.c_str())) {
            old.Close(false);
            DeletePath(tempPath.c_str());
            return false;
        }
    }
    FileStream renamed;
    if (!renamed.Open(tempPath.c_str()) || !renamed.Rename(name)) {
        renamed.Close(false);
        DeletePath(tempPath.c_str());
        if (hadOld) old.Rename(name);
        return false;
    }
    if (hadOld) old.Close(true);
    return true;
}

}  // namespace fw
