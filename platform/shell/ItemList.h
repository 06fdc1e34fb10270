#pragma once
// What an item list holds here, for the shell layer's own files: the path
// of one folder, and whether the list stands for the desktop, the root of
// the shell's namespace (its path is then the desktop folder).

#include "platform/base/CString.h"

struct ITEMIDLIST {
    CString path;
    bool desktop { false };
};
