// The help index: its entries, and every kind of damage refused with the line that holds it.
#include <gtest/gtest.h>

#include <string>

#include "platform/helpindex.h"

using platform::FileUrl;
using platform::HelpIndex;
using platform::ParseHelpIndex;

// The text mixes what the parser has to put up with: a comment, CRLF and LF endings, an empty
// line, blanks around an entry, and a tab or a space between key and target. ForSearch and
// ForContext fall back to the contents page, so a caller gets a page to open even for an unknown
// topic.
TEST(HelpIndex, ContentsSearchAndContexts) {
    std::string error;
    const auto index = ParseHelpIndex(
        "; comment\r\n\ncontents index.html\n  search index.html#topics  \n83\tpages/work-book.html#items_1\n"
        "2147483647 last.html\n",
        &error);
    ASSERT_TRUE(index) << error;
    EXPECT_EQ(index->contents, "index.html");
    EXPECT_EQ(index->ForSearch(), "index.html#topics");
    EXPECT_EQ(index->ForContext(83), "pages/work-book.html#items_1");
    // 2^31 - 1 is the highest context number taken; the next test has 2147483648 refused.
    EXPECT_EQ(index->ForContext(2147483647u), "last.html");
    EXPECT_EQ(index->ForContext(84), "index.html");  // no topic: the contents
    const auto plain = ParseHelpIndex("contents a.html");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ForSearch(), "a.html");  // no search page: the contents
}

// Messages are compared whole, so their wording is fixed here. Lines count from 1, and faults of
// the text as a whole carry no line number. A key that is neither "contents" nor "search" is read
// as a context number, which is why "find" gets that error.
TEST(HelpIndex, DamageIsRefusedWithItsLine) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "no contents page"},
        {"83 a.html\n", "no contents page"},
        {"contents\n", "line 1: no target"},
        {"contents a.html\ncontents b.html\n", "line 2: given twice"},
        {"contents a.html\n0 b.html\n", "line 2: bad context number"},
        {"contents a.html\n2147483648 b.html\n", "line 2: bad context number"},
        {"contents a.html\n-1 b.html\n", "line 2: bad context number"},
        {"contents a.html\n12x b.html\n", "line 2: bad context number"},
        {"contents a.html\nfind b.html\n", "line 2: bad context number"},
        {"contents ../secret.html\n", "line 1: bad step in the page name"},
        {"contents pages/../../x.html\n", "line 1: bad step in the page name"},
        {"contents a//b.html\n", "line 1: bad step in the page name"},
        {"contents /etc/passwd\n", "line 1: bad page name"},
        {"contents pages/\n", "line 1: bad page name"},
        {"contents #top\n", "line 1: bad page name"},
        {"contents a b.html\n", "line 1: bad character in the page name"},
        {"contents a.html?x=1\n", "line 1: bad character in the page name"},
        {"contents a.html#\n", "line 1: empty anchor"},
        {"contents a.html#x y\n", "line 1: bad character in the anchor"},
        {"contents a.html#x/y\n", "line 1: bad character in the anchor"},
        {"contents " + std::string(300, 'a') + "\n", "line 1: target too long"},
        {std::string(platform::kMaxHelpIndexBytes + 1, ';'), "index too large"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseHelpIndex(c.text, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// A '#' or '%' inside the path must be encoded, or it would start the anchor or an escape. The
// anchor is encoded separately and joined with a plain '#'. Other characters go byte by byte: the
// two UTF-8 bytes C3 A4 become %C3%A4.
TEST(HelpIndex, FileUrlsEncodeWhatIsNotPlain) {
    EXPECT_EQ(FileUrl("/opt/help/index.html"), "file:///opt/help/index.html");
    EXPECT_EQ(FileUrl("/opt/my help/a#b%c.html", "top"), "file:///opt/my%20help/a%23b%25c.html#top");
    EXPECT_EQ(FileUrl("/h/\xC3\xA4.html", "x y"), "file:///h/%C3%A4.html#x%20y");
}
