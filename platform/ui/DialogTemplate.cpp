#include "platform/ui/DialogTemplate.h"

#include "platform/base/WinError.h"

namespace {

// Rounded to the nearest, halves away from zero, as MulDiv does.
int Scale(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

} // namespace

std::shared_ptr<const CDialogResource> LoadDialogTemplate(HINSTANCE instance, LPCWSTR name)
{
    UINT id = 0;
    if (!ResourceIdOf(name, id)) {
        // Templates are known by number only; the scripts give no names.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return FindDialogTemplate(instance, id);
}

RECT DialogUnitsToPixels(const RECT& units)
{
    return RECT { Scale(units.left, DialogBaseUnitX, 4), Scale(units.top, DialogBaseUnitY, 8),
        Scale(units.right, DialogBaseUnitX, 4), Scale(units.bottom, DialogBaseUnitY, 8) };
}

RECT DialogItemToPixels(int x, int y, int cx, int cy)
{
    const int left = Scale(x, DialogBaseUnitX, 4);
    const int top = Scale(y, DialogBaseUnitY, 8);
    return RECT { left, top, left + Scale(cx, DialogBaseUnitX, 4), top + Scale(cy, DialogBaseUnitY, 8) };
}
