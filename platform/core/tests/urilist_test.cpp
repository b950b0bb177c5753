/*
 * Checks that a URI list yields the decoded paths of absolute file URIs on this machine, in list
 * order, and that a bad entry is dropped without losing the rest.
 */
#include <gtest/gtest.h>

#include "platform/urilist.h"

using platform::LocalPathsFromUriList;

TEST(UriList, KeepsLocalFilesOnly) {
    std::string list =
        "# comment\r\n"
        "file:///home/ann/Run%201.vx\r\n"
        "file://localhost/tmp/caf%C3%A9.txt\n"
        "file://LOCALHOST/a?query#frag\n"
        "  file:/short/form  \n"
        "file://server/share/x.vx\r\n"  // another machine
        "http://example.org/x.vx\r\n"   // not a file
        "file:relative/x\r\n"           // not absolute
        "file:///nul%00name\r\n"        // NUL inside
        "file:///bad%zzescape\r\n"
        "file:///cut%4\r\n"
        "file://localhostx/y\r\n"
        "\r\n";
    EXPECT_EQ(LocalPathsFromUriList(list),
              (std::vector<std::string>{"/home/ann/Run 1.vx", "/tmp/caf\xC3\xA9.txt", "/a", "/short/form"}));
    EXPECT_TRUE(LocalPathsFromUriList("").empty());
    // With its leading slash the path has kMaxUriPath plus one characters, and the entry is
    // dropped.
    std::string longPath = "file:///" + std::string(platform::kMaxUriPath, 'a');
    EXPECT_TRUE(LocalPathsFromUriList(longPath).empty());
}
