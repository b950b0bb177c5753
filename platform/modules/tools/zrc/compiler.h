// The resource compiler's core: resource script -> resource block (see platform/modules/README.md).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::modules::zrc {

struct NamedText {
    std::string name;  // C++ identifier given next to the text's number
    uint32_t id;
};

// RANGE first last Name: texts reached as first + offset.
struct TextRange {
    std::string name;
    uint32_t first, last;
};

struct Result {
    std::vector<uint8_t> block;                 // the resource block
    std::vector<std::filesystem::path> inputs;  // files the script references (for build dependencies)
    std::vector<NamedText> texts;               // in script order
    std::vector<TextRange> ranges;
};

// Compiles `text` (UTF-8) read from `scriptPath`; file references resolve against the script's folder.
// On failure returns false and sets *error to "<script>:<line>: <message>".
bool Compile(std::string_view text, const std::filesystem::path& scriptPath, Result* out, std::string* error);
bool CompileFile(const std::filesystem::path& scriptPath, Result* out, std::string* error);

// C++ source that carries the block as a byte array behind the exported accessor.
std::string GenerateCpp(const std::vector<uint8_t>& block, std::string_view scriptName);

// C++ header of the named text ids (and First/Last of each range) in namespace `ns`, plus kAllIds.
std::string GenerateTextsHeader(const Result& result, std::string_view ns, std::string_view scriptName);
// True for identifiers joined by "::".
bool IsNamespaceName(std::string_view ns);

}  // namespace platform::modules::zrc
