#pragma once
// The loader of the maker's skin-selector library "VekGuiSelector.dll".
// Its fallback is the base one, so the same name is looked for twice.

#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "skinlib/CVekComLoader.h"

class VekGuiSelectorLoader : public CVekComLoader<VekGuiSelectorLoader> {
public:
    const CLSID& ClassId() const override { return CLSID_VekGuiSelector; }
    LPCWSTR ModuleName() override { return kVekGuiSelectorModuleName; }
};

// The program's one loader of the skin selector, made during static
// initialisation and gone at exit.
extern VekGuiSelectorLoader g_vekGuiSelectorLoader;
