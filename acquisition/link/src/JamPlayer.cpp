// The JTAG program player: lexer, statement parser and interpreter. Programs come from files beside
// the program, so everything is bounded: array sizes, scan lengths, call depth and executed statements.
#include "acquisition/link/JamPlayer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"

namespace {

// Counted in elements, one per bit. Compressed data is held to an eighth of it in bytes, 32768,
// since each byte unpacks to eight elements.
constexpr size_t kJamMaxArray = 1u << 18;
// Limits the whole scan, the PRE and POST bits included, and also each PRE or POST length and the
// cycles of one WAIT.
constexpr int64_t kJamMaxScan = 1 << 18;
constexpr int kJamMaxDepth = 64;
// Counts statements over the whole run, IF conditions included. The finer work inside a statement
// is counted apart by Spend.
constexpr uint64_t kJamMaxSteps = 2000000;
constexpr size_t kJamMaxFile = 8u << 20;

// TAP states and their next state for TMS 0 and 1.
enum JamTap : int {
    // The values 0 to 15 index both kJamNext and kJamStateNames, so the three lists must keep the
    // same order. kTapUnknown is no index and must be tested for first.
    kReset,
    kIdle,
    kDrSelect,
    kDrCapture,
    kDrShift,
    kDrExit1,
    kDrPause,
    kDrExit2,
    kDrUpdate,
    kIrSelect,
    kIrCapture,
    kIrShift,
    kIrExit1,
    kIrPause,
    kIrExit2,
    kIrUpdate,
    kTapUnknown = -1
};
// Indexed by state, then by TMS. In kDrShift, TMS 0 stays and TMS 1 goes to kDrExit1. Five clocks
// with TMS 1 reach kReset from any state, for example kDrShift, kDrExit1, kDrUpdate, kDrSelect,
// kIrSelect, kReset; MoveTo relies on this.
constexpr int kJamNext[16][2] = {
    {kIdle, kReset},       {kIdle, kDrSelect},    {kDrCapture, kIrSelect}, {kDrShift, kDrExit1},
    {kDrShift, kDrExit1},  {kDrPause, kDrUpdate}, {kDrPause, kDrExit2},    {kDrShift, kDrUpdate},
    {kIdle, kDrSelect},    {kIrCapture, kReset},  {kIrShift, kIrExit1},    {kIrShift, kIrExit1},
    {kIrPause, kIrUpdate}, {kIrPause, kIrExit2},  {kIrShift, kIrUpdate},   {kIdle, kDrSelect}};
constexpr const char* kJamStateNames[16] = {"RESET",   "IDLE",    "DRSELECT", "DRCAPTURE", "DRSHIFT",   "DREXIT1",
                                            "DRPAUSE", "DREXIT2", "DRUPDATE", "IRSELECT",  "IRCAPTURE", "IRSHIFT",
                                            "IREXIT1", "IRPAUSE", "IREXIT2",  "IRUPDATE"};

// The match is exact, which works because the lexer upper-cases identifiers. WAIT uses the -1 to
// tell a state name from the start of an expression.
int JamStateByName(const std::string& name) {
    for (int i = 0; i < 16; ++i)
        if (name == kJamStateNames[i]) return i;
    return -1;
}

struct JamError {
    int code;
    int line;
    std::string text;
};

[[noreturn]] void JamFail(int code, int line, const std::string& text) { throw JamError{code, line, text}; }

// ---- Lexer ----------------------------------------------------------------------------------------

// The value of a character of compressed array data (0-9, A-Z, a-z, '_', '@'), or -1.
int JamSixBits(char c) {
    // The ranges join without a gap: '9' is 9, 'A' 10, 'Z' 35, 'a' 36 and 'z' 61, so together with
    // the two signs they fill six bits.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 36;
    if (c == '_') return 62;
    if (c == '@') return 63;
    return -1;
}

// The CRC value has a kind of its own because a word such as 1A2B would otherwise be refused as a
// bad number.
enum JamTokenKind { kTkIdent, kTkNumber, kTkString, kTkBits, kTkPunct, kTkCrcWord, kTkEnd };

// A default token is kTkEnd, which is what the parser's Peek hands out past the last token.
struct JamToken {
    JamTokenKind kind = kTkEnd;
    std::string text;  // identifiers upper-cased; punctuation as written; bits as '0'/'1', highest first
    int64_t number = 0;
    int line = 0;
};

// The CRC is only recorded here. RunText checks it against the first crcOffset bytes of the text
// before parsing begins.
struct JamLexed {
    std::vector<JamToken> tokens;
    bool hasCrc = false;
    size_t crcOffset = 0;
    std::string crcWord;
    int crcLine = 0;
};

// Turns the whole text into tokens before anything is parsed. Comments run from an apostrophe to
// the end of the line and leave no token. Errors are thrown with the line reached so far, so each
// branch that passes a newline must count it.
JamLexed JamLex(std::string_view text) {
    JamLexed out;
    int line = 1;
    size_t i = 0;
    // Stamps the token with the current line. The compressed data branch does not use it, since
    // line has moved on by the time its token is ready.
    auto push = [&](JamTokenKind kind, std::string t, int64_t n = 0) {
        out.tokens.push_back({kind, std::move(t), n, line});
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '\'') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (std::isalpha(uint8_t(c)) || c == '_') {
            const size_t start = i;
            while (i < text.size() && (std::isalnum(uint8_t(text[i])) || text[i] == '_')) ++i;
            std::string word(text.substr(start, i - start));
            for (char& ch : word) ch = char(std::toupper(uint8_t(ch)));
            // CRC is a keyword only at the start of a statement, that is, at the start of the text
            // or after a semicolon. Elsewhere it is an ordinary name.
            const bool statementStart =
                out.tokens.empty() || (out.tokens.back().kind == kTkPunct && out.tokens.back().text == ";");
            if (word == "CRC" && statementStart) {
                if (out.hasCrc) JamFail(CJAM::kJamSyntax, line, "a second CRC statement");
                out.hasCrc = true;
                // The sum covers the bytes before the word CRC, so the offset is that of its first
                // letter.
                out.crcOffset = start;
                out.crcLine = line;
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
                const size_t w = i;
                while (i < text.size() && std::isxdigit(uint8_t(text[i]))) ++i;
                // The word may be empty or too long at this point; RunText refuses both with "bad
                // CRC value".
                out.crcWord = std::string(text.substr(w, i - w));
                push(kTkIdent, word);
                push(kTkCrcWord, out.crcWord);
            } else {
                push(kTkIdent, word);
            }
        } else if (std::isdigit(uint8_t(c))) {
            int64_t v = 0;
            while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
                v = v * 10 + (text[i] - '0');
                // Tested after each digit, so v stays far below the 64-bit limit however long the
                // number is. 4294967295 passes and 4294967296 is refused.
                if (v > 0xFFFFFFFFll) JamFail(CJAM::kJamSyntax, line, "number too large");
                ++i;
            }
            // Refuses 12AB as a whole instead of splitting it into a number and a name.
            if (i < text.size() && (std::isalpha(uint8_t(text[i])) || text[i] == '_'))
                JamFail(CJAM::kJamSyntax, line, "bad number");
            push(kTkNumber, "", v);
        } else if (c == '"') {
            // Strings have no escape characters and cannot cross a line end, so no newline needs
            // counting here.
            const size_t start = ++i;
            while (i < text.size() && text[i] != '"' && text[i] != '\n') ++i;
            if (i >= text.size() || text[i] != '"') JamFail(CJAM::kJamSyntax, line, "unterminated string");
            push(kTkString, std::string(text.substr(start, i - start)));
            ++i;
        } else if (c == '$' || c == '#') {
            const bool hex = c == '$';
            std::string bits;
            ++i;
            while (i < text.size() && (hex ? std::isxdigit(uint8_t(text[i])) : (text[i] == '0' || text[i] == '1'))) {
                if (hex) {
                    const int d =
                        std::isdigit(uint8_t(text[i])) ? text[i] - '0' : std::toupper(uint8_t(text[i])) - 'A' + 10;
                    // Highest bit first, to match the order of binary literals: $A5 becomes
                    // 10100101.
                    for (int b = 3; b >= 0; --b) bits.push_back(char('0' + (d >> b & 1)));
                } else {
                    bits.push_back(text[i]);
                }
                // Tested inside the loop, so a huge literal is refused soon after it passes the
                // limit and not after it has been stored whole.
                if (bits.size() > kJamMaxArray) JamFail(CJAM::kJamSyntax, line, "literal too long");
                ++i;
            }
            if (bits.empty()) JamFail(CJAM::kJamSyntax, line, "empty bit literal");
            push(kTkBits, bits);
        } else if (c == '@') {
            // Compressed array data: six bits a character, spread over as many lines as it takes.
            std::vector<uint8_t> packed;
            size_t bitCount = 0;
            // The data may run over many lines; the token and its errors name the line where it
            // began.
            const int startLine = line;
            for (++i; i < text.size(); ++i) {
                if (text[i] == '\n') {
                    ++line;
                    continue;
                }
                if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') continue;
                const int v = JamSixBits(text[i]);
                // The first character outside the alphabet, such as a semicolon, ends the data. It
                // is not consumed, so the main loop reads it next.
                if (v < 0) break;
                // Each character gives its lowest bit first and the bytes fill from their lowest
                // bit. 'A' is 10 and makes the first byte 0x0A; a following '1' sets bit 6 and
                // makes it 0x4A.
                for (int b = 0; b < 6; ++b, ++bitCount) {
                    if (bitCount % 8 == 0) packed.push_back(0);
                    if (v >> b & 1) packed.back() |= uint8_t(1u << (bitCount % 8));
                }
            }
            std::vector<uint8_t> bytes;
            if (const char* fault = CJAM::UncompressArray(packed.data(), packed.size(), kJamMaxArray / 8, &bytes))
                JamFail(CJAM::kJamSyntax, startLine, fault);
            // Bit k of the unpacked bytes is written k places from the end, so one byte 0x05 gives
            // 00000101. The parser reverses literals, which makes bit k element k again.
            std::string bits(bytes.size() * 8, '0');  // highest bit first, as the other literals
            for (size_t k = 0; k < bits.size(); ++k)
                if (bytes[k / 8] >> (k % 8) & 1) bits[bits.size() - 1 - k] = '1';
            if (bits.empty()) JamFail(CJAM::kJamSyntax, startLine, "empty bit literal");
            out.tokens.push_back({kTkBits, std::move(bits), 0, startLine});
        } else {
            static const char* const kTwo[] = {"..", "<<", ">>", "==", "!=", "<=", ">=", "&&", "||"};
            std::string p(1, c);
            // A two-character operator wins over its first character, so "<=" is one token and not
            // "<" and "=". At the last character the substring is one long and matches none of
            // them.
            for (const char* two : kTwo)
                if (text.substr(i, 2) == two) p = two;
            // Reached with a single character only when no pair matched. A lone '.' is therefore
            // refused, though ".." is an operator.
            if (p.size() == 1 && !std::strchr(";,:=()[]+-*/%&|^~!<>", c))
                JamFail(CJAM::kJamSyntax, line, std::string("unexpected character '") + c + "'");
            i += p.size();
            push(kTkPunct, p);
        }
    }
    return out;
}

