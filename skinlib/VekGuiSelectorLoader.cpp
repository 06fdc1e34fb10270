/*
 * Defines the one skin-selector loader that the whole program shares.
 */
#include "skinlib/VekGuiSelectorLoader.h"

VekGuiSelectorLoader g_vekGuiSelectorLoader;
