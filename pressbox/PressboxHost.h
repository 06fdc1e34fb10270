#pragma once
// Pressbox runs the segment encoder Presscore in a process of its own: it
// hands its command line, unparsed, to the library's one entry and turns
// the answer into the exit code.

#include "platform/base/WinTypes.h"

#include <vector>

constexpr const char16_t* kEncoderLibraryName = u"Presscore.dll";
constexpr const char16_t* kSharedFolderName = u"Orvane Shared";
// The characters the search's path buffers hold, and the most a folder
// asked of the system may fill.
constexpr DWORD kSearchPathChars = 1284;
constexpr DWORD kFolderQueryChars = 1024;
// The answer when the library or its entry is missing.
constexpr int kEncoderMissing = 7;

// The line as the C run time's default locale narrows it: each character
// up to U+00FF as the byte of its number, in a zero-filled buffer one byte
// longer than the line; any other character leaves the buffer empty.
std::vector<char> NarrowCommandLine(LPCWSTR commandLine);

// Presscore from, in this order: the program's folder, the current folder,
// Common Files/"Orvane Shared", the bare name. Null when none loads.
HMODULE LoadEncoderLibrary();

// The entry's work (wWinMain): 0 when the encoder answered 0, else 1.
int RunSegmentEncoder(LPCWSTR commandLine);