// ---- Program --------------------------------------------------------------------------------------

// Operators, resolved when the program is read so that a step compares no text.
enum JamOp : int {
    kOpNone,
    kOpNot,
    kOpComplement,
    kOpNegate,
    kOpAndAnd,
    kOpOrOr,
    kOpOr,
    kOpXor,
    kOpAnd,
    kOpEqual,
    kOpNotEqual,
    kOpLess,
    kOpLessEqual,
    kOpGreater,
    kOpGreaterEqual,
    kOpShiftLeft,
    kOpShiftRight,
    kOpAdd,
    kOpSubtract,
    kOpMultiply,
    kOpDivide,
    kOpModulo,
};

// For unary use, whatever is not '!' or '~' counts as negation; the parser passes only '!', '~'
// and '-'. A binary operator added to the parser's precedence levels needs a row here too, or it
// resolves to kOpNone.
JamOp JamOpOf(const std::string& text, bool unary) {
    if (unary) return text == "!" ? kOpNot : text == "~" ? kOpComplement : kOpNegate;
    static const std::pair<const char*, JamOp> kBinaryOps[] = {
        {"&&", kOpAndAnd},       {"||", kOpOrOr},      {"|", kOpOr},          {"^", kOpXor},        {"&", kOpAnd},
        {"==", kOpEqual},        {"!=", kOpNotEqual},  {"<", kOpLess},        {"<=", kOpLessEqual}, {">", kOpGreater},
        {">=", kOpGreaterEqual}, {"<<", kOpShiftLeft}, {">>", kOpShiftRight}, {"+", kOpAdd},        {"-", kOpSubtract},
        {"*", kOpMultiply},      {"/", kOpDivide},     {"%", kOpModulo}};
    for (const auto& [t, op] : kBinaryOps)
        if (text == t) return op;
    return kOpNone;
}

// One node of an expression tree. a and b are positions in Program::exprs and not pointers, so
// they stay valid while that vector grows. An index keeps its subscript in a; a slice keeps its
// first bound in a and its second in b.
struct JamExpr {
    enum Kind { kNum, kVar, kIndex, kSlice, kBits, kUnary, kBinary } kind = kNum;
    int64_t value = 0;
    std::string name;  // variable; operator for unary and binary
    JamOp op = kOpNone;
    int slot = -1;  // the variable's place in the machine, set when the program is linked
    int a = -1, b = -1;
    std::vector<uint8_t> bits;  // element 0 first
    int height = 1;             // of the tree below: evaluation recurses this deep
};

enum JamKind {
    kStNote,
    kStAction,
    kStProcedure,
    kStEndProc,
    kStData,
    kStEndData,
    kStDeclare,
    kStLet,
    kStIf,
    kStGoto,
    kStFor,
    kStNext,
    kStCall,
    kStExit,
    kStPush,
    kStPop,
    kStPrint,
    kStScan,
    kStStop,
    kStPrePost,
    kStState,
    kStWait,
    kStFrequency,
    kStCrc,
};

// One shape serves each kind of statement, and kind decides which fields mean something.
// Expressions and the IF child are held as positions in the program's vectors, with -1 where the
// statement has none.
struct JamStatement {
    JamKind kind = kStNote;
    int line = 0;
    std::string label;
    std::string name;                  // declared/assigned/called/loop variable, action or block name
    bool boolean = false;              // declarations
    bool ir = false;                   // scans, stops
    int index = -1, index2 = -1;       // lvalue index expressions (slice: index..index2)
    int size = -1;                     // array size expression (-1: scalar)
    std::vector<int> values;           // expressions: initialiser list, scan arguments, print items
    std::vector<std::string> strings;  // print texts (empty where an expression stands), procedure lists
    std::vector<int> states;           // STATE list; WAIT wait/end states
    int child = -1;                    // IF's statement
    int capture = -1;                  // scans: CAPTURE target statement-local lvalue (expression)
    int compare = -1, mask = -1, result = -1;
    int cycles = -1, usec = -1;
    int prePost = 0;  // 0 PREIR, 1 POSTIR, 2 PREDR, 3 POSTDR
    int slot = -1;    // the named variable's place (declarations, FOR, NEXT)
    int target = -1;  // GOTO: position in order; CALL: index into the program's callees
};

}  // namespace

// Filled in two stages: the parser adds expressions, statements, order and actions, then JamLink
// adds blocks, labels, slots, targets and callees. The machine only reads it. callees points into
// procedures, so a linked program must not be copied.
struct CJAM::Program {
    std::vector<JamExpr> exprs;
    std::vector<JamStatement> statements;  // top level and IF children
    std::vector<int> order;                // the top-level statements in file order
    struct Block {
        // begin is the position after the opening statement and end that of the closing one, so
        // the body is begin up to but not including end, and begin - 1 finds the opening statement
        // again.
        int begin = 0, end = 0;  // positions in order
        std::map<std::string, int> labels;
    };
    std::map<std::string, Block> procedures, data;
    std::map<std::string, std::vector<std::pair<std::string, bool>>> actions;  // procedure, optional
    std::vector<std::string> names;                                            // variable names by slot
    std::vector<const Block*> callees;                                         // the procedures CALL statements name
};

namespace {

// ---- Parser ---------------------------------------------------------------------------------------

class JamParser {
public:
    // Both are held by reference, so the tokens and the program must outlive the parser.
    JamParser(const std::vector<JamToken>& tokens, CJAM::Program& p) : t_(tokens), p_(p) {}

