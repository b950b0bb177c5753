// Any image as the first bytes of a 4 MB drive (the rest zero): mount, walk every folder, read every
// file, then create, write, rename and delete on it and flush. The seeds are the front of the smallest
// FAT16 volume (4192 sectors): its boot sector, FATs, root folder and first clusters, so every run
// works on a small volume.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fat_image.h"
#include "fw/platform/fat_volume.h"

namespace {

constexpr size_t kDriveBytes = 4u << 20;
int walked = 0;

void Walk(fw::FatVolume& volume, fw::EntryHandle folder, int depth) {
    fw::VolumeFindState state;
    while (walked < 64 && volume.FindNext(folder, &state)) {
        ++walked;
        const fw::EntryHandle h = volume.Open(folder, state.name.c_str());
        if (!h) continue;
        if (volume.GetType(h) == fw::kEntryTypeFolder) {
            if (depth < 4) Walk(volume, h, depth + 1);
        } else {
            uint8_t buffer[4096];
            uint32_t at = 0;
            uint16_t got = 0;
            while (at < 16 * 1024 && volume.Read(h, &at, buffer, sizeof buffer, &got)) {
            }
        }
        volume.Close(h);
    }
}

// One drive for every run: a fresh 4 MB drive per run (allocated, zeroed and faulted in) cost far more
// than the file system's work. Each run clears only what the run before it left: its image and every
// sector it wrote.
size_t lastImage = 0;

fw::ImageDrive& FreshDrive(const uint8_t* data, size_t size) {
    static fw::ImageDrive drive(std::string_view(), 0, 512, kDriveBytes);
    std::memset(drive.bytes.data(), 0, lastImage);
    for (const fw::ImageDrive::Request& w : drive.written)
        std::memset(drive.bytes.data() + size_t(w.first) * 512, 0, size_t(w.count) * 512);
    drive.written.clear();
    drive.reads = drive.writes = 0;
    lastImage = std::min(size, kDriveBytes);
    if (lastImage) std::memcpy(drive.bytes.data(), data, lastImage);
    return drive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fw::ImageDrive& drive = FreshDrive(data, size);
    fw::FatVolume volume;
    if (!volume.Mount(&drive, 0)) return 0;
    walked = 0;
    Walk(volume, volume.Open(0, u""), 0);
    const fw::EntryHandle file = volume.Create(0, 0, 0, u"Fuzz\\a new file with a long name.txt");
    if (file) {
        static const std::string bytes(3000, 'z');
        uint32_t at = 0;
        volume.Write(file, &at, bytes.data(), uint16_t(bytes.size()));
        volume.Rename(file, u"b");
        volume.Close(file);
    }
    volume.DeletePath(u"Fuzz", true);
    volume.Flush();
    return 0;
}
