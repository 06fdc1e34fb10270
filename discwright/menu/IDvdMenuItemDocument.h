#pragma once
// What a menu item asks of the document that owns it: which menu is open,
// the page's shape and where the style keeps its pictures. The menu editor
// document answers; tests give an item a stand-in.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

class IDvdMenuItemDocument {
public:
    virtual ~IDvdMenuItemDocument() = default;

    // The title whose chapter menu is open; negative while the title menu is.
    virtual int GetCurrentTitle() const = 0;
    // The disc's pictures are 16:9.
    virtual BOOL Is16x9() const = 0;
    // The style's page size in pixels (720 × 480 for NTSC).
    virtual SIZE GetStylePageSize() const = 0;
    // The folder the current style's pictures lie in, with its separator.
    virtual CString GetStyleResourceFolder() const = 0;
};