    void ParseAll() {
        while (pos_ < t_.size()) p_.order.push_back(Statement(true));
    }

private:
    // Past the last token this returns a kTkEnd token, which matches no name or punctuation.
    // Lookahead therefore needs no bounds test, and a text that breaks off fails with an ordinary
    // "expected" error.
    const JamToken& Peek(size_t ahead = 0) const {
        static const JamToken end;
        return pos_ + ahead < t_.size() ? t_[pos_ + ahead] : end;
    }
    // At the end of the text the last token's line is reported, so an error there still points
    // near the place.
    int Line() const { return pos_ < t_.size() ? t_[pos_].line : (t_.empty() ? 1 : t_.back().line); }
    bool IsPunct(const char* p, size_t ahead = 0) const {
        return Peek(ahead).kind == kTkPunct && Peek(ahead).text == p;
    }
    bool IsWord(const char* w) const { return Peek().kind == kTkIdent && Peek().text == w; }
    [[noreturn]] void Fail(const std::string& what) const { JamFail(CJAM::kJamSyntax, Line(), what); }
    void Expect(const char* p) {
        if (!IsPunct(p)) Fail(std::string("'") + p + "' expected");
        ++pos_;
    }
    bool Accept(const char* p) {
        if (!IsPunct(p)) return false;
        ++pos_;
        return true;
    }
    std::string Ident() {
        if (Peek().kind != kTkIdent) Fail("name expected");
        return t_[pos_++].text;
    }
    // Children must be added before their parent, because the parent's height is taken from
    // theirs. The height limit also catches long chains without parentheses: a sum of 500 terms
    // has height 500 and passes, while one of 501 is refused.
    int Add(JamExpr e) {
        if (p_.exprs.size() > 1000000) Fail("program too large");
        for (int child : {e.a, e.b})
            if (child >= 0) e.height = std::max(e.height, p_.exprs[size_t(child)].height + 1);
        if (e.height > 500) Fail("expression too deep");
        p_.exprs.push_back(std::move(e));
        return int(p_.exprs.size() - 1);
    }

