/*
 * Checks the path helpers on text: conversion of wide paths to native UTF-8, joining and
 * splitting, and collapsing of dots. Backslash and slash are equal on input and the results hold
 * slashes. The tables give an input and its exact result, and none of the paths needs to exist.
 */
#include "platform/kernel/Paths.h"

#include <gtest/gtest.h>

TEST(Paths, NativeFormTakesEitherSeparator)
{
    std::string native;
    ASSERT_TRUE(WidePathToNative(u"/tmp\\Video\\clip.mpg", native));
    EXPECT_EQ(native, "/tmp/Video/clip.mpg");
    // 0xD800 is half of a surrogate pair and has no UTF-8 form, so the conversion must report
    // failure instead of giving a damaged path.
    const char16_t lone[] = { u'/', 0xD800, 0 };
    EXPECT_FALSE(WidePathToNative(lone, native));
    EXPECT_FALSE(WidePathToNative(static_cast<LPCWSTR>(nullptr), native));
}

TEST(Paths, NativeFormDropsTheLongPathPrefix)
{
    struct Case {
        const char16_t* path;
        const char* native;
    };
    // Four characters are dropped and the rest is converted, so the result is absolute only if a
    // slash follows the prefix: "//?/tmp\b.txt" becomes the relative "tmp/b.txt". UNC counts as a
    // share when a separator follows it, and then turns into "//"; "UNCX" is an ordinary name.
    const Case cases[] = {
        { u"\\\\?\\/tmp/a/b.txt", "/tmp/a/b.txt" },
        { u"//?/tmp\\b.txt", "tmp/b.txt" },
        { u"\\\\?\\UNC\\srv\\share\\f", "//srv/share/f" },
        { u"\\\\?\\UNCX\\f", "UNCX/f" },
        // Not the prefix: kept as it stands.
        { u"\\\\?", "//?" },
        { u"\\\\.\\pipe\\name", "//./pipe/name" },
        { u"/tmp/?/x", "/tmp/?/x" },
    };
    std::string native;
    for (const Case& c : cases) {
        ASSERT_TRUE(WidePathToNative(c.path, native));
        EXPECT_EQ(native, c.native) << native;
    }
}

TEST(Paths, TextHelpersTakeEitherSeparatorAndGiveSlashes)
{
    struct JoinCase {
        const char16_t* folder;
        const char16_t* name;
        const char16_t* joined;
    };
    // The seam gets exactly one slash, even if both sides bring a separator, and an empty folder
    // adds none, so that a relative name stays relative.
    const JoinCase joins[] = {
        { u"C:\\Video", u"clip.mpg", u"C:/Video/clip.mpg" },
        { u"/media/", u"clip.mpg", u"/media/clip.mpg" },
        { u"/media\\", u"\\clip.mpg", u"/media/clip.mpg" },
        { u"", u"sub\\clip.mpg", u"sub/clip.mpg" },
        { u"/", u"clip.mpg", u"/clip.mpg" },
    };
    for (const JoinCase& c : joins)
        EXPECT_EQ(PathJoin(c.folder, c.name), CString(c.joined));

    struct SplitCase {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* name;
    };
    // The folder keeps its final slash, so folder plus name gives back the whole path with
    // slashes. A path ending in a separator has an empty name.
    const SplitCase splits[] = {
        { u"C:\\Video\\clip.mpg", u"C:/Video/", u"clip.mpg" },
        { u"/media/disc/", u"/media/disc/", u"" },
        { u"a/b\\c", u"a/b/", u"c" },
        { u"clip.mpg", u"", u"clip.mpg" },
        { u"/clip.mpg", u"/", u"clip.mpg" },
    };
    for (const SplitCase& c : splits) {
        EXPECT_EQ(PathFolder(c.path), CString(c.folder));
        EXPECT_EQ(PathFileName(c.path), CString(c.name));
    }
    EXPECT_EQ(PathNormalize(u"\\\\server\\share/x"), CString(u"//server/share/x"));
}

TEST(Paths, CollapseGivesAnAbsolutePathFromTheTextAlone)
{
    struct CCase {
        const char16_t* path;
        const char16_t* collapsed;
    };
    // In "\media\disc\..\clip" the ".." removes "disc", leaving /media/clip. At the root there is
    // nothing left to remove, so "/../.." stays "/".
    const CCase cases[] = {
        { u"/tmp//a/./b/", u"/tmp/a/b" },
        { u"\\media\\disc\\..\\clip", u"/media/clip" },
        { u"work/folder", u"/work/folder" }, // relative: below the root
        { u"/../..", u"/" },
        { u"", u"/" },
    };
    for (const CCase& c : cases)
        EXPECT_EQ(PathCollapse(c.path), CString(c.collapsed)) << CString(c.path).GetLength();
}
