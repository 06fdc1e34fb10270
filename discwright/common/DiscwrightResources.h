#pragma once
// Discwright's built-in resources (English and Japanese).

#include "platform/kernel/Modules.h"

#include <span>

std::span<const CEmbeddedScript> DiscwrightResourceScripts();

// Makes them the program's own resources; false when a script is damaged.
bool RegisterDiscwrightResources();
