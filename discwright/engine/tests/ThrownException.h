#pragma once
// What an engine call threw, for tests: the string id of a CPinoException
// or the code of a COsException (0 when nothing, or something else, was
// thrown). The exception is deleted as the program's handlers do.

#include "discwright/engine/EngineExceptions.h"

#include <functional>

inline UINT ThrownPinoId(const std::function<void()>& call)
{
    try {
        call();
    } catch (CException* e) {
        const auto* pino = dynamic_cast<CPinoException*>(e);
        const UINT id = pino != nullptr ? pino->GetStringId() : 0;
        e->Delete();
        return id;
    }
    return 0;
}

inline DWORD ThrownOsCode(const std::function<void()>& call)
{
    try {
        call();
    } catch (CException* e) {
        const auto* os = dynamic_cast<COsException*>(e);
        const DWORD code = os != nullptr ? os->GetCode() : 0;
        e->Delete();
        return code;
    }
    return 0;
}

// The text a CPinoException would show; empty when none was thrown.
inline CString ThrownPinoText(const std::function<void()>& call)
{
    try {
        call();
    } catch (CException* e) {
        char16_t text[1024] {};
        if (dynamic_cast<CPinoException*>(e) != nullptr)
            e->GetErrorMessage(text, 1024);
        e->Delete();
        return text;
    }
    return CString();
}
