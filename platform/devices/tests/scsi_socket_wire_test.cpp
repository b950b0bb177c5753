// The SCSI socket wire: requests and replies byte for byte, malformed requests refused, and a reply
// that does not fit its request turned into a failure; a target that never answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/devices/scsi_socket.h"
#include "platform/ipc/socket.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace dev = platform::devices;

namespace {

class Box : public dev::ScsiTargetModel {
public:
    std::vector<uint8_t> Inquiry() override {
        std::vector<uint8_t> d(36, ' ');
        std::memcpy(&d[8], "VEDOVoza", 8);
        std::memcpy(&d[16], "Dorvix", 6);
        return d;
    }
};

dev::ScsiWireRequest Inquiry() {
    dev::ScsiWireRequest r;
    r.op = 2;
    r.command.pathId = 1;
    r.command.targetId = 3;
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 0x24, 0};
    std::memcpy(r.command.cdb, cdb, 6);
    r.command.cdbLength = 6;
    r.command.dataLength = 36;
    r.command.senseLength = 14;
    return r;
}

}  // namespace

TEST(ScsiSocketWire, RequestsByteForByte) {
    dev::ScsiWireRequest list;
    list.op = 1;
    list.size = 2048;
    EXPECT_EQ(dev::EncodeScsiRequest(list), (std::vector<uint8_t>{1, 0x00, 0x08, 0, 0}));

    const std::vector<uint8_t> bytes = dev::EncodeScsiRequest(Inquiry());
    const std::vector<uint8_t> expected = {2, 1, 3, 0, 6, 0x12, 0,  0, 0, 0x24, 0,  0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 1,    36, 0, 0, 0,    14, 1, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    auto decoded = dev::DecodeScsiRequest(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->command.targetId, 3);
    EXPECT_EQ(decoded->command.dataLength, 36u);
    EXPECT_EQ(dev::EncodeScsiRequest(*decoded), bytes);
}

TEST(ScsiSocketWire, MalformedRequestsAreRefused) {
    std::vector<uint8_t> bytes = dev::EncodeScsiRequest(Inquiry());
    for (size_t cut : {size_t(0), size_t(1), bytes.size() - 1}) {
        std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        EXPECT_FALSE(dev::DecodeScsiRequest(shorter)) << cut;
    }
    std::vector<uint8_t> longCdb = bytes;
    longCdb[4] = 17;
    EXPECT_FALSE(dev::DecodeScsiRequest(longCdb));
    std::vector<uint8_t> huge = bytes;
    huge[24] = 0x10;  // 1 MiB of data
    EXPECT_FALSE(dev::DecodeScsiRequest(huge));
    // Data to the device must be there in full.
    dev::ScsiWireRequest out = Inquiry();
    out.command.dataIn = false;
    out.command.dataLength = 4;
    out.data = {1, 2, 3, 4};
    std::vector<uint8_t> write = dev::EncodeScsiRequest(out);
    EXPECT_TRUE(dev::DecodeScsiRequest(write));
    write.pop_back();
    EXPECT_FALSE(dev::DecodeScsiRequest(write));
    EXPECT_FALSE(dev::DecodeScsiRequest({7}));
}

TEST(ScsiSocketWire, AnswersAndReplies) {
    dev::ScsiSimBackend targets;
    targets.Attach(0, 1, 3, std::make_shared<Box>());
    std::shared_ptr<dev::ScsiPortChannel> port;
    ASSERT_EQ(targets.Open(0, &port), 0u);

    auto request = dev::DecodeScsiRequest(dev::EncodeScsiRequest(Inquiry()));
    ASSERT_TRUE(request);
    const std::vector<uint8_t> reply = dev::AnswerScsiRequest(*port, *request);
    ASSERT_EQ(reply.size(), 9u + 36 + 14);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 9),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 36, 0, 0, 0}));

    uint8_t data[36] = {};
    uint8_t sense[14] = {};
    dev::ScsiCommand command = Inquiry().command;
    command.data = data;
    command.sense = sense;
    EXPECT_EQ(dev::DecodeScsiPassThroughReply(reply, command), 0u);
    EXPECT_EQ(command.transferred, 36u);
    EXPECT_EQ(std::memcmp(&data[8], "VEDOVozaDorvix", 14), 0);

    // More data than the caller asked for, or a reply cut short, is a failure.
    dev::ScsiCommand small = command;
    small.dataLength = 8;
    EXPECT_EQ(dev::DecodeScsiPassThroughReply(reply, small), uint32_t(dev::kScsiErrorGenFailure));
    EXPECT_EQ(dev::DecodeScsiPassThroughReply(std::vector<uint8_t>(reply.begin(), reply.end() - 1), command),
              uint32_t(dev::kScsiErrorGenFailure));

    // The inquiry data of the port.
    dev::ScsiWireRequest list;
    list.op = 1;
    list.size = 2048;
    const std::vector<uint8_t> listing = dev::AnswerScsiRequest(*port, list);
    std::vector<uint8_t> buffer(2048);
    uint32_t returned = 0;
    EXPECT_EQ(dev::DecodeScsiInquiryReply(listing, buffer.data(), 2048, &returned), 0u);
    EXPECT_EQ(returned, listing.size() - 4);
    EXPECT_EQ(buffer[0], 2);  // buses 0 and 1
    EXPECT_EQ(dev::DecodeScsiInquiryReply(listing, buffer.data(), 8, &returned), uint32_t(dev::kScsiErrorGenFailure));
}

namespace {

// A target that takes connections and never answers, as a hung box or a stopped simulator does: the
// call ends after the reply limit (not the command's own 30 s), and the target is taken as gone, so the
// next call fails at once.
TEST(ScsiSocketTarget, ATargetThatNeverAnswersIsGoneAfterTheReplyLimit) {
    testsupport::TempFolder folder("scsi-silent");
    testsupport::ScopedEnv env(dev::kScsiDirVariable, folder.path().c_str());
    std::string error;
    const int listener = platform::ipc::ListenSocket(folder.path().string(), "zvscsi-0", &error);
    ASSERT_GE(listener, 0) << error;
    std::shared_ptr<dev::ScsiPortChannel> port;
    ASSERT_EQ(dev::ScsiSocketBackend().Open(0, &port), 0u);
    uint8_t data[36] = {};
    dev::ScsiCommand command = Inquiry().command;
    command.data = data;
    command.dataLength = sizeof data;
    command.timeoutSeconds = 30;
    // Timed in the program's own time (ms): a loaded machine that keeps it from running does not count.
    auto timed = [&] {
        testsupport::ProcessorChance chance;
        EXPECT_EQ(port->PassThrough(command), dev::kScsiErrorSemTimeout);
        return chance.Sample();
    };
    EXPECT_LT(timed(), 2 * dev::kScsiReplyLimitMs);
    EXPECT_LT(timed(), dev::kScsiReplyLimitMs / 2);
    ::close(listener);
}

}  // namespace
