/*
 * Keeps one language block from a language file in memory and brings the datalogger's stored
 * language in line with it. InitialiseDevice finds the file, loads the block once, stores the
 * driver and then calls SyncDevice, which compares languages and rewrites the device only if they
 * differ. An empty block stands for English on both sides, so a failed load leads to an erased
 * device text rather than to an error. The driver must be set before the device can be read.
 */
#include "acquisition/link/DataloggerLanguage.h"

#include <string>

#include "acquisition/link/ByteCursor.h"
#include "acquisition/link/PlindoDriver.h"
#include "base/LanguageResources.h"
#include "base/WString.h"
#include "platform/context.h"
#include "platform/file.h"

namespace {
constexpr uint8_t kLoaderRead = 0x04;
constexpr uint8_t kLoaderWrite = 0x05;
constexpr uint8_t kLoaderErase = 0x06;
}  // namespace

DataloggerLanguage& DataloggerLanguage::Instance() {
    // Only the address of key matters: it tells this state apart from others in the context.
    static const char key = 0;  // process context state
    return platform::ContextState<DataloggerLanguage>(&key);
}

void DataloggerLanguage::ResetForTests() { Instance() = DataloggerLanguage(); }

void DataloggerLanguage::FreeBlock() {
    block_.clear();
    blockSize_ = 0;
    blockSecondWord_ = 0;
    blockLanguage_ = kEnglish;
}

bool DataloggerLanguage::LoadBlock(unsigned language, const WString& path) {
    FreeBlock();
    // Only a regular file of bounded size: a folder, a pipe or a huge file loads nothing.
    std::string bytes;
    if (!platform::ReadWholeFile(path.ToUtf8(), kMaxLanguageFile, &bytes)) return false;
    return LoadBlockFromBytes(language, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Searches the records, each a tag, a body length and a body, for the first block in the wanted
// language. The old block is dropped first, so after a failure the object stands for English.
bool DataloggerLanguage::LoadBlockFromBytes(unsigned language, const uint8_t* bytes, size_t length) {
    FreeBlock();
    if (!bytes) return false;
    ByteCursor cursor(bytes, length);
    while (cursor.Remaining() > 0 && !cursor.Overflowed()) {
        uint16_t tag = cursor.GetU16();
        uint16_t bodyLength = cursor.GetU16();
        if (cursor.Overflowed()) break;
        // A body that runs past the end ends the search: nothing after it can be trusted to line up.
        if (bodyLength > cursor.Remaining()) break;
        if (tag != kBlockTag) {
            cursor.Skip(bodyLength);
            continue;
        }
        if (bodyLength < 4) break;  // too short to hold its language word: the file is damaged
        // Taken before the two words are read, because the stored block must include them.
        const uint8_t* body = cursor.Current();
        uint16_t word = cursor.GetU16();
        uint16_t second = cursor.GetU16();
        // Only the primary language counts: 0x0407 and 0x0807 both match 7.
        if ((word & 0x3FF) != (language & 0x3FF)) {
            // Four bytes of the body are already consumed by the two words.
            cursor.Skip(bodyLength - 4u);
            continue;
        }
        blockLanguage_ = word;
        blockSecondWord_ = second;
        blockSize_ = bodyLength;
        block_.assign(body, body + bodyLength);
        break;
    }
    return !block_.empty();
}

// Each output pointer may be null. False means no driver or a short answer; a device without a
// block is a success and reports English.
bool DataloggerLanguage::ReadDeviceHeader(uint16_t* language, uint16_t* secondWord, uint16_t* length) {
    if (!driver_) return false;
    uint8_t header[8] = {};
    uint32_t got = 0;
    if (!driver_->LoaderRequestIn(kLoaderRead, kHeaderAddress, header, 8, &got) || got < 8) return false;
    ByteCursor cursor(static_cast<const uint8_t*>(header), 8);
    uint16_t marker = cursor.GetU16();
    uint16_t storedLength = cursor.GetU16();
    uint16_t word = cursor.GetU16();
    uint16_t second = cursor.GetU16();
    if (marker != 1) storedLength = word = second = 0;
    // Both a cleared and an erased language word mean English.
    if (word == 0 || word == 0xFFFF) word = kEnglish;
    if (length) *length = storedLength;
    if (language) *language = word;
    if (secondWord) *secondWord = second;
    return true;
}

bool DataloggerLanguage::SyncDevice() {
    uint16_t deviceLanguage = 0;
    if (!ReadDeviceHeader(&deviceLanguage, nullptr, nullptr)) return false;
    if ((deviceLanguage & 0x3FF) == (blockLanguage_ & 0x3FF)) return true;
    // The erase comes before either write, and it is also what removes the old block when English
    // is wanted.
    if (!driver_->LoaderRequestIn(kLoaderErase, kHeaderAddress, nullptr, 0)) return false;
    if (!block_.empty()) {
        if (!driver_->LoaderRequestOut(kLoaderWrite, kBlockAddress, block_.data(), uint32_t(block_.size())))
            return false;
        // The marker goes last: a rewrite broken off halfway reads as no block (English).
        const uint8_t header[4] = {1, 0, uint8_t(blockSize_), uint8_t(blockSize_ >> 8)};
        return driver_->LoaderRequestOut(kLoaderWrite, kHeaderAddress, header, 4);
    }
    // With 0xFF as its first byte the marker cannot read as 1, so ReadDeviceHeader reports
    // English.
    const uint8_t erased = 0xFF;
    return driver_->LoaderRequestOut(kLoaderWrite, kHeaderAddress, &erased, 1);
}

void DataloggerLanguage::InitialiseDevice(PlindoDriver* driver) {
    WString path;
    if (!LanguageResources::Instance().FindLanguageFile(path, WString(u"Wayvin"), WString(u"lang"), false) ||
        path.IsEmpty())
        return;
    if (!loaded_) {
        LoadBlock(GetPrimaryLanguageId(), path);
        // Set whatever LoadBlock returned, so later devices share the result of the first attempt
        // and the file is not read again.
        loaded_ = true;
    }
    driver_ = driver;
    SyncDevice();
}
