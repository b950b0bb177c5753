// qkrgen: writes a tagged record file from its readable description, line by line:
//   record <tag> <kind>     opens a nested record under tag with that kind byte
//   end                     closes it
//   text|int|long|double <tag> <value>     one field (a text runs to the end of the line)
//   doubles <tag> <v1> <v2> ...            a double array
// '#' starts a comment line. Any error names the source file and line.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/TaggedFile.h"
#include "base/WString.h"
#include "platform/file.h"

namespace {

// Converts one code point per pass: the lead byte gives the sequence length n and the top payload
// bits. Expects well-formed UTF-8.
std::u16string FromUtf8(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        // Each continuation byte appends six bits: E2 82 AC starts as 2, becomes 0x82, then
        // 0x20AC. The bound on i + k keeps reads inside the string.
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // Code points beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, giving D83D
        // and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

// One nesting level. The tag is kept until "end", because the parent stores a child only once it
// is complete. The bottom entry's tag is not used.
struct Open {
    std::unique_ptr<TaggedFile> file;
    uint16_t tag;
};

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 means wrong usage; failures to read, parse or write return 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: qkrgen <source.txt> <output>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    // The bottom entry is the output file and the back is the innermost open record, which
    // receives the fields.
    std::vector<Open> stack;
    // A failure leaves the output as it was.
    auto fail = [&](int line, const char* what) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], line, what);
        // The stack is still empty if opening the output failed, so there is nothing to discard
        // then.
        if (!stack.empty()) stack[0].file->Discard();
        return 1;
    };
    {
        // The tagged writer saves atomically: the output is replaced only when it is closed whole.
        auto top = std::make_unique<TaggedFile>();
        if (top->Open(WString(argv[2]), true) != 0) return fail(0, "output cannot be written");
        stack.push_back({std::move(top), 0});
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::istringstream words(line);
            std::string word;
            if (!(words >> word) || word[0] == '#') continue;
            // Looked up again for each line, since "record" and "end" change the top of the stack.
            TaggedFile& current = *stack.back().file;
            if (word == "end") {
                // The bottom entry is the output itself, which "end" must not pop.
                if (stack.size() < 2) return fail(number, "end without record");
                // Ownership moves out before the pop, so the child outlives its stack entry while
                // it is written into the new top.
                Open child = std::move(stack.back());
                stack.pop_back();
                if (stack.back().file->WriteRecord(child.tag, *child.file) != 0) return fail(number, "write failed");
                continue;
            }
            long tag = -1;
            // Range-checked as a long before narrowing; a plain cast would turn 70000 into tag
            // 4464.
            if (!(words >> tag) || tag < 0 || tag > 0xFFFF) return fail(number, "bad tag");
            int r = 0;
            if (word == "record") {
                int kind = -1;
                // Read as an int because extracting into a uint8_t would take a single character,
                // not a number.
                if (!(words >> kind) || kind < 0 || kind > 255) return fail(number, "bad kind");
                auto child = std::make_unique<TaggedFile>();
                if (child->Create(static_cast<uint8_t>(kind), false) != 0) return fail(number, "write failed");
                stack.push_back({std::move(child), static_cast<uint16_t>(tag)});
                continue;
            } else if (word == "text") {
                std::string rest;
                // Skips the blanks after the tag but keeps inner and trailing ones. With nothing
                // after the tag, rest stays empty and an empty string is written.
                std::getline(words >> std::ws, rest);
                r = current.WriteString(static_cast<uint16_t>(tag), WString(FromUtf8(rest)));
            } else if (word == "int" || word == "long") {
                long v;
                if (!(words >> v)) return fail(number, "bad number");
                r = word == "int" ? current.WriteInt(static_cast<uint16_t>(tag), static_cast<int32_t>(v))
                                  : current.WriteLong(static_cast<uint16_t>(tag), static_cast<int32_t>(v));
            } else if (word == "double" || word == "doubles") {
                std::vector<double> v;
                double d;
                while (words >> d) v.push_back(d);
                if (v.empty() || (word == "double" && v.size() != 1)) return fail(number, "bad number");
                r = word == "double" ? current.WriteDouble(static_cast<uint16_t>(tag), v[0])
                                     : current.WriteDoubleArray(static_cast<uint16_t>(tag),
                                                                static_cast<uint32_t>(v.size()), v.data());
            } else {
                return fail(number, "unknown field type");
            }
            // Shared result check for the field writers; "record" and "end" have already
            // continued.
            if (r != 0) return fail(number, "write failed");
        }
        if (stack.size() != 1) return fail(number, "record not closed");
    }
    if (stack[0].file->Close() != 0) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
