#pragma once
// What another client says about a drag over our windows (XDND): the types
// it offers and the text/uri-list it drops. Both are outside input, read
// here without a display. Internal to the window layer's X11 back end; no
// X types (an Atom is an unsigned long), so fuzz targets reach it headless.

#include <span>
#include <string>
#include <vector>

// A window property as XGetWindowProperty gives it: `count` items of
// `format` bits, items of format 32 held as longs. A type of 0 (None) is a
// property that was not read.
struct CX11PropertyData {
    unsigned long type { 0 };
    int format { 0 };
    unsigned long count { 0 };
    const unsigned char* items { nullptr };
};

// Whether a drag offers the type `wanted`: `enter` is its XdndEnter's five
// longs, whose three types count unless its flag says there are more; then
// only `typeList`, the source's XdndTypeList, counts, and only as atoms of
// format 32.
bool DragOffersType(std::span<const long, 5> enter, const CX11PropertyData& typeList, unsigned long wanted);

// The local paths of a text/uri-list (CRLF or LF lines, '#' comments).
// False, with `paths` empty, when any entry is not a file URI of this
// machine or decodes to a path with NUL or that is not valid UTF-8, when
// there are more than 4096 entries, or when there is none.
bool LocalPathsOf(const std::string& list, std::vector<std::u16string>& paths);
