// Reads text lines from arbitrary bytes in every encoding. The first byte chooses the mark put in
// front (none, UTF-16LE, UTF-16BE, UTF-8) and whether line ends are kept. Every call must make
// progress, and with the line ends kept the lines put together give back the whole text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/DiskFile.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4u << 20) return 0;
    static const char* const marks[] = {"", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"};
    const int markChoice = data[0] & 3;
    const bool keep = (data[0] & 4) != 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string bytes = std::string(marks[markChoice]) + body;

    static const std::filesystem::path path = testsupport::FuzzScratchFolder("fuzz-lines") / "lines.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    // The file goes as soon as it is open (the open handle keeps it readable).
    DiskFile f;
    const int opened = f.Open(WString(platform::FromHostPath(path)), false, false, kEncodingAnsi);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (opened != 0) return 0;

    // What the whole text decodes to, for the check below.
    std::u16string expected;
    bool comparable = true;
    const std::string text = bytes.substr(static_cast<size_t>(f.BomSize()));
    switch (f.GetEncoding()) {
        case kEncodingAnsi: expected = platform::ToWide(text); break;
        case kEncodingUtf8: expected = platform::Utf8ToUtf16(text); break;
        default:
            for (size_t i = 0; i + 1 < text.size(); i += 2) {
                const uint8_t a = static_cast<uint8_t>(text[i]), b = static_cast<uint8_t>(text[i + 1]);
                expected.push_back(
                    static_cast<char16_t>(f.GetEncoding() == kEncodingUtf16LE ? (a | b << 8) : (a << 8 | b)));
            }
    }
    // A NUL character ends the text of a line in a WString.
    if (expected.find(u'\0') != std::u16string::npos) comparable = false;

    std::u16string joined;
    WString line;
    size_t calls = 0;
    int r = 0;
    while ((r = f.ReadLine(line, keep)) == 0) {
        joined += line.ToU16();
        if (++calls > size + 2) abort();  // a reader that reports success without progress
    }
    joined += line.ToU16();
    if (r != 5 && r != -1) abort();
    if (keep && comparable && joined != expected) abort();
    return 0;
}

// Nothing the fuzzer writes has to survive a crash: saves skip fsync.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetDiskSync(false);
    return 0;
}
