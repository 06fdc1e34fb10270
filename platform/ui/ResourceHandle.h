#pragma once
// The framework's current resource module: the program's own until a
// language resource library takes its place. CString::LoadString reads
// from it.

#include "platform/base/WinTypes.h"

HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);

// Modules behind the current one, as the framework's chain of extension
// libraries: a string, dialog or menu the current resource module lacks is
// looked for in each, in the order they joined. A language library keeps
// the program behind it this way.
class CDynLinkLibrary {
public:
    explicit CDynLinkLibrary(HINSTANCE resources);
    ~CDynLinkLibrary();
    CDynLinkLibrary(const CDynLinkLibrary&) = delete;
    CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

    HINSTANCE m_hResource;
};

// The first module of the current one and the chain that has that
// resource; the current module when none has it.
HINSTANCE AfxFindStringResourceHandle(UINT id);
HINSTANCE AfxFindDialogResourceHandle(UINT id);
HINSTANCE AfxFindMenuResourceHandle(UINT id);
HINSTANCE AfxFindBitmapResourceHandle(UINT id);