    // Expressions, lowest precedence first. Every nested expression (in parentheses or an index) costs a
    // dozen stack frames on the way down through the precedence levels, so the nesting is bounded here.
    int Expr() {
        if (++nesting_ > kMaxExprNesting) Fail("expression too deep");
        const int e = Binary(0);
        --nesting_;
        return e;
    }
    // Precedence climbing: each level reads its operands from the next tighter one, down to Unary.
    // In 1+2*3 the level of '+' takes 1 on the left, and its right operand comes back from the
    // level of '*' as the finished product.
    int Binary(int level) {
        static const std::vector<std::vector<std::string>> kLevels = {
            {"||"},       {"&&"},     {"|"},          {"^"}, {"&"}, {"==", "!="}, {"<", "<=", ">", ">="},
            {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
        if (level == int(kLevels.size())) return Unary();
        int left = Binary(level + 1);
        for (;;) {
            std::string op;
            for (const std::string& o : kLevels[size_t(level)])
                if (IsPunct(o.c_str())) op = o;
            if (op.empty()) return left;
            ++pos_;
            JamExpr e;
            e.kind = JamExpr::kBinary;
            e.name = op;
            e.op = JamOpOf(op, false);
            e.a = left;
            // The right operand starts one level tighter, so operators of equal rank group to the
            // left: 7-2-1 is (7-2)-1, which is 4.
            e.b = Binary(level + 1);
            left = Add(e);
        }
    }
    int Unary() {
        if (IsPunct("!") || IsPunct("~") || IsPunct("-")) {
            JamExpr e;
            e.kind = JamExpr::kUnary;
            e.name = t_[pos_++].text;
            e.op = JamOpOf(e.name, true);
            // A row of signs recurses here without passing through Expr, so the nesting limit
            // there does not see it. This counter bounds it.
            if (++depth_ > 200) Fail("expression too deep");
            e.a = Unary();
            --depth_;
            return Add(e);
        }
        return Primary();
    }
    int Primary() {
        const JamToken& t = Peek();
        if (t.kind == kTkNumber) {
            ++pos_;
            JamExpr e;
            e.value = t.number;
            return Add(e);
        }
        if (t.kind == kTkBits) {
            ++pos_;
            JamExpr e;
            e.kind = JamExpr::kBits;
            // Literals are written highest bit first, but element 0 is the lowest bit. $A is 1010
            // in text and becomes the elements 0, 1, 0, 1.
            e.bits.assign(t.text.rbegin(), t.text.rend());
            for (uint8_t& b : e.bits) b = uint8_t(b - '0');
            return Add(e);
        }
        if (IsPunct("(")) {
            ++pos_;
            // Parentheses leave no node of their own; the inner expression's position is passed
            // on.
            int e = Expr();
            Expect(")");
            return e;
        }
        if (t.kind == kTkIdent) return Reference();
        Fail("expression expected");
    }
    // name, name[i] or name[h..l].
    int Reference() {
        // Used for values as well as for assignment targets. Whether the name is an array and the
        // bounds fit is known only at run time, where Int, Bits, Store and StoreBits check it.
        JamExpr e;
        e.kind = JamExpr::kVar;
        e.name = Ident();
        if (Accept("[")) {
            e.kind = JamExpr::kIndex;
            e.a = Expr();
            if (Accept("..")) {
                e.kind = JamExpr::kSlice;
                e.b = Expr();
            }
            Expect("]");
        }
        return Add(e);
    }
    int Stop() {
        std::string s = Ident();
        int state = JamStateByName(s);
        if (state < 0) Fail("unknown state " + s);
        return state;
    }

    // Reads an optional label, the keyword, its arguments and the closing semicolon, and returns
    // the statement's position in p_.statements. An IF calls this again for its child, so a child
    // is stored before its parent and does not appear in order.
    int Statement(bool topLevel) {
        JamStatement s;
        s.line = Line();
        // A label shows only by the colon behind it, so this needs a look at the second token
        // before the first is taken.
        if (Peek().kind == kTkIdent && IsPunct(":", 1)) {
            s.label = Ident();
            ++pos_;
        }
        const std::string keyword = Ident();
        if (keyword == "NOTE") {
            // The text of a NOTE is skipped up to the semicolon. It has still been through the
            // lexer, so it must consist of valid tokens, and a semicolon inside quotes does not
            // end it.
            s.kind = kStNote;
            while (pos_ < t_.size() && !IsPunct(";")) ++pos_;
        } else if (keyword == "ACTION") {
            s.kind = kStAction;
            s.name = Ident();
            // An action may carry a description in quotes, which is not kept.
            if (Peek().kind == kTkString) ++pos_;
            Expect("=");
            std::vector<std::pair<std::string, bool>> list;
            do {
                std::string proc = Ident();
                bool optional = false;
                // OPTIONAL procedures are left out by RunText. RECOMMENDED is read past and leaves
                // the procedure an ordinary one that runs.
                if (IsWord("OPTIONAL")) optional = true;
                if (IsWord("OPTIONAL") || IsWord("RECOMMENDED")) ++pos_;
                list.emplace_back(proc, optional);
            } while (Accept(","));
            if (p_.actions.count(s.name)) Fail("action " + s.name + " defined twice");
            p_.actions[s.name] = list;
        } else if (keyword == "PROCEDURE" || keyword == "DATA") {
            s.kind = keyword == "DATA" ? kStData : kStProcedure;
            s.name = Ident();
            // The names after USES are only kept here; JamLink checks that they exist once the
            // whole program has been read.
            if (s.kind == kStProcedure && IsWord("USES")) {
                ++pos_;
                do s.strings.push_back(Ident());
                while (Accept(","));
            }
        } else if (keyword == "ENDPROC") {
            s.kind = kStEndProc;
        } else if (keyword == "ENDDATA") {
            s.kind = kStEndData;
        } else if (keyword == "BOOLEAN" || keyword == "INTEGER") {
            s.kind = kStDeclare;
            s.boolean = keyword == "BOOLEAN";
            s.name = Ident();
            if (Accept("[")) {
                s.size = Expr();
                Expect("]");
            }
            if (Accept("=")) {
                // A scalar takes exactly one initial value. Only a declaration with a size goes on
                // after a comma.
                do s.values.push_back(Expr());
                while (s.size >= 0 && Accept(","));
            }
        } else if (keyword == "LET") {
            s.kind = kStLet;
            s.index = Reference();
            Expect("=");
            s.values.push_back(Expr());
        } else if (keyword == "IF") {
            s.kind = kStIf;
            s.values.push_back(Expr());
            if (!IsWord("THEN")) Fail("THEN expected");
            ++pos_;
            if (++depth_ > 8) Fail("IF nested too deep");
            s.child = Statement(false);
            --depth_;
            // Returns before the common end of the function, because the child has already
            // consumed the semicolon that closes the IF as well.
            p_.statements.push_back(s);
            return int(p_.statements.size() - 1);
        } else if (keyword == "GOTO" || keyword == "CALL") {
            s.kind = keyword == "GOTO" ? kStGoto : kStCall;
            s.name = Ident();
        } else if (keyword == "FOR") {
            s.kind = kStFor;
            s.name = Ident();
            Expect("=");
            s.values.push_back(Expr());
            if (!IsWord("TO")) Fail("TO expected");
            ++pos_;
            s.values.push_back(Expr());
            if (IsWord("STEP")) {
                ++pos_;
                s.values.push_back(Expr());
            }
        } else if (keyword == "NEXT") {
            s.kind = kStNext;
            s.name = Ident();
        } else if (keyword == "EXIT" || keyword == "PUSH" || keyword == "FREQUENCY") {
            s.kind = keyword == "EXIT" ? kStExit : keyword == "PUSH" ? kStPush : kStFrequency;
            if (!(s.kind == kStFrequency && IsPunct(";"))) s.values.push_back(Expr());
        } else if (keyword == "POP") {
            s.kind = kStPop;
            s.index = Reference();
        } else if (keyword == "PRINT") {
            s.kind = kStPrint;
            // strings and values grow together, one entry per item. A value of -1 says that the
            // item is the text at the same position in strings.
            do {
                if (Peek().kind == kTkString) {
                    s.strings.push_back(t_[pos_++].text);
                    s.values.push_back(-1);
                } else {
                    s.strings.emplace_back();
                    s.values.push_back(Expr());
                }
            } while (Accept(","));
        } else if (keyword == "IRSCAN" || keyword == "DRSCAN") {
            s.kind = kStScan;
            s.ir = keyword == "IRSCAN";
            s.values.push_back(Expr());
            Expect(",");
            s.values.push_back(Expr());
            // CAPTURE and COMPARE may come in either order but only once each: a repeated one
            // fails the test on its field and ends in the error.
            while (Accept(",")) {
                const std::string what = Ident();
                if (what == "CAPTURE" && s.capture < 0) {
                    s.capture = Reference();
                } else if (what == "COMPARE" && s.compare < 0) {
                    s.compare = Expr();
                    Expect(",");
                    s.mask = Expr();
                    Expect(",");
                    s.result = Reference();
                } else {
                    Fail("CAPTURE or COMPARE expected");
                }
            }
        } else if (keyword == "IRSTOP" || keyword == "DRSTOP") {
            s.kind = kStStop;
            s.ir = keyword == "IRSTOP";
            s.states.push_back(Stop());
            const int st = s.states[0];
            // A scan may rest only in a state the TAP can hold while clocked, hence these four.
            if (st != kIdle && st != kReset && st != kDrPause && st != kIrPause) Fail("not a stable state");
        } else if (keyword == "PREIR" || keyword == "POSTIR" || keyword == "PREDR" || keyword == "POSTDR") {
            s.kind = kStPrePost;
            s.prePost = keyword == "PREIR" ? 0 : keyword == "POSTIR" ? 1 : keyword == "PREDR" ? 2 : 3;
            s.values.push_back(Expr());
            if (Accept(",")) s.values.push_back(Expr());
        } else if (keyword == "STATE") {
            s.kind = kStState;
            // The states may be separated by commas or by blanks alone.
            do s.states.push_back(Stop());
            while (Accept(",") || Peek().kind == kTkIdent);
        } else if (keyword == "WAIT") {
            s.kind = kStWait;
            int waitState = kIdle, endState = -1;
            bool sawCount = false;
            do {
                // A state before the first count is where the wait happens, and one after it is
                // where the wait ends. WAIT IRPAUSE, 10 CYCLES, 50 USEC, IDLE waits in IRPAUSE and
                // then goes to IDLE. The continue still runs the loop's test, which takes the
                // comma.
                if (Peek().kind == kTkIdent && JamStateByName(Peek().text) >= 0) {
                    int st = Stop();
                    if (st != kIdle && st != kReset && st != kDrPause && st != kIrPause) Fail("not a stable state");
                    (sawCount ? endState : waitState) = st;
                    continue;
                }
                int e = Expr();
                const std::string unit = Ident();
                if (unit == "CYCLES" && s.cycles < 0)
                    s.cycles = e;
                else if (unit == "USEC" && s.usec < 0)
                    s.usec = e;
                else
                    Fail("CYCLES or USEC expected");
                sawCount = true;
            } while (Accept(","));
            // Without an end state the TAP stays where it waited, and without a wait state that is
            // IDLE.
            s.states = {waitState, endState < 0 ? waitState : endState};
        } else if (keyword == "CRC") {
            s.kind = kStCrc;
            if (Peek().kind != kTkCrcWord) Fail("CRC value expected");
            ++pos_;
        } else {
            Fail("statement " + keyword + " is not supported");
        }
        Expect(";");
        (void)topLevel;
        p_.statements.push_back(s);
        return int(p_.statements.size() - 1);
    }

    const std::vector<JamToken>& t_;
    CJAM::Program& p_;
    size_t pos_ = 0;
    int depth_ = 0;
    int nesting_ = 0;
    // Deeper than any real program; a sanitizer build's frames still fit the stack.
    static constexpr int kMaxExprNesting = 64;
};

// Checks the blocks, labels and references, so a bad program is refused before any clock.
void JamLink(CJAM::Program& p) {
    // Works in two passes, since a GOTO or CALL may name something further down: the first finds
    // the blocks and labels, the second fills in the targets. Slots come last.
    std::string open;
    CJAM::Program::Block* block = nullptr;
    JamKind openKind = kStNote;
    const int n = int(p.order.size());
    for (int i = 0; i < n; ++i) {
        JamStatement& s = p.statements[size_t(p.order[size_t(i)])];
        if (s.kind == kStProcedure || s.kind == kStData) {
            if (block) JamFail(CJAM::kJamSyntax, s.line, "block inside " + open);
            auto& blocks = s.kind == kStProcedure ? p.procedures : p.data;
            // Procedures and data blocks share one set of names, because a USES list may name
            // either.
            if (p.procedures.count(s.name) || p.data.count(s.name))
                JamFail(CJAM::kJamSyntax, s.line, s.name + " defined twice");
            block = &blocks[s.name];
            block->begin = i + 1;
            open = s.name;
            openKind = s.kind;
            continue;
        }
        if (s.kind == kStEndProc || s.kind == kStEndData) {
            // The end must be of the same sort as the open block: ENDDATA does not close a
            // PROCEDURE.
            if (!block || (s.kind == kStEndProc) != (openKind == kStProcedure))
                JamFail(CJAM::kJamSyntax, s.line, "block end without its start");
            block->end = i;
            block = nullptr;
            continue;
        }
        const bool allowedOutside = s.kind == kStNote || s.kind == kStAction || s.kind == kStCrc;
        if (block && (s.kind == kStAction || s.kind == kStCrc))
            JamFail(CJAM::kJamSyntax, s.line, "statement inside " + open);
        if (!block && !allowedOutside) JamFail(CJAM::kJamSyntax, s.line, "statement outside a procedure");
        // RunText hands each statement of a data block to Declare without looking at its kind, so
        // nothing else may get through here.
        if (block && openKind == kStData && s.kind != kStDeclare)
            JamFail(CJAM::kJamSyntax, s.line, "only declarations belong in a data block");
        if (block && !s.label.empty()) {
            if (block->labels.count(s.label)) JamFail(CJAM::kJamSyntax, s.line, "label " + s.label + " defined twice");
            // Labels belong to their block, and only those on top-level statements are entered.
            // The position is that of the statement itself, which a GOTO runs next.
            block->labels[s.label] = i;
        }
    }
    if (block) JamFail(CJAM::kJamSyntax, p.statements.empty() ? 1 : p.statements.back().line, open + " not ended");
    for (const auto& [name, b] : p.procedures) {
        for (int i = b.begin; i < b.end; ++i) {
            JamStatement* s = &p.statements[size_t(p.order[size_t(i)])];
            // Follows an IF down to its innermost statement, because a GOTO or CALL there needs
            // its target as well.
            while (s) {
                if (s->kind == kStGoto) {
                    // Only the labels of this procedure are searched, so a GOTO cannot leave it.
                    auto label = b.labels.find(s->name);
                    if (label == b.labels.end()) JamFail(CJAM::kJamSyntax, s->line, "label " + s->name + " not found");
                    s->target = label->second;
                }
                if (s->kind == kStCall) {
                    auto callee = p.procedures.find(s->name);
                    if (callee == p.procedures.end())
                        JamFail(CJAM::kJamSyntax, s->line, "procedure " + s->name + " not found");
                    s->target = int(p.callees.size());
                    // The address stays valid because map entries do not move and procedures no
                    // longer changes at this point.
                    p.callees.push_back(&callee->second);
                }
                if (s->kind == kStProcedure)
                    for (const std::string& u : s->strings)
                        if (!p.data.count(u) && !p.procedures.count(u))
                            JamFail(CJAM::kJamSyntax, s->line, u + " not found");
                s = s->child >= 0 ? &p.statements[size_t(s->child)] : nullptr;
            }
        }
        // The opening statement stands just before the block's first position and holds the USES
        // list.
        const JamStatement& head = p.statements[size_t(p.order[size_t(b.begin - 1)])];
        for (const std::string& u : head.strings)
            if (!p.data.count(u) && !p.procedures.count(u)) JamFail(CJAM::kJamSyntax, head.line, u + " not found");
    }
    for (const auto& [name, list] : p.actions)
        for (const auto& [proc, optional] : list)
            if (!p.procedures.count(proc))
                JamFail(CJAM::kJamSyntax, 0, "procedure " + proc + " of " + name + " not found");
    // Every variable name gets a slot, so the machine finds a variable by index, not by its text.
    std::map<std::string, int> slots;
    // A new name takes the next free number and is appended to names at once, so names[slot] is
    // always the text of that slot. Calling it again for a known name returns the same slot.
    auto slotOf = [&](const std::string& name) {
        auto [it, added] = slots.emplace(name, int(p.names.size()));
        if (added) p.names.push_back(name);
        return it->second;
    };
    // Names have one scope for the whole program: the same text in two procedures is the same
    // variable.
    for (JamExpr& e : p.exprs)
        if (e.kind == JamExpr::kVar || e.kind == JamExpr::kIndex || e.kind == JamExpr::kSlice) e.slot = slotOf(e.name);
    for (JamStatement& s : p.statements)
        if (s.kind == kStDeclare || s.kind == kStFor || s.kind == kStNext) s.slot = slotOf(s.name);
}

}  // namespace

// ---- Interpreter ----------------------------------------------------------------------------------

struct JamMachine {
    // A scalar is a variable with one value, in values[0]. Until it is declared values is empty,
    // so access must go through Var, which checks this, or test declared first.
    struct Variable {
        bool declared = false;
        bool boolean = false;
        bool array = false;
        std::vector<int64_t> values;
    };
    // end and step are fixed when FOR runs, so changing the variables they came from has no effect
    // on a running loop. body is the position after the FOR.
    struct Loop {
        int slot;
        int64_t end, step;
        int body;
    };

