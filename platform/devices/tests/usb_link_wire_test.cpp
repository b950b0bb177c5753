// The frames of the USB link's socket back end, byte for byte, and what the decoders refuse.
#include "platform/devices/usb_link_wire.h"

#include <gtest/gtest.h>

#include "platform/devices/usb_link.h"

namespace {

namespace wire = platform::devices::usbwire;
using Bytes = std::vector<uint8_t>;

// Compares against literal bytes, because a round trip alone would miss an encoder and decoder
// that changed together.
TEST(UsbLinkWire, FramesByteForByte) {
    wire::Request vendorOut;
    vendorOut.code = 0x222059;
    vendorOut.input = {0, 2, 2, 0, 129, 0, 0, 0, 1, 0};
    vendorOut.outLength = 2;
    vendorOut.output = {0xAA, 0xBB};
    // The 24-byte header stores its numbers low byte first: code 0x222059 is 59 20 22 00. Offset
    // 16 holds the input length, 10, and offset 20 the output length, 2.
    Bytes header = {'Z', 'V', 'U', 'L', 1, 0, 1, 0, 0x59, 0x20, 0x22, 0, 0, 0, 0, 0, 10, 0, 0, 0, 2, 0, 0, 0};
    Bytes expected = header;
    expected.insert(expected.end(), vendorOut.input.begin(), vendorOut.input.end());
    expected.insert(expected.end(), {0xAA, 0xBB});  // the output goes with codes that send it
    EXPECT_EQ(wire::EncodeRequest(vendorOut), expected);

    // For a read, outLength is the room for the answer: 4096 is written as 00 10 00 00, and only
    // the four input bytes follow the header.
    wire::Request read;
    read.code = 0x22204E;
    read.input = {1, 0, 0, 0};
    read.outLength = 4096;
    EXPECT_EQ(wire::EncodeRequest(read), (Bytes{'Z', 'V', 'U', 'L', 1, 0, 1, 0,    0x4E, 0x20, 0x22, 0, 0, 0,
                                                0,   0,   4,   0,   0, 0, 0, 0x10, 0,    0,    1,    0, 0, 0}));
    wire::Request bulk;  // the drivers' bulk write carries its bytes the same way
    bulk.code = platform::devices::kIoctlBulkWrite;
    bulk.input = {2, 0, 0, 0};
    bulk.outLength = 1;
    bulk.output = {0x55};
    // The input ends in 0, so a last byte of 0x55 shows that the output was appended.
    EXPECT_EQ(wire::EncodeRequest(bulk).back(), 0x55);

    wire::Reply reply;
    reply.code = 0x22204E;
    reply.status = 0;
    reply.returned = 3;
    reply.data = {7, 8, 9};
    EXPECT_EQ(wire::EncodeReply(reply), (Bytes{'Z', 'V', 'U', 'L', 1, 0, 2, 0, 0x4E, 0x20, 0x22, 0, 0, 0,
                                               0,   0,   3,   0,   0, 0, 3, 0, 0,    0,    7,    8, 9}));
    // A control frame has a zero code and carries its text length, 6, at offset 16.
    wire::Control c;
    c.text = "step 5";
    EXPECT_EQ(wire::EncodeControl(c), (Bytes{'Z', 'V', 'U', 'L', 1, 0, 3, 0, 0, 0,   0,   0,   0,   0,   0,
                                             0,   6,   0,   0,   0, 0, 0, 0, 0, 's', 't', 'e', 'p', ' ', '5'}));

    // Round trips.
    wire::Request r;
    ASSERT_EQ(wire::DecodeRequest(wire::EncodeRequest(vendorOut), &r), wire::WireError::None);
    EXPECT_EQ(r.input, vendorOut.input);
    EXPECT_EQ(r.output, vendorOut.output);
    wire::Reply back;
    // The decoder is given the code and output size of the request, so it can check that the reply
    // belongs to it.
    ASSERT_EQ(wire::DecodeReply(wire::EncodeReply(reply), 0x22204E, 4096, &back), wire::WireError::None);
    EXPECT_EQ(back.data, reply.data);
    wire::Control cb;
    ASSERT_EQ(wire::DecodeControl(wire::EncodeControl(c), &cb), wire::WireError::None);
    EXPECT_EQ(cb.text, "step 5");
}

TEST(UsbLinkWire, DecodersRefuseMalformedFrames) {
    wire::Request read;
    read.code = 0x22204E;
    read.input = {1, 0, 0, 0};
    read.outLength = 16;
    const Bytes good = wire::EncodeRequest(read);
    // Changes one byte in a copy of the good 28-byte frame, so each case has a single cause.
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // The order of checks matters for the 65540 case: its length also disagrees with the 4 bytes
    // present, yet TooLong must be reported before LengthMismatch. Kind 2 is a valid reply kind,
    // refused here because a request is expected.
    struct Case {
        Bytes bytes;
        wire::WireError error;
    } cases[] = {
        {Bytes(good.begin(), good.begin() + 23), wire::WireError::TooShort},
        {with(0, 'X'), wire::WireError::BadMagic},
        {with(4, 2), wire::WireError::BadVersion},
        {with(6, 2), wire::WireError::BadKind},
        {with(12, 1), wire::WireError::BadField},
        {with(18, 1), wire::WireError::TooLong},         // input length 65540
        {with(16, 5), wire::WireError::LengthMismatch},  // input length 5, 4 bytes there
    };
    // A null result pointer is allowed, so a frame can be checked without keeping its contents.
    for (const Case& c : cases) EXPECT_EQ(wire::DecodeRequest(c.bytes, nullptr), c.error);

    wire::Reply reply;
    reply.code = 0x22204E;
    reply.returned = 8;
    reply.data = Bytes(8, 1);
    const Bytes encoded = wire::EncodeReply(reply);
    // A reply of exactly the requested size is accepted; the next line lowers the limit by one.
    EXPECT_EQ(wire::DecodeReply(encoded, 0x22204E, 8, nullptr), wire::WireError::None);
    EXPECT_EQ(wire::DecodeReply(encoded, 0x22204E, 7, nullptr), wire::WireError::TooLong);   // more than was asked
    EXPECT_EQ(wire::DecodeReply(encoded, 0x222059, 8, nullptr), wire::WireError::BadField);  // another call's answer
    Bytes cut = encoded;
    cut.pop_back();
    EXPECT_EQ(wire::DecodeReply(cut, 0x22204E, 8, nullptr), wire::WireError::LengthMismatch);

    wire::Control c;
    // The explicit length 3 keeps the embedded zero, where the literal alone would end at "a".
    c.text = std::string("a\0b", 3);
    EXPECT_EQ(wire::DecodeControl(wire::EncodeControl(c), nullptr), wire::WireError::BadField);
    // One character over the limit. The encoder still produces the frame, so the decoder is what
    // enforces kMaxText.
    c.text = std::string(wire::kMaxText + 1, 'x');
    EXPECT_EQ(wire::DecodeControl(wire::EncodeControl(c), nullptr), wire::WireError::TooLong);
}

}  // namespace
