/*
 * Routes two window messages to their handlers; others go to CDialog's map.
 */
#include "ingest/listframe/tests/MainStandIn.h"

BEGIN_MESSAGE_MAP(CMainStandIn, CDialog)
    ON_MESSAGE(WM_UPDATE_CONTROLS, &CMainStandIn::OnUpdateControls)
    ON_MESSAGE(WM_GET_LIST_FRAME, &CMainStandIn::OnGetListFrame)
END_MESSAGE_MAP()