    JamMachine(CJAM& player, const CJAM::Program& program) : jam(player), p(program), vars(program.names.size()) {}

    CJAM& jam;
    const CJAM::Program& p;
    std::vector<Variable> vars;  // by slot
    std::vector<int64_t> stack;
    // The state is unknown until the first move, which therefore begins with a reset. From then on
    // it must follow each clock sent, or later paths would start from the wrong state.
    int tap = kTapUnknown;
    // The states in which a scan leaves the TAP, changed by IRSTOP and DRSTOP.
    int irStop = kIdle, drStop = kIdle;
    std::vector<uint8_t> pre[4];  // PREIR, POSTIR, PREDR, POSTDR bits
    uint64_t steps = 0;
    uint64_t work = 0;
    // Call sets this before each statement, so that Fail can name the place.
    int line = 0;
    int depth = 0;

    [[noreturn]] void Fail(const std::string& what) const { JamFail(CJAM::kJamRuntime, line, what); }

    // One budget for expression nodes, clocks and copied elements. The statement limit alone would
    // not hold a program whose few statements each do a great deal.
    void Spend(uint64_t amount) {
        work += amount;
        if (work > jam.workLimit_) Fail("program runs too long");
    }
    Variable& Var(int slot) {
        Variable& v = vars[size_t(slot)];
        if (!v.declared) Fail(p.names[size_t(slot)] + " is not declared");
        return v;
    }
    Variable& Var(const JamExpr& x) { return Var(x.slot); }
    // Evaluates a number or Boolean by recursion, as deep as the tree's height, which the parser
    // has limited. Arithmetic and bit operators wrap to signed 32 bits, while comparisons and
    // logic give 0 or 1. Whole arrays, slices and bit literals are refused.
    int64_t Int(int e) {
        Spend(1);
        const JamExpr& x = p.exprs[size_t(e)];
        switch (x.kind) {
            case JamExpr::kNum: return x.value;
            case JamExpr::kVar: {
                Variable& v = Var(x);
                if (v.array) Fail(x.name + " is an array");
                return v.values[0];
            }
            case JamExpr::kIndex: {
                Variable& v = Var(x);
                const int64_t i = Int(x.a);
                if (!v.array || i < 0 || i >= int64_t(v.values.size())) Fail("index out of range for " + x.name);
                return v.values[size_t(i)];
            }
            case JamExpr::kUnary: {
                const int64_t a = Int(x.a);
                if (x.op == kOpNot) return a == 0;
                // Goes through 32 unsigned bits, so the complement of 0 is -1.
                if (x.op == kOpComplement) return int32_t(~uint32_t(a));
                // Unsigned subtraction wraps: negating -2147483648 gives the same number again and
                // no overflow.
                return int32_t(0u - uint32_t(a));
            }
            case JamExpr::kBinary: {
                // The right side is evaluated only when the left leaves the result open, so a test
                // such as I < N && A[I] cannot fail on an index the left side has ruled out.
                if (x.op == kOpAndAnd) return Int(x.a) && Int(x.b);
                if (x.op == kOpOrOr) return Int(x.a) || Int(x.b);
                const int64_t a = Int(x.a), b = Int(x.b);
                // Unsigned copies make overflow wrap in a defined way: 2147483647 + 1 becomes
                // -2147483648.
                const uint32_t ua = uint32_t(a), ub = uint32_t(b);
                switch (x.op) {
                    case kOpAdd: return int32_t(ua + ub);
                    case kOpSubtract: return int32_t(ua - ub);
                    case kOpMultiply: return int32_t(ua * ub);
                    case kOpDivide:
                    case kOpModulo: {
                        if (b == 0) Fail("division by zero");
                        // Divided in 64 bits, because -2147483648 / -1 does not fit in 32; the
                        // result then wraps back to -2147483648. Division rounds toward zero, so
                        // -7 / 2 is -3 and -7 % 2 is -1.
                        const int64_t q = x.op == kOpDivide ? a / b : a % b;
                        return int32_t(uint32_t(q));
                    }
                    case kOpAnd: return int32_t(ua & ub);
                    case kOpOr: return int32_t(ua | ub);
                    case kOpXor: return int32_t(ua ^ ub);
                    // Only the low five bits of the count are used, so a shift by 32 changes
                    // nothing.
                    case kOpShiftLeft: return int32_t(ua << (ub & 31));
                    // Shifts in zeros, also for negative numbers: -1 >> 1 is 2147483647.
                    case kOpShiftRight: return int32_t(ua >> (ub & 31));
                    case kOpEqual: return a == b;
                    case kOpNotEqual: return a != b;
                    case kOpLess: return a < b;
                    case kOpLessEqual: return a <= b;
                    case kOpGreater: return a > b;
                    default: return a >= b;
                }
            }
            default: Fail("an integer or Boolean value is needed");
        }
    }
    // A Boolean array value of n elements (n < 0: as long as the value).
    std::vector<uint8_t> Bits(int e, int64_t n) {
        // Takes a literal, a whole array, a slice or, failing these, a number spelled out as its
        // bits. The result has element 0 first, which is also the bit a scan sends first.
        const JamExpr& x = p.exprs[size_t(e)];
        std::vector<uint8_t> out;
        if (x.kind == JamExpr::kBits) {
            Spend(x.bits.size());
            out = x.bits;
        } else if (x.kind == JamExpr::kVar && Var(x).array) {
            const Variable& v = Var(x);
            Spend(v.values.size());
            out.reserve(v.values.size());
            for (int64_t value : v.values) out.push_back(value != 0);
        } else if (x.kind == JamExpr::kSlice) {
            Variable& v = Var(x);
            const int64_t h = Int(x.a), l = Int(x.b), size = int64_t(v.values.size());
            if (!v.array || h < 0 || l < 0 || h >= size || l >= size) Fail("slice out of range for " + x.name);
            Spend(uint64_t(h >= l ? h - l : l - h) + 1);
            // Starts at the second bound and runs to the first. A[7..4] gives elements 4, 5, 6, 7,
            // and A[4..7] gives 7, 6, 5, 4, so writing the bounds the other way round reverses the
            // bits.
            for (int64_t i = l; h >= l ? i <= h : i >= h; i += h >= l ? 1 : -1) out.push_back(v.values[size_t(i)] != 0);
        } else {
            const int64_t v = Int(e);
            // The lowest bit comes first: 5 taken as four bits is 1, 0, 1, 0. A number supplies at
            // most 32 elements.
            for (int i = 0; i < 32; ++i) out.push_back(uint8_t(uint32_t(v) >> i & 1));
            if (n >= 0 && n <= 32) out.resize(size_t(n));
        }
        if (n >= 0) {
            if (int64_t(out.size()) < n) {
                // Only a literal may be shorter than asked for, since its missing high bits are
                // zeros. A short array or number is an error.
                if (x.kind != JamExpr::kBits) Fail("array too short");
                Spend(uint64_t(n) - out.size());
                out.resize(size_t(n), 0);
            }
            // A longer value loses its highest elements.
            out.resize(size_t(n));
        }
        return out;
    }
    // Assigns one number to a scalar or to one array element. A whole array or a slice is refused
    // here; those go through StoreBits.
    void Store(int lvalue, int64_t value) {
        const JamExpr& x = p.exprs[size_t(lvalue)];
        Variable& v = Var(x);
        size_t i = 0;
        if (x.kind == JamExpr::kIndex) {
            const int64_t k = Int(x.a);
            if (!v.array || k < 0 || k >= int64_t(v.values.size())) Fail("index out of range for " + x.name);
            i = size_t(k);
        } else if (x.kind != JamExpr::kVar || v.array) {
            Fail("cannot assign a number to " + x.name);
        }
        // A Boolean keeps only 0 or 1, and an integer is wrapped to 32 bits, so 4294967295 is
        // stored as -1.
        v.values[i] = v.boolean ? value != 0 : int64_t(int32_t(uint32_t(value)));
    }
    // The counterpart of Bits, with the same direction for slices: storing to A[7..4] puts the
    // first bit into element 4 and the last into element 7. Surplus bits are ignored, but too few
    // are an error.
    void StoreBits(int lvalue, const std::vector<uint8_t>& bits) {
        const JamExpr& x = p.exprs[size_t(lvalue)];
        Variable& v = Var(x);
        if (!v.array) Fail(x.name + " is not an array");
        const int64_t size = int64_t(v.values.size());
        int64_t from = 0, to = size - 1;
        if (x.kind == JamExpr::kSlice) {
            to = Int(x.a);
            from = Int(x.b);
            if (to < 0 || from < 0 || to >= size || from >= size) Fail("slice out of range for " + x.name);
        } else if (x.kind != JamExpr::kVar) {
            Fail("cannot assign an array to an element of " + x.name);
        }
        const int64_t count = (to >= from ? to - from : from - to) + 1;
        if (int64_t(bits.size()) < count) Fail("array value too short for " + x.name);
        Spend(uint64_t(count));
        for (int64_t k = 0; k < count; ++k) v.values[size_t(to >= from ? from + k : from - k)] = bits[size_t(k)];
    }
    // The elements an array lvalue (whole array or slice) takes.
    int64_t Count(int lvalue) {
        const JamExpr& x = p.exprs[size_t(lvalue)];
        Variable& v = Var(x);
        // Only measures. The bounds of a slice are checked against the array later, in StoreBits.
        if (x.kind != JamExpr::kSlice) return int64_t(v.values.size());
        const int64_t h = Int(x.a), l = Int(x.b);
        return (h >= l ? h - l : l - h) + 1;
    }
    bool IsArrayValue(int e) {
        const JamExpr& x = p.exprs[size_t(e)];
        if (x.kind == JamExpr::kBits || x.kind == JamExpr::kSlice) return true;
        // Looks at the variable directly instead of through Var, so an undeclared name answers
        // false here and is reported when it is read or written.
        return x.kind == JamExpr::kVar && vars[size_t(x.slot)].declared && vars[size_t(x.slot)].array;
    }
    // ---- TAP ----
    void Clock(int tms, int tdi) {
        // Sends one clock and moves the tracked state with it. Clocks sent in any other way, as in
        // Scan, must set tap themselves.
        Spend(1);
        jam.JtagIo(tms, tdi, 0);
        ++jam.clocks_;
        if (tap != kTapUnknown) tap = kJamNext[tap][tms];
    }
    void MoveTo(int target) {
        // A reset takes no path search, and from an unknown state it is the only way to a known
        // one. If the TAP is known to be in reset already, nothing is sent.
        if (tap == kTapUnknown || target == kReset) {
            if (tap == kReset && target == kReset) return;
            for (int i = 0; i < 5; ++i) Clock(1, 0);
            // Set by hand, because Clock does not track a state it does not know.
            tap = kReset;
        }
        if (tap == target) return;
        // Shortest path through the state graph.
        int from[16];
        // from holds the state each one was reached from, -1 if it has not been reached yet. The
        // start is its own predecessor so that the search does not enter it again.
        std::fill(std::begin(from), std::end(from), -1);
        std::deque<int> queue{tap};
        from[tap] = tap;
        while (!queue.empty() && from[target] < 0) {
            int s = queue.front();
            queue.pop_front();
            for (int tms = 0; tms < 2; ++tms) {
                int n = kJamNext[s][tms];
                if (from[n] < 0) {
                    from[n] = s;
                    queue.push_back(n);
                }
            }
        }
        std::vector<int> path;
        // The path is collected backwards from the target and then replayed from its end. From
        // kIdle to kDrShift it passes kDrSelect and kDrCapture, sent as TMS 1, 0, 0.
        for (int s = target; s != tap; s = from[s]) path.push_back(s);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const int prev = tap;
            Clock(kJamNext[prev][1] == *it ? 1 : 0, 0);
        }
    }
    void Scan(bool ir, const std::vector<uint8_t>& data, std::vector<uint8_t>* captured) {
        // The PRE bits go out ahead of the data and the POST bits behind it. Slots 0 and 1 belong
        // to IR scans, 2 and 3 to DR scans.
        const std::vector<uint8_t>& head = pre[ir ? 0 : 2];
        const std::vector<uint8_t>& tail = pre[ir ? 1 : 3];
        std::vector<uint8_t> bits(head);
        bits.insert(bits.end(), data.begin(), data.end());
        bits.insert(bits.end(), tail.begin(), tail.end());
        // Tested on the sum, since each part may be within the limit while all three together are
        // not.
        if (int64_t(bits.size()) > kJamMaxScan) Fail("scan too long");
        Spend(bits.size());
        // Aims for the capture state and not the shift state: from a pause state the shortest way
        // into shift would skip the capture, and the bits read would be old ones.
        MoveTo(ir ? kIrCapture : kDrCapture);
        Clock(0, 0);  // into the shift state
        const int n = int(bits.size());
        // One bit per clock, lowest bit of each byte first; 10 clocks take 2 bytes.
        std::vector<uint8_t> tms((size_t(n) + 7) / 8), tdi(tms.size()), tdo(tms.size());
        for (int i = 0; i < n; ++i) {
            if (bits[size_t(i)]) tdi[size_t(i / 8)] |= uint8_t(1u << (i % 8));
            // The last data bit is clocked with TMS 1, which shifts it and leaves the shift state
            // in the same clock.
            if (i == n - 1) tms[size_t(i / 8)] |= uint8_t(1u << (i % 8));
        }
        // Both ways must send the same bits and fill tdo alike: one hands over the whole block,
        // the other goes clock by clock. Reading back is asked for only if the caller wants it.
        if (jam.VectorMode()) {
            jam.JtagVector(n, tms.data(), tdi.data(), captured ? tdo.data() : nullptr);
            jam.clocks_ += uint64_t(n);
        } else {
            for (int i = 0; i < n; ++i) {
                int out = jam.JtagIo(i == n - 1, bits[size_t(i)], captured != nullptr);
                ++jam.clocks_;
                if (out) tdo[size_t(i / 8)] |= uint8_t(1u << (i % 8));
            }
        }
        // The clocks above did not go through Clock. After TMS 1 on the last bit the TAP is in the
        // exit state.
        tap = ir ? kIrExit1 : kDrExit1;
        if (captured) {
            captured->clear();
            // The answer also covers the PRE and POST bits, which belong to other devices in the
            // chain. With 2 PRE bits and 8 data bits, bits 2 to 9 are kept.
            for (size_t i = head.size(); i < head.size() + data.size(); ++i)
                captured->push_back(tdo[i / 8] >> (i % 8) & 1);
        }
        MoveTo(ir ? irStop : drStop);
    }

