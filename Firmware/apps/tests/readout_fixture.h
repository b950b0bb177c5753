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
#include "record_io.h"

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

    // The bytes of a store, and a reader over them as opening an experiment attaches one.
    static std::vector<uint8_t> Bytes(fw::FirmwareTaggedFile* s) { return StoreBytes(s); }
    struct Reader : RecordReader {
        explicit Reader(fw::FirmwareTaggedFile* written) : RecordReader(StoreBytes(written)) {}
    };
    static ::testing::AssertionResult Matches(const std::string& app, const std::string& name) {
        return testsupport::MatchesGolden(fw::FrameBuffer(), fw::kLcdWidth, fw::kLcdHeight,
                                          "Firmware/apps/tests/golden/" + app + "/" + name + ".png");
    }
};

}  // namespace fwtest
