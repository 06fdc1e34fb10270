#pragma once
// The application's side of the menu editor document's encode-parameter
// editor: the encode parameter dialog, modal and without a parent, so
// that the main window owns it and stays disabled while it runs.

#include "discwright/common/IDvdEncodeParamEditor.h"

class CDvdMenuDocument;

class CDvdEncodeParamEditor final : public IDvdEncodeParamEditor {
public:
    explicit CDvdEncodeParamEditor(CDvdMenuDocument* document)
        : m_pDocument(document)
    {
    }

    // The parent is not used: the dialog has none.
    BOOL EditEncodeParameters(IPinoDocModel* source, HWND parent) override;

private:
    CDvdMenuDocument* m_pDocument;
};
