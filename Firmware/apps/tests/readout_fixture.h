// What the readout tests share: the application window on the client rectangle with the toolkit fixture's
// base behind it, a RAM disk for records, a record's bytes and a reader over them, and the stepped tick.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fw/apps/readout_services.h"
#include "fw/platform/kernel.h"
#include "fw/platform/disks.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/tagged_record.h"
#include "graph_fixture.h"

namespace fwtest {

class ReadoutTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
        ShowBase();
        fw::Readouts() = {};
    }
    void TearDown() override {
        fw::Readouts() = {};
        fw::SetHeadersOnlySave(false);
        UiTest::TearDown();
        fw::FreeDisks();
    }
    static void Step(uint32_t ms) { fw::Kernel().millisecondCounter += ms; }

    // The bytes of a finished store.
    static std::vector<uint8_t> Bytes(fw::FirmwareTaggedFile* s) {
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
    // A reader over a finished store, as opening an experiment attaches one.
    struct Reader {
        explicit Reader(fw::FirmwareTaggedFile* written) {
            written->FinishHeader();
            written->GetStream()->Seek(0, false);
            EXPECT_EQ(in.Attach(written->GetStream(), fw::FirmwareTaggedFile::kModeRead, 0), 0);
            sink = std::make_unique<fw::RecordSink>(&in);
            sink->SetOwner(false);
        }
        fw::FirmwareTaggedFile in;
        std::unique_ptr<fw::RecordSink> sink;
    };
    static ::testing::AssertionResult Matches(const std::string& app, const std::string& name) {
        return testsupport::MatchesGolden(fw::FrameBuffer(), fw::kLcdWidth, fw::kLcdHeight,
                                          "Firmware/apps/tests/golden/" + app + "/" + name + ".png");
    }
};

}  // namespace fwtest
