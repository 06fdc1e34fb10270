/*
 * Reports the background as erased without painting, so the pixels already there are left alone.
 */
#include "discwright/common/CStaticFrame.h"

IMPLEMENT_DYNAMIC(CStaticFrame, CStatic)

BEGIN_MESSAGE_MAP(CStaticFrame, CStatic)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CStaticFrame::CStaticFrame() = default;
CStaticFrame::~CStaticFrame() = default;

BOOL CStaticFrame::OnEraseBkgnd(CDC*) { return TRUE; }
