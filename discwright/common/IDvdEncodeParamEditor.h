#pragma once
// The encode-parameter dialog of one title, as the menu editor document
// runs it: the application gives the document its dialog; tests put a
// double in its place. The source model goes only by pointer, since this
// layer lies below the engine.

#include "platform/base/WinTypes.h"

class IPinoDocModel;

class IDvdEncodeParamEditor {
public:
    virtual ~IDvdEncodeParamEditor() = default;
    // Runs the dialog modally on the source's output parameters; TRUE when
    // it was closed with OK.
    virtual BOOL EditEncodeParameters(IPinoDocModel* source, HWND parent) = 0;
};
