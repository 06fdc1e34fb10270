#pragma once
// Byte strings as the editor peer writes and reads them on its command and
// report lines: lower-case hex without separators, "-" for none.

#include "platform/base/WinTypes.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string PeerHex(std::span<const BYTE> bytes);
std::optional<std::vector<BYTE>> ParsePeerHex(std::string_view text);
