#include "serverlink/app/SanTasks.h"

#include "serverlink/app/SanConnMan.h"
#include "serverlink/engine/WindowUtils.h"

#include "platform/kernel/Threads.h"

HRESULT CSanBGTask::Process(unsigned long*)
{
    return S_OK;
}

void CSanBGTask::OnThreadStart()
{
    SetThreadNameForDebugger(GetCurrentThreadId(), "SanBGTask");
}

HRESULT CSanAsyncParser::Process(unsigned long* id)
{
    if (id == nullptr)
        return S_OK;
    CQ7ConnManItem::Ptr item;
    m_pOwner->GetItem(*id, item);
    if (item && IsSanBin(item->m_nKind))
        ListBin(*id);
    return S_OK;
}

HRESULT CSanAsyncParser::ListBin(DWORD id)
{
    const HRESULT hr = m_pOwner->Refresh(id, 1);
    const CQ7ConnConnMan::Lock lock = m_pOwner->LockItems();
    CQ7ConnManItem::Ptr item;
    m_pOwner->GetItem(id, item);
    if (auto* bin = dynamic_cast<CSanItem*>(item.get()))
        bin->m_bListed = TRUE;
    return hr;
}

void CSanAsyncParser::OnThreadStart()
{
    SetThreadNameForDebugger(GetCurrentThreadId(), "SanAsyncParser");
}
