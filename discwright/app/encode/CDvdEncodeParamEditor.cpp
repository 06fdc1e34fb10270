/*
 * Runs the encode parameter dialog modally for one source; TRUE means it ended with OK.
 */
#include "discwright/app/encode/CDvdEncodeParamEditor.h"

#include "discwright/app/encode/CDlgDvdEncodeParam.h"

BOOL CDvdEncodeParamEditor::EditEncodeParameters(IPinoDocModel* source, HWND)
{
    CDlgDvdEncodeParam dialog(source, m_pDocument);
    return dialog.DoModal() == IDOK ? TRUE : FALSE;
}
