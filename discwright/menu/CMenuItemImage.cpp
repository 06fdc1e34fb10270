#include "discwright/menu/CMenuItemImage.h"

void CMenuItemImage::Clear()
{
    Destroy();
    m_pSaved.reset();
    m_nSavedStride = 0;
    m_nSourceWidth = 0;
    m_nSourceHeight = 0;
    m_bDirty = FALSE;
}

void CMenuItemImage::MoveFrom(CMenuItemImage* source)
{
    if (source == this)
        return;
    Clear();
    if (source == nullptr)
        return;
    if (!source->IsNull())
        Attach(source->Detach());
    m_pSaved = std::move(source->m_pSaved);
    m_nSavedStride = source->m_nSavedStride;
    m_nSourceWidth = source->m_nSourceWidth;
    m_nSourceHeight = source->m_nSourceHeight;
    m_bDirty = source->m_bDirty;
    source->Clear();
    source->m_bDirty = TRUE;
}
