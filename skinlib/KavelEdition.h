#pragma once
// The installed editor's edition, asked of the maker's library Trellink and
// kept for the process. Code 4 is the Brellin brand; 0 is unknown, which is
// asked again on the next call.

#include "platform/base/WinError.h"

// The edition codes.
constexpr BYTE KAVEL_EDITION_UNKNOWN = 0;
constexpr BYTE KAVEL_EDITION_BRELLIN = 4;
// Set in the cache byte once a probe has been started.
constexpr BYTE KAVEL_EDITION_PROBED = 0x10;

// `*edition` becomes the cache byte (also on failure): bits 0 to 3 the
// edition, bit 4 KAVEL_EDITION_PROBED; callers mask it with 0x0F. S_OK, or
// E_FAIL when "Trellink.dll" cannot be loaded.
HRESULT GetKavelEdition(BYTE* edition);

// The edition that a set of Trellink's edition flags gives.
BYTE KavelEditionFromFlags(DWORD flags);

// For tests: the cache as at the start of the process.
void ResetKavelEditionCache();

// The editor's brand name for an edition: "Unknown" (0), "Kavel" (1 to 3),
// "Brellin" (4); "Unknown" for any other code.
const char16_t* HostProductName(int edition);
