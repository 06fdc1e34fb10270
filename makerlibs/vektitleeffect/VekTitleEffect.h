#pragma once
// VekTitleEffect, the maker's title-effect rasteriser, as the programs call
// it: from a one-bit mask of a text and the effect records it builds the
// text's layers (body, edge, shadow), each with a 32-bit image the caller
// paints with the layer's colours and an opacity word the caller sets,
// then mixes them into one 32-bit image with alpha (the element). The four
// entries are exported by name from the module "VekTitleEffect.dll"
// (RegisterVekTitleEffectModule); how the layers are made is in
// docs/makerlib-vektitleeffect.md.

#include "platform/base/WinTypes.h"

constexpr const char16_t* kVekTitleEffectModuleName = u"VekTitleEffect.dll";
constexpr const char* kVekCreateRasterEntry = "_CreateRaster@8";
constexpr const char* kVekMixRasterEntry = "_MixRaster@8";
constexpr const char* kVekElementFreeEntry = "_ElementFree@4";
constexpr const char* kVekDestroyRasterEntry = "_DestroyRaster@4";

// The form code of a source mask: one bit per pixel, most significant
// first, rows top-down.
constexpr LONG VEK_MASK_ONE_BIT = 4;
// A layer's opacity word: 0 (none) to 4096 (full).
constexpr LONG VEK_OPACITY_FULL = 4096;

struct VekSourceMask {
    DWORD reserved { 0 };
    const BYTE* bits { nullptr };
    LONG bytesPerRow { 0 };
    LONG width { 0 };
    LONG height { 0 };
    LONG form { VEK_MASK_ONE_BIT };
};

// The light is a vector along which the light travels (x right, y down, z
// out of the page): (1, 2, -3) comes from the upper left, in front.
struct VekEmbossRecord {
    LONG inside { 1 }; // 1 raises the text, 0 sinks it into the page
    LONG width { 1 };  // of the slope, pixels in from the text's outline
    LONG height { 1 }; // of the slope's top over its foot, pixels
    LONG lightX { 0 };
    LONG lightY { 0 };
    LONG lightZ { 0 };
};

struct VekBodyRecord {
    DWORD reserved { 0 };
    const VekEmbossRecord* emboss { nullptr }; // null: a flat body
};

struct VekEdgeRecord {
    DWORD reserved { 0 };
    LONG hardWidth { 0 }; // pixels of full edge around the text
    LONG softWidth { 0 }; // pixels over which it then fades out
};

struct VekShadowRecord {
    DWORD reserved0 { 0 };
    DWORD reserved1 { 0 };
    LONG hardWidth { 0 }; // the text grown by this many pixels
    LONG softWidth { 0 }; // then faded out over this many
    DWORD reserved2[4] {};
    LONG offsetX { 0 };
    LONG offsetY { 0 };
};

// What CreateRaster and MixRaster are given: a null edge or shadow record
// leaves that layer out.
struct VekEffectRoot {
    const VekBodyRecord* body { nullptr };
    const VekEdgeRecord* edge { nullptr };
    const VekShadowRecord* shadow { nullptr };
};

// 32-bit pixels, blue in the low byte, alpha in the high byte, rows
// top-down.
struct VekImage {
    LONG width { 0 };
    LONG height { 0 };
    LONG bytesPerRow { 0 };
    LONG bitsPerPixel { 32 };
    BYTE* bits { nullptr };
};

// Positions are relative to the source mask's top-left pixel.
struct VekLayer {
    LONG x { 0 };
    LONG y { 0 };
    DWORD reserved[3] {};
    VekImage* image { nullptr };
    LONG opacity { VEK_OPACITY_FULL };
};

struct VekElement {
    LONG x { 0 };
    LONG y { 0 };
    DWORD reserved[3] {};
    VekImage* image { nullptr }; // null when the raster had no layer
};

struct VekRaster {
    VekLayer* body { nullptr };
    VekLayer* edge { nullptr };
    VekLayer* shadow { nullptr };
};

// "_CreateRaster@8": the layers of the mask; null for a mask or root it
// cannot take (docs). Each layer's image starts with every pixel 0.
VekRaster* VekCreateRaster(const VekSourceMask* mask, const VekEffectRoot* root);
// "_MixRaster@8": the layers as painted, shadow at the bottom, then edge,
// then body, each by its coverage, pixel alpha and opacity word, the body
// shaded by the root's emboss record; null for a null root or a raster
// this library did not give or already destroyed.
VekElement* VekMixRaster(VekRaster* raster, const VekEffectRoot* root);
// "_ElementFree@4" and "_DestroyRaster@4": null and unknown handles are
// left alone.
void VekElementFree(VekElement* element);
void VekDestroyRaster(VekRaster* raster);

using VekCreateRasterProc = VekRaster* (*)(const VekSourceMask*, const VekEffectRoot*);
using VekMixRasterProc = VekElement* (*)(VekRaster*, const VekEffectRoot*);
using VekElementFreeProc = void (*)(VekElement*);
using VekDestroyRasterProc = void (*)(VekRaster*);

// Registers "VekTitleEffect.dll" in the program's folder with the four entries.
HMODULE RegisterVekTitleEffectModule();
