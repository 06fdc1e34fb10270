/*
 * Sends the PBM_ messages of a progress bar; the range and position are kept by the window, which
 * must exist first.
 */
#pragma once
// MFC's progress bar: thin calls over "msctls_progress32".

#include "platform/ui/CWnd.h"
#include "platform/ui/Progress.h"

class CProgressCtrl : public CWnd {
public:
    void SetRange(short lower, short upper)
    {
        // Both limits share one LPARAM as 16-bit halves, lower limit in the low word; wider ranges
        // need SetRange32.
        SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
    }
    void SetRange32(int lower, int upper)
    {
        SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
    }
    void GetRange(int& lower, int& upper) const
    {
        PBRANGE range;
        // The limits arrive through the structure; FALSE merely selects which one the message also
        // returns.
        SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        lower = range.iLow;
        upper = range.iHigh;
    }
    int SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position))); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};
