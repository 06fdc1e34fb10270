// What another client says about a drag, read without a display: the
// types it offers and the uri-list it drops.
#include "platform/ui/X11DropLists.h"

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xatom.h>

#include <unistd.h>

#include <array>

namespace {

using namespace std::string_literals;

// Covers the three host forms that mean this machine (empty, localhost and its own name), both
// line endings, a comment, an empty line and a last entry with no line ending.
TEST(X11DropListsTest, LocalFileUrisGiveTheirDecodedPaths)
{
    char host[256] {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated even if it is
    // cut.
    gethostname(host, sizeof host - 1);
    const std::string list = std::string("# a comment\nfile:///tmp/a%20b.txt\r\n\r\nfile://localhost/tmp/%E6%97%A5\n")
        + "file://" + host + "/tmp/c";
    std::vector<std::u16string> paths;
    EXPECT_TRUE(LocalPathsOf(list, paths));
    EXPECT_EQ(paths, (std::vector<std::u16string> { u"/tmp/a b.txt", u"/tmp/\u65E5", u"/tmp/c" }));
}

// A refused list gives no path, not even those of the entries before the
// one that refuses it.
TEST(X11DropListsTest, RefusedListsGiveNoPath)
{
    std::string tooMany;
    // Runs to 4096 inclusive, which makes 4097 entries, one over the limit.
    for (int i = 0; i <= 4096; ++i)
        tooMany += "file:///tmp/f\r\n";
    // The strings are std::string so that the raw NUL case, written with the s suffix, keeps what
    // follows the NUL.
    const struct {
        const char* what;
        std::string list;
    } cases[] = {
        { "a raw NUL", "file:///tmp/a\r\nfile:///tmp/b\0/../c\r\n"s },
        { "an escaped NUL", "file:///tmp/a\r\nfile:///tmp/b%00c\r\n" },
        { "a bad escape", "file:///tmp/a\r\nfile:///tmp/b%2\r\n" },
        { "no valid UTF-8", "file:///tmp/a\r\nfile:///tmp/%FF\r\n" },
        { "another machine", "file:///tmp/a\r\nfile://elsewhere/tmp/b\r\n" },
        { "another scheme", "file:///tmp/a\r\nhttp://example.com/b\r\n" },
        { "no path", "file:///tmp/a\r\nfile://localhost\r\n" },
        { "more than 4096 files", tooMany },
        { "comments alone", "# nothing\r\n\r\n" },
    };
    for (const auto& c : cases) {
        // Starts with an entry in place, so a refusal must clear the caller's vector and not
        // merely add nothing.
        std::vector<std::u16string> paths { u"/before" };
        EXPECT_FALSE(LocalPathsOf(c.list, paths)) << c.what;
        EXPECT_TRUE(paths.empty()) << c.what;
    }
}

TEST(X11DropListsTest, TheTypeListCountsOnlyWhenFlaggedAndOnlyAsAtoms)
{
    constexpr unsigned long kUriList = 0x1234;
    const std::array<unsigned long, 2> atoms { 7, kUriList };
    // Xlib hands over 32-bit property items as unsigned longs, so the array uses that type even
    // where a long has 64 bits.
    const CX11PropertyData list { XA_ATOM, 32, atoms.size(), reinterpret_cast<const unsigned char*>(atoms.data()) };
    // Laid out as an XdndEnter message: source window, then the protocol version in the top byte
    // with bit 0 flagging a longer list, then up to three types. Here the version is 5 and the
    // flag is clear.
    const std::array<long, 5> three { 1, 5L << 24, 9, static_cast<long>(kUriList), 0 };
    const std::array<long, 5> more { 1, (5L << 24) | 1, 0, 0, 0 };
    EXPECT_TRUE(DragOffersType(three, {}, kUriList));
    EXPECT_FALSE(DragOffersType(three, {}, 8));
    EXPECT_TRUE(DragOffersType(more, list, kUriList));
    EXPECT_FALSE(DragOffersType(more, {}, kUriList)) << "a list that was not read";
    // The bytes still contain the wanted atom; a wrong format or type alone must make the list be
    // ignored.
    CX11PropertyData other = list;
    other.format = 8;
    EXPECT_FALSE(DragOffersType(more, other, kUriList));
    other = list;
    other.type = XA_STRING;
    EXPECT_FALSE(DragOffersType(more, other, kUriList));
}

} // namespace
