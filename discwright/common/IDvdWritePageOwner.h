#pragma once
// What the Write page asks of the main dialog it sits in: the start modes,
// whether a title's source lies in a folder (the menu editor document
// knows), and the change broadcast that carries the media capacity. The
// main dialog implements it; tests put a double in its place.

#include "discwright/common/DvdMenuChanges.h"
#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// DVDMENU_CHANGE_MEDIA_CAPACITY reports the capacity in MB of the medium found.

class IDvdWritePageOwner {
public:
    virtual ~IDvdWritePageOwner() = default;
    // Started with -Mode=Lumen: the folder comes from -path, nothing is stored.
    virtual BOOL IsLumenMode() const = 0;
    // Started with -dvdimage: the folder is the image folder.
    virtual BOOL IsImageMode() const = 0;
    // TRUE when a title's source file lies in `folder` or below it.
    virtual BOOL IsSourceInFolder(const CString& folder) const = 0;
    virtual void NotifyChange(int change, LPARAM parameter) = 0;
};
