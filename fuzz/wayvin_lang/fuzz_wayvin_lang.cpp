// The "Wayvin.lang" reader on arbitrary bytes; bytes 0-1 choose the wanted language. A block found
// must be a run of the file's own bytes, headed by a language word of that primary language.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "acquisition/link/DataloggerLanguage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    unsigned language = unsigned(data[0] | data[1] << 8);
    std::vector<uint8_t> file(data + 2, data + size);  // exactly the file's bytes, so ASan sees any overread
    DataloggerLanguage& l = DataloggerLanguage::Instance();
    bool found = l.LoadBlockFromBytes(language, file.data(), file.size());
    const std::vector<uint8_t>& block = l.Block();
    if (found != !block.empty()) std::abort();
    if (found) {
        if (block.size() < 4 || block.size() > file.size()) std::abort();
        if (((block[0] | block[1] << 8) & 0x3FF) != (language & 0x3FF)) std::abort();
        if (std::search(file.begin(), file.end(), block.begin(), block.end()) == file.end()) std::abort();
    } else if (l.BlockLanguage() != DataloggerLanguage::kEnglish) {
        std::abort();
    }
    return 0;
}
