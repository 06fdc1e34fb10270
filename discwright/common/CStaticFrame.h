#pragma once
// A static whose owner paints all of it: it never erases its background,
// so what the owner drew stays until the owner draws again.

#include "platform/ui/CStatic.h"

class CStaticFrame : public CStatic {
    DECLARE_DYNAMIC(CStaticFrame)
public:
    CStaticFrame();
    ~CStaticFrame() override;

    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};