    // ---- Statements ----
    void Declare(const JamStatement& s) {
        // Built aside and stored at the end, so an initial value may still read an earlier
        // variable of the same name. Running a declaration again starts the variable afresh.
        Variable v;
        v.boolean = s.boolean;
        size_t size = 1;
        if (s.size >= 0) {
            const int64_t n = Int(s.size);
            if (n < 1 || n > int64_t(kJamMaxArray)) Fail("array size out of range");
            v.array = true;
            size = size_t(n);
        }
        Spend(size);
        v.values.assign(size, 0);
        if (!s.values.empty()) {
            if (!v.array) {
                v.values[0] = v.boolean ? Int(s.values[0]) != 0 : Int(s.values[0]);
            } else if (s.values.size() == 1 && v.boolean && IsArrayValue(s.values[0])) {
                // A single array value fills the array element by element. A list, or a single
                // number, is handled below, where each expression sets one element.
                std::vector<uint8_t> bits = Bits(s.values[0], -1);
                if (bits.size() > size) {
                    // Literals may carry leading zeros beyond the array.
                    if (std::any_of(bits.begin() + ptrdiff_t(size), bits.end(), [](uint8_t b) { return b != 0; }))
                        Fail("initial value longer than " + s.name);
                }
                // A shorter value leaves the remaining elements 0.
                for (size_t i = 0; i < size && i < bits.size(); ++i) v.values[i] = bits[i];
            } else {
                if (s.values.size() > size) Fail("too many initial values for " + s.name);
                for (size_t i = 0; i < s.values.size(); ++i) {
                    const int64_t x = Int(s.values[i]);
                    v.values[i] = v.boolean ? x != 0 : x;
                }
            }
        }
        v.declared = true;
        vars[size_t(s.slot)] = std::move(v);
    }

