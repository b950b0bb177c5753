// The Wayvin datalogger's language block: the block of the program's language is taken from
// "Wayvin.lang" once per program run and written into every Wayvin datalogger whose stored language
// differs. One instance for the whole program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class PlindoDriver;
class WString;

class DataloggerLanguage {
public:
    static constexpr uint16_t kBlockTag = 0x4C57;
    static constexpr uint32_t kHeaderAddress = 0x10000;
    static constexpr uint32_t kBlockAddress = 0x10004;
    static constexpr uint16_t kEnglish = 9;
    // A language file larger than this is refused unread (a block per language, each under 64 KiB).
    static constexpr uint64_t kMaxLanguageFile = 16u << 20;

    static DataloggerLanguage& Instance();
    // Back to the state at program start (no block, not loaded, no driver). For tests.
    static void ResetForTests();

    // Frees any block, then loads the first block whose primary language is `language`'s.
    bool LoadBlock(unsigned language, const WString& path);
    // The block of a language from a language file's bytes (the file reader itself).
    bool LoadBlockFromBytes(unsigned language, const uint8_t* bytes, size_t length);
    bool ReadDeviceHeader(uint16_t* language, uint16_t* secondWord, uint16_t* length);
    bool SyncDevice();
    // The initialisation of a Wayvin datalogger: finds "Wayvin.lang" (no variants); when found, loads
    // it once per run for the program's primary language and brings the device in line.
    void InitialiseDevice(PlindoDriver* driver);

    void SetDriver(PlindoDriver* driver) { driver_ = driver; }
    bool IsLoaded() const { return loaded_; }
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    const std::vector<uint8_t>& Block() const { return block_; }
    uint16_t BlockLanguage() const { return blockLanguage_; }
    uint16_t BlockSecondWord() const { return blockSecondWord_; }

private:
    void FreeBlock();

    PlindoDriver* driver_ = nullptr;
    std::vector<uint8_t> block_;
    int blockSize_ = 0;
    uint16_t blockLanguage_ = kEnglish;
    uint16_t blockSecondWord_ = 0;
    bool loaded_ = false;
};
