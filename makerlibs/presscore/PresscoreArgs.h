#pragma once
// The block a host hands to Presscore's entry: built on the host's stack
// for the one call, never kept and never written to a file or a peer.

#include <cstdint>

constexpr const char16_t* kPresscoreModuleName = u"Presscore.dll";
// The entry is exported by this ordinal only, without a name.
constexpr unsigned short kPresscoreEncodeOrdinal = 100;
// What the first field always holds: the block's size on the target the
// encoder was made for (a 32-bit integer and a 32-bit pointer).
constexpr int32_t kPresscoreArgsSize = 8;

struct PresscoreArgs {
    int32_t size { kPresscoreArgsSize };
    const char* commandLine { nullptr }; // ISO 8859-1, zero-terminated
};

// Presscore's entry: 0 when the segment was written whole.
using PresscoreEncodeEntry = int32_t (*)(const PresscoreArgs* args);
