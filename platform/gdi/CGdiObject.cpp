/*
 * Keeps at most one handle per object.
 */
#include "platform/gdi/CGdiObject.h"

#include "platform/gdi/Fonts.h"

#include <utility>

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (m_hObject != nullptr || object == nullptr)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CGdiObject::DeleteObject()
{
    if (m_hObject == nullptr)
        return FALSE;
    // The member is cleared before the call, so even a failed delete leaves the object empty and
    // the destructor does not try again.
    return ::DeleteObject(std::exchange(m_hObject, nullptr));
}

int CGdiObject::GetObject(int size, void* buffer) const { return m_hObject != nullptr ? GetObjectW(m_hObject, size, buffer) : 0; }

BOOL CGdiObject::CreateStockObject(int index) { return Attach(GetStockObject(index)); }
