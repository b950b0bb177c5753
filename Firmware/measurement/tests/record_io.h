// A record's bytes after a saver wrote into a fresh sink, a reader over bytes as loading an experiment
// attaches one, and records kept as fuzz seeds.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fw/platform/file_stream.h"
#include "fw/platform/tagged_record.h"

namespace fwtest {

// The bytes of a store, its header finished.
inline std::vector<uint8_t> StoreBytes(fw::FirmwareTaggedFile* s) {
    s->FinishHeader();
    std::vector<uint8_t> bytes(s->GetStream()->GetSize());
    uint32_t at = 0;
    for (size_t done = 0; done < bytes.size();) {
        uint16_t got = 0;
        const auto piece = uint16_t(std::min<size_t>(0x8000, bytes.size() - done));
        if (!s->GetStream()->ReadAt(bytes.data() + done, piece, &at, &got) || !got) break;
        done += got;
    }
    return bytes;
}

template <class F>
std::vector<uint8_t> SavedRecord(F save) {
    fw::RecordSink sink;
    EXPECT_EQ(save(sink), 0);
    return StoreBytes(sink.GetStore());
}

struct RecordReader {
    explicit RecordReader(const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(stream.Create(u"\\loaded.rec", 5, 0, true));
        for (size_t done = 0; done < bytes.size();) {
            const auto piece = uint16_t(std::min<size_t>(0x8000, bytes.size() - done));
            EXPECT_TRUE(stream.Write(bytes.data() + done, piece));
            done += piece;
        }
        stream.Seek(0, false);
        EXPECT_EQ(record.Attach(&stream, fw::FirmwareTaggedFile::kModeRead, 0), 0);
        sink.Attach(&record);
        sink.SetOwner(false);
    }
    fw::FileStream stream;
    fw::FirmwareTaggedFile record;
    fw::RecordSink sink{nullptr};
};

// With OSTRO_UPDATE_GOLDENS=1, a record is also kept as a seed of a fuzz target: fuzz/<target>/corpus/<name>.bin.
inline void KeepFuzzSeed(const std::vector<uint8_t>& bytes, const std::string& target, const std::string& name) {
    const char* update = std::getenv("OSTRO_UPDATE_GOLDENS");
    const char* source = std::getenv("VX_SOURCE_DIR");
    if (!update || std::string(update) != "1" || !source) return;
    std::ofstream out(std::string(source) + "/fuzz/" + target + "/corpus/" + name + ".bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace fwtest
