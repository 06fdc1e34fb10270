#pragma once
// The parts a menu style is made of. The base holds a rectangle in page
// pixels and a zoom; it reads LEFT, TOP, RIGHT, BOTTOM and ZOOM from the
// archive's current section. Integer keys are profile integers: a sign and
// decimal digits, or "0x" and hexadecimal digits.

#include "platform/base/CRect.h"
#include "platform/base/WinTypes.h"

class CBlobStream;
class CDvdMenuStyle;
class CIniArchive;

class CDvdMenuStyleItem {
public:
    CDvdMenuStyleItem() = default;
    explicit CDvdMenuStyleItem(CDvdMenuStyle* owner)
        : m_pOwner(owner)
    {
    }
    virtual ~CDvdMenuStyleItem() = default;

    // The style is not owned: it holds the item.
    virtual void SetOwner(CDvdMenuStyle* owner) { m_pOwner = owner; }
    virtual void SetRect(const RECT& rect) { m_rect = rect; }
    // The rectangle keys (default 0), turned the right way round when right
    // and bottom are both above 0, and ZOOM (default 100). Always TRUE.
    virtual BOOL ReadIni(CIniArchive& archive);

    // The item's record in the style cache: written into a stream of its own
    // (two passes: sized, then stored), read from the start of one. `major`
    // and `minor` are the style's version, which chooses the fields.
    DWORD WriteCache(CBlobStream* stream, int major, int minor, BOOL twoPasses) const;
    BOOL ReadCache(CBlobStream* stream, int major, int minor);

    CDvdMenuStyle* GetOwner() const { return m_pOwner; }
    const CRect& GetRect() const { return m_rect; }

    CRect m_rect;
    LONG m_nZoom { 100 };

protected:
    // The rectangle and zoom, not the owner.
    void CopyPlace(const CDvdMenuStyleItem& source)
    {
        m_rect = source.m_rect;
        m_nZoom = source.m_nZoom;
    }

    CDvdMenuStyle* m_pOwner { nullptr };
};
