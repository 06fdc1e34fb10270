#pragma once
// The ingest framework's critical section and the guard that leaves it.

#include "platform/kernel/CriticalSection.h"

namespace cmlib {

class CCriticalSec {
public:
    CCriticalSec() { InitializeCriticalSection(&m_section); }
    CCriticalSec(const CCriticalSec&) = delete;
    CCriticalSec& operator=(const CCriticalSec&) = delete;
    virtual ~CCriticalSec() { DeleteCriticalSection(&m_section); }

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

    // Holds the section for its own lifetime.
    class CLock {
    public:
        explicit CLock(CCriticalSec& section)
            : m_section(section)
        {
            m_section.Enter();
        }
        CLock(const CLock&) = delete;
        CLock& operator=(const CLock&) = delete;
        ~CLock() { m_section.Leave(); }

    private:
        CCriticalSec& m_section;
    };

private:
    CRITICAL_SECTION m_section {};
};

} // namespace cmlib
