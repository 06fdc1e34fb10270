#pragma once
// The loader of the maker's skin-selector library "VekGuiSelector.dll".
// Its fallback is the base one, so the same name is looked for twice.

#include "skinlib/CVekComLoader.h"

inline constexpr CLSID CLSID_VekGuiSelector { 0x98CBDB5E, 0x66EF, 0x440B, { 0x92, 0x9C, 0xCC, 0x1E, 0xBA, 0x74, 0x75, 0x33 } };

class VekGuiSelectorLoader : public CVekComLoader<VekGuiSelectorLoader> {
public:
    const CLSID& ClassId() const override { return CLSID_VekGuiSelector; }
    LPCWSTR ModuleName() override { return u"VekGuiSelector.dll"; }
};

// The program's one loader of the skin selector, made during static
// initialisation and gone at exit.
extern VekGuiSelectorLoader g_vekGuiSelectorLoader;