    // Runs a procedure; false when EXIT ended the program (code in *exitCode).
    bool Call(const CJAM::Program::Block& b, int* exitCode) {
        // Each level is also a level of C++ recursion through Execute, so this limit protects the
        // stack. The count is not taken back when EXIT ends the call, because nothing runs after
        // that.
        if (++depth > kJamMaxDepth) Fail("calls nested too deep");
        // Loops belong to one call, so a NEXT cannot close a loop that the caller opened.
        std::vector<Loop> loops;
        int pc = b.begin;
        while (pc < b.end) {
            // The default is the following statement. GOTO, FOR and NEXT change it through the
            // pointer passed to Execute.
            int next = pc + 1;
            const JamStatement* s = &p.statements[size_t(p.order[size_t(pc)])];
            // Works down nested IFs without recursion. Each level counts as a step, and the first
            // false condition drops the whole statement.
            for (;;) {
                line = s->line;
                if (++steps > kJamMaxSteps) Fail("program runs too long");
                Spend(1);
                if (s->kind != kStIf) break;
                if (!Int(s->values[0])) {
                    s = nullptr;
                    break;
                }
                s = &p.statements[size_t(s->child)];
            }
            if (s && !Execute(*s, b, loops, &next, exitCode)) return false;
            pc = next;
        }
        --depth;
        return true;
    }

    bool Execute(const JamStatement& s, const CJAM::Program::Block& b, std::vector<Loop>& loops, int* next,
                 int* exitCode) {
        switch (s.kind) {
            case kStNote:
            case kStFrequency:
            case kStCrc: break;
            case kStDeclare: Declare(s); break;
            case kStLet:
                // The target decides: a whole array or slice takes bits, cut or checked to its
                // length, and anything else takes a number.
                if (IsArrayValue(s.index))
                    StoreBits(s.index, Bits(s.values[0], Count(s.index)));
                else
                    Store(s.index, Int(s.values[0]));
                break;
            case kStGoto: *next = s.target; break;
            case kStFor: {
                const int64_t start = Int(s.values[0]), end = Int(s.values[1]);
                const int64_t step = s.values.size() > 2 ? Int(s.values[2]) : 1;
                // With a step of 0 the variable would never reach the end.
                if (step == 0) Fail("FOR with STEP 0");
                Variable& v = Var(s.slot);
                if (v.array) Fail(s.name + " is an array");
                v.values[0] = start;
                // The end is tested before the first pass, so FOR I = 5 TO 1 with step 1 does not
                // run its body at all. The variable still gets the start value.
                if (step > 0 ? start > end : start < end) {
                    // Skip the body: to the matching NEXT.
                    int depthFor = 0;
                    for (int i = *next; i < b.end; ++i) {
                        Spend(1);
                        const JamStatement& t = p.statements[size_t(p.order[size_t(i)])];
                        if (t.kind == kStFor) ++depthFor;
                        // An inner FOR raises the count and its NEXT lowers it again, so the NEXT
                        // met at count 0 belongs to this loop. No loop was opened, so the run goes
                        // on behind that NEXT.
                        if (t.kind == kStNext && depthFor-- == 0) {
                            *next = i + 1;
                            return true;
                        }
                    }
                    Fail("FOR without NEXT");
                }
                loops.push_back({s.slot, end, step, *next});
                break;
            }
            case kStNext: {
                // NEXT must name the innermost open loop.
                if (loops.empty() || loops.back().slot != s.slot) Fail("NEXT without FOR");
                Loop& l = loops.back();
                Variable& v = Var(s.slot);
                v.values[0] += l.step;
                // The end value itself is still run. After FOR I = 1 TO 3 the variable is 4.
                if (l.step > 0 ? v.values[0] <= l.end : v.values[0] >= l.end)
                    *next = l.body;
                else
                    loops.pop_back();
                break;
            }
            case kStCall:
                // An EXIT in the called procedure comes back as false and is passed up through
                // each caller.
                if (!Call(*p.callees[size_t(s.target)], exitCode)) return false;
                break;
            case kStExit: *exitCode = int(Int(s.values[0])); return false;
            case kStPush:
                if (stack.size() > 1024) Fail("stack full");
                stack.push_back(Int(s.values[0]));
                break;
            case kStPop:
                if (stack.empty()) Fail("stack empty");
                Store(s.index, stack.back());
                stack.pop_back();
                break;
            case kStPrint: {
                std::string text;
                // The items are joined without blanks: PRINT "A", 5 gives A5.
                for (size_t i = 0; i < s.values.size(); ++i)
                    text += s.values[i] < 0 ? s.strings[i] : std::to_string(Int(s.values[i]));
                Spend(text.size());
                jam.Message(text.c_str());
                break;
            }
            case kStScan: {
                const int64_t n = Int(s.values[0]);
                if (n < 1 || n > kJamMaxScan) Fail("scan length out of range");
                // The data is evaluated before the first clock, so an error in it leaves the TAP
                // untouched.
                std::vector<uint8_t> data = Bits(s.values[1], n), captured;
                const bool wants = s.capture >= 0 || s.compare >= 0;
                Scan(s.ir, data, wants ? &captured : nullptr);
                // Stored before the comparison is evaluated, so its expected value and mask can
                // already see the captured bits.
                if (s.capture >= 0) StoreBits(s.capture, captured);
                if (s.compare >= 0) {
                    std::vector<uint8_t> expected = Bits(s.compare, n), mask = Bits(s.mask, n);
                    bool same = true;
                    // Only bits with a mask of 1 are compared. Expected 1, 0 and captured 1, 1
                    // count as equal with the mask 1, 0.
                    for (int64_t i = 0; i < n; ++i)
                        if (mask[size_t(i)] && expected[size_t(i)] != captured[size_t(i)]) same = false;
                    // A mismatch does not end the run; the program gets 1 or 0 and decides for
                    // itself.
                    Store(s.result, same);
                }
                break;
            }
            case kStStop: (s.ir ? irStop : drStop) = s.states[0]; break;
            case kStPrePost: {
                const int64_t n = Int(s.values[0]);
                if (n < 0 || n > kJamMaxScan) Fail("length out of range");
                Spend(uint64_t(n));
                // The bits stay in force for later scans until the next such statement. Without a
                // value, IR lengths are filled with ones, which the JTAG standard defines as
                // BYPASS, and DR lengths with zeros.
                pre[s.prePost] =
                    s.values.size() > 1 ? Bits(s.values[1], n) : std::vector<uint8_t>(size_t(n), s.prePost < 2 ? 1 : 0);
                break;
            }
            case kStState:
                for (int st : s.states) MoveTo(st);
                break;
            case kStWait: {
                MoveTo(s.states[0]);
                const int64_t cycles = s.cycles >= 0 ? Int(s.cycles) : 0;
                const int64_t usec = s.usec >= 0 ? Int(s.usec) : 0;
                if (cycles < 0 || cycles > kJamMaxScan || usec < 0) Fail("wait out of range");
                // TMS must hold the TAP in the state: 1 keeps it in reset, 0 keeps it in idle or a
                // pause state.
                for (int64_t i = 0; i < cycles; ++i) Clock(s.states[0] == kReset ? 1 : 0, 0);
                // The delay follows the cycles and comes before the move, so the TAP spends it in
                // the wait state.
                if (usec > 0) jam.Delay(uint32_t(usec));
                MoveTo(s.states[1]);
                break;
            }
            default: Fail("unexpected statement");
        }
        return true;
    }
};

// ---- CJAM ----------------------------------------------------------------------------------------

CJAM::CJAM() = default;
CJAM::~CJAM() = default;

void CJAM::Message(const char*) {}

// Rounds up, so that a short wait does not become none: 1 and 1000 microseconds give 1, and 1001
// give 2.
void CJAM::Delay(uint32_t microseconds) { platform::Sleep((microseconds + 999) / 1000); }

// A CRC-16 that takes the lowest bit first, starts from 0xFFFF and is complemented at the end. For
// no bytes it gives 0.
uint16_t CJAM::Crc(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return uint16_t(~crc);
}

namespace {

// Reads values from the packed bits, lowest bit first.
class JamBitReader {
public:
    // The bytes are not copied and must stay valid while the reader is in use.
    JamBitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), bits_(size * 8) {}
    bool Read(int count, uint32_t* value) {
        // A read that asks for more than is left takes nothing and leaves the value as it was.
        if (bits_ - at_ < size_t(count)) return false;
        *value = 0;
        for (int k = 0; k < count; ++k, ++at_)
            if (bytes_[at_ / 8] >> (at_ % 8) & 1) *value |= uint32_t(1) << k;
        return true;
    }

private:
    const uint8_t* bytes_;
    size_t bits_;
    size_t at_ = 0;
};

}  // namespace

