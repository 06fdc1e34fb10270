#pragma once
// Dialog templates as the window layer reads them: found by id in a
// module's resource scripts (the language LoadStringW would pick), with
// their numbers in dialog units.
//
// Headless, every dialog font has the same base units: 6 x 13 pixels (the
// average character width and the height of an 8-point "MS Shell Dlg"
// face at 96 dpi), so 4 horizontal dialog units are 6 pixels and 8
// vertical ones 13, rounded to the nearest pixel.

#include "platform/kernel/Modules.h"
#include "platform/kernel/ResourceScript.h"
#include "platform/ui/WindowTypes.h"

#include <memory>

constexpr int DialogBaseUnitX = 6;
constexpr int DialogBaseUnitY = 13;


// `name` is MAKEINTRESOURCEW(id) or "#id"; null instance: the program.
// Null with ERROR_RESOURCE_NAME_NOT_FOUND when there is no such template.
std::shared_ptr<const CDialogResource> LoadDialogTemplate(HINSTANCE instance, LPCWSTR name);

// Dialog units to pixels, each edge on its own (MapDialogRect).
RECT DialogUnitsToPixels(const RECT& units);
// A template's rectangle in pixels: the position and the size each mapped
// on its own, so that a control keeps its size wherever it sits.
RECT DialogItemToPixels(int x, int y, int cx, int cy);
