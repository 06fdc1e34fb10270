#pragma once
// The COM error raised as an exception: it carries the failing HRESULT.
// Nothing in the platform layer throws it by itself; readers that work
// through the DOM raise it (ingest/framework's XML reading layer) and catch
// it around their whole load.

#include "platform/base/WinTypes.h"

class _com_error {
public:
    explicit _com_error(HRESULT result)
        : m_result(result)
    {
    }
    HRESULT Error() const { return m_result; }

private:
    HRESULT m_result { 0 };
};

[[noreturn]] inline void _com_issue_error(HRESULT result) { throw _com_error(result); }
