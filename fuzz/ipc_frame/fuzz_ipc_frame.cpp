// The bus message decoder and the open-command parser on arbitrary bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ipc/execute.h"
#include "platform/ipc/wire.h"

using namespace platform::ipc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    Frame f;
    if (DecodeFrame(bytes, &f) == DecodeError::None) {
        // What the decoder accepts, the encoder writes back byte for byte.
        std::vector<uint8_t> again = EncodeFrame(f);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
        if (f.kind == FrameKind::Execute) {
            ExecuteRequest r;
            if (!DecodeExecutePayload(f.payload, &r)) std::abort();
            if (EncodeExecutePayload(r.service, r.topic, r.command) != f.payload) std::abort();
            if (auto file = ParseOpenCommand(r.command))
                if (ParseOpenCommand(MakeOpenCommand(*file)) != file) std::abort();
        }
    }
    // The command parser on the raw bytes as UTF-16 text too.
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    if (auto file = ParseOpenCommand(text))
        if (ParseOpenCommand(MakeOpenCommand(*file)) != file) std::abort();
    return 0;
}