// The number of bits needed to write the largest possible offset, at least 1: 1 byte written gives
// 1, 4 or 5 give 3, and 8 give 4. Beyond kArrayWindow the width no longer grows.
int CJAM::OffsetBits(size_t written) {
    const size_t reach = std::min<size_t>(written, kArrayWindow);
    int bits = 1;
    while (bits < 32 && (reach >> bits) != 0) ++bits;
    return bits;
}

// The stream holds a 32-bit length and then groups, each led by one bit: 0 for up to three plain
// bytes, 1 for an offset and a count that repeat earlier output. Returns null on success and
// otherwise the error text, in which case out may hold part of the data.
const char* CJAM::UncompressArray(const uint8_t* packed, size_t size, size_t maxBytes, std::vector<uint8_t>* out) {
    out->clear();
    JamBitReader in(packed, size);
    uint32_t length = 0;
    if (!in.Read(32, &length)) return "compressed array data ends early";
    // Tested before the reserve, so the length word cannot ask for more memory than the caller
    // allows.
    if (length > maxBytes) return "compressed array too long";
    out->reserve(length);
    while (out->size() < length) {
        uint32_t kind = 0;
        if (!in.Read(1, &kind)) return "compressed array data ends early";
        if (kind == 0) {
            // The last group may be cut short: once the length is reached no further bytes are
            // read.
            for (int k = 0; k < 3 && out->size() < length; ++k) {
                uint32_t byte = 0;
                if (!in.Read(8, &byte)) return "compressed array data ends early";
                out->push_back(uint8_t(byte));
            }
            continue;
        }
        uint32_t offset = 0, count = 0;
        // The width of the offset depends on how much has been written so far. Reading it with any
        // other width would put the rest of the stream out of step.
        if (!in.Read(OffsetBits(out->size()), &offset) || !in.Read(8, &count))
            return "compressed array data ends early";
        // An offset counts back from the end of the output, so 1 is the last byte; 0 or more than
        // has been written points at nothing.
        if (offset == 0 || offset > out->size()) return "compressed array data refers before its start";
        // Copied byte by byte, because source and target may overlap: offset 1 with count 5
        // repeats the last byte five times. A count of 0 adds nothing, but its bits are consumed,
        // so the outer loop still comes to an end.
        for (uint32_t k = 0; k < count && out->size() < length; ++k) out->push_back((*out)[out->size() - offset]);
    }
    return nullptr;
}

int CJAM::Run(int argc, const char* const* argv) {
    lastError_.clear();
    // The action follows -a without a blank, and only its first two characters are compared here;
    // the rest is the action's name.
    if (argc != 3 || !argv || !argv[1] || !argv[2] || std::strncmp(argv[1], "-a", 2) != 0) {
        lastError_ = "usage: exe -a<ACTION> <program>";
        Message(lastError_.c_str());
        return kJamBadArguments;
    }
    // Only a regular file of at most kJamMaxFile bytes: its size is checked before anything is read.
    std::string text;
    if (!platform::ReadWholeFile(argv[2], kJamMaxFile, &text)) {
        lastError_ = std::string("cannot read ") + argv[2];
        Message(lastError_.c_str());
        return kJamBadArguments;
    }
    return RunText(text, argv[1] + 2);
}

// Reads, checks, links and runs a program in one go. The result is the program's own exit code or
// one of the error codes, with the text in lastError_. Since linking comes before the machine
// starts, a bad label or name is reported without a single clock.
int CJAM::RunText(std::string_view text, std::string_view action) {
    lastError_.clear();
    clocks_ = 0;
    std::string wanted(action);
    // Names in the program are upper-cased by the lexer, so the wanted action has to be as well.
    for (char& c : wanted) c = char(std::toupper(uint8_t(c)));
    Program program;
    try {
        JamLexed lexed = JamLex(text);
        if (lexed.hasCrc) {
            uint32_t value = 0;
            // At most four digits, so the value fits the 16 bits it is compared with.
            if (lexed.crcWord.empty() || lexed.crcWord.size() > 4) JamFail(kJamSyntax, lexed.crcLine, "bad CRC value");
            for (char c : lexed.crcWord)
                value = value * 16 + uint32_t(std::isdigit(uint8_t(c)) ? c - '0' : std::toupper(uint8_t(c)) - 'A' + 10);
            // Calculated over the raw text and not the tokens, so comments and line ends count
            // too.
            const uint16_t crc = Crc(reinterpret_cast<const uint8_t*>(text.data()), lexed.crcOffset);
            if (value != crc) JamFail(kJamCrc, lexed.crcLine, "CRC does not match");
        }
        // Parsing comes after the CRC test, so a damaged program is reported as such and not as a
        // syntax error in some statement.
        JamParser(lexed.tokens, program).ParseAll();
        JamLink(program);
        auto action = program.actions.find(wanted);
        if (action == program.actions.end()) JamFail(kJamNoAction, 0, "no action " + wanted);
        JamMachine m(*this, program);
        // Each data block is declared before the first procedure runs, whether or not a USES list
        // names it. The blocks come in the order of their names, not of the file.
        for (const auto& [name, block] : program.data)
            for (int i = block.begin; i < block.end; ++i)
                m.Declare(program.statements[size_t(program.order[size_t(i)])]);
        int exitCode = 0;
        for (const auto& [proc, optional] : action->second) {
            if (optional) continue;
            // One machine runs the action's procedures in turn, so variables, the stack and the
            // TAP state carry over from one to the next. EXIT skips the rest, even with code 0.
            if (!m.Call(program.procedures.at(proc), &exitCode)) break;
        }
        if (exitCode != 0) {
            lastError_ = "exit code " + std::to_string(exitCode);
            Message(lastError_.c_str());
        }
        return exitCode;
    } catch (const JamError& e) {
        lastError_ = "line " + std::to_string(e.line) + ": " + e.text;
        Message(lastError_.c_str());
        return e.code;
    }
}
