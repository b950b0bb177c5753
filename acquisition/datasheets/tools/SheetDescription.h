// The readable sheet description that datasheetgen compiles (its lines are listed in datasheetgen.cpp):
// its line reader, shared with the language list, and the reading of a whole sheet into a datasheet whose
// values are those written, before the stored format's 16.16 constants and limits.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "base/WString.h"
#include "platform/text.h"

namespace sheet_description {

struct Line {
    int number = 0;
    std::vector<std::string> words;
    std::vector<bool> quoted;
};

// Says what is wrong where, and ends the tool.
[[noreturn]] void Fail(const std::string& file, int line, const std::string& what);

// The file's lines that hold words: '#' starts a comment, a quoted text is one word.
std::vector<Line> ReadLines(const std::string& path);

class Reader {
public:
    Reader(const std::string& file, const Line& line) : file_(file), line_(line) {}
    size_t Count() const { return line_.words.size(); }
    bool More() const { return at_ < line_.words.size(); }
    const std::string& Peek() const { return line_.words[at_]; }
    std::string Word() {
        if (!More()) Fail(file_, line_.number, "a value is missing after '" + line_.words[0] + "'");
        return line_.words[at_++];
    }
    WString Text() {
        if (!More() || !line_.quoted[at_]) Fail(file_, line_.number, "a quoted text is expected");
        return WString(std::u16string_view(platform::Utf8ToUtf16(line_.words[at_++])));
    }
    double Number() {
        std::string w = Word();
        char* end = nullptr;
        double v = std::strtod(w.c_str(), &end);
        if (w.empty() || *end) Fail(file_, line_.number, "'" + w + "' is not a number");
        return v;
    }
    long Integer(long low, long high) {
        std::string w = Word();
        char* end = nullptr;
        long v = std::strtol(w.c_str(), &end, 0);
        if (w.empty() || *end || v < low || v > high)
            Fail(file_, line_.number,
                 "'" + w + "' is not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        return v;
    }
    void Expect(const char* word) {
        if (Word() != word) Fail(file_, line_.number, std::string("'") + word + "' is expected");
    }
    void End() {
        if (More()) Fail(file_, line_.number, "unexpected '" + Peek() + "'");
    }
    [[noreturn]] void Error(const std::string& what) { Fail(file_, line_.number, what); }

private:
    const std::string& file_;
    const Line& line_;
    size_t at_ = 1;
};

// Fills a new sheet with what the description at path writes; a description in error ends the tool, naming the line.
void ReadSheetDescription(const std::string& path, SensorDataSheet& sheet);

}  // namespace sheet_description
