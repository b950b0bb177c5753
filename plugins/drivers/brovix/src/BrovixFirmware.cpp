// The Brovix driver's firmware download: the patch and the RAM program as S2 records, from a file
// beside the language module or from the plug-in's own text. Every record is checked before the first
// one goes out, so a damaged text leaves the box untouched.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "brovix/BrovixInterface.h"
#include "BrovixTexts.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "drivers/ByteText.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"
#include "platform/file.h"

namespace bt = brovix_texts;

namespace {

std::u16string g_programFolderForTests;

std::u16string BrovixFormat(unsigned id, const std::string& name, int line) {
    const WString format = driver_module::Text(id);
    std::string narrow;
    for (char16_t c : format.ToU16()) narrow.push_back(c < 0x80 ? char(c) : '?');
    std::string text;
    const size_t at = narrow.find("%s");
    text = at == std::string::npos ? narrow : narrow.substr(0, at) + name + narrow.substr(at + 2);
    const size_t d = text.find("%d");
    if (d != std::string::npos) text = text.substr(0, d) + std::to_string(line) + text.substr(d + 2);
    std::u16string wide;
    for (unsigned char c : text) wide.push_back(char16_t(c));
    return wide;
}

// The records of a program text, each checked; false (with the failing line) at the first bad one.
bool BrovixRecords(const std::string& text, std::vector<std::vector<uint8_t>>* records, int* badLine) {
    const char* next = text.c_str();
    char line[256];
    int number = 0;
    while ((next = ReadTextLine(line, sizeof line, next)) != nullptr) {
        ++number;
        if (line[0] == 0) continue;  // the blank behind a closing line break
        uint8_t record[brovix::kRecordBufferSize] = {};
        if (!brovix::ParseS2Record(record, line)) {
            *badLine = number;
            return false;
        }
        if (record[0] > 5) records->emplace_back(record, record + 1 + record[0]);
    }
    return true;
}

}  // namespace

void BrovixInterface::SetProgramFolderForTests(const std::u16string& folder) { g_programFolderForTests = folder; }

int BrovixInterface::FindProgramText(const char16_t* fileName, unsigned resourceId, unsigned progressText,
                                     std::string* text) {
    ShowText(driver_module::Text(progressText).ToU16(), 2);
    text->clear();
    const std::u16string folder =
        g_programFolderForTests.empty() ? driver_module::LanguageFolder() : g_programFolderForTests;
    std::filesystem::path path = std::filesystem::path(folder) / std::filesystem::path(std::u16string(fileName));
    std::error_code ec;
    if (!folder.empty() && std::filesystem::exists(path, ec)) {
        const std::string shown = path.string();
        // Only a regular file of at most 51200 bytes is taken; a longer one is refused, not cut.
        if (!std::filesystem::is_regular_file(path, ec)) {
            ShowText(BrovixFormat(bt::kTextProgramUnreadable, shown, 0), 5);
            return -1;
        }
        std::string bytes;
        if (!platform::ReadWholeFile(path, brovix::kLogSize, &bytes)) {
            const bool tooLarge = std::filesystem::file_size(path, ec) > uint64_t(brovix::kLogSize) && !ec;
            ShowText(BrovixFormat(tooLarge ? bt::kTextProgramTooLarge : bt::kTextProgramUnreadable, shown, 0), 5);
            return -1;
        }
        text->assign(bytes.c_str());
        if (text->empty()) {
            ShowText(BrovixFormat(bt::kTextProgramUnreadable, shown, 0), 5);
            return -1;
        }
        return 0;
    }
    std::string builtIn;
    if (!driver_module::LoadFirmwareText(u"", fileName, resourceId, size_t(brovix::kLogSize),
                                         reinterpret_cast<const void*>(&BrovixRecords), &builtIn))
        return -1;
    *text = std::move(builtIn);
    return 0;
}

int BrovixInterface::DownloadRamProgram() {
    std::string text;
    if (FindProgramText(u"BrovixRAM.S28", 1500, bt::kTextLoadingProgram, &text) != 0) return -1;
    std::vector<std::vector<uint8_t>> records;
    int badLine = 0;
    if (!BrovixRecords(text, &records, &badLine)) {
        ShowText(BrovixFormat(bt::kTextBadProgramLine, "BrovixRAM.S28", badLine), 5);
        return -1;
    }
    for (const std::vector<uint8_t>& r : records) {
        std::vector<uint8_t> command{brovix::kCmdRecord};
        command.insert(command.end(), r.begin(), r.end());
        if (line_.WriteBlock(command.data(), int(command.size())) != 0) return -1;
        uint8_t ack = 0;
        if (line_.ReadByte(100, &ack) != 0 || ack != r.back()) return -1;
    }
    line_.SendCommand(brovix::kCmdRunProgram);
    // The program's first byte is all that counts: the read ends with it rather than waiting out the
    // 500 ms for more (the next identification flushes the rest).
    uint8_t reply[1];
    int count = 1;
    if (line_.ReadTimed(reply, &count, 500) != 0 || count < 1) return -1;
    ramLoaded_ = 1;
    return 0;
}

int BrovixInterface::DownloadPatch(uint8_t rateCode) {
    std::string text;
    if (FindProgramText(u"BrovixPAT.S28", 1600, bt::kTextLoadingPatch, &text) != 0) return -1;
    std::vector<std::vector<uint8_t>> records;
    int badLine = 0;
    if (!BrovixRecords(text, &records, &badLine)) {
        ShowText(BrovixFormat(bt::kTextBadProgramLine, "BrovixPAT.S28", badLine), 5);
        return -1;
    }
    for (std::vector<uint8_t>& r : records) {
        brovix::PatchRateByte(r.data(), rateCode);
        std::vector<uint8_t> command{brovix::kCmdRecord};
        command.insert(command.end(), r.begin(), r.end());
        line_.WriteBlock(command.data(), int(command.size()));
        platform::Sleep(10);
        uint8_t ack = 0;
        line_.ReadByte(100, &ack);  // acknowledgements of the patch are not judged
        line_.ClearLineErrors();
    }
    line_.SendCommand(brovix::kCmdRunProgram);
    platform::Sleep(100);
    return 0;
}
