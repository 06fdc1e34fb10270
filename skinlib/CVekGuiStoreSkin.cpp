/*
 * Keeps one selector for the whole process and hands out shared ownership of its holder. The state
 * keeps a strong reference only during the first GetStoreSkin call and a weak one afterwards, so
 * callers decide how long the store lives. SetInterface accepts a selector once; later ones are
 * refused.
 */
#include "skinlib/CVekGuiStoreSkin.h"

#include "platform/base/WinError.h"

CVekGuiStoreSkin::~CVekGuiStoreSkin()
{
    if (m_pSkin != nullptr)
        m_pSkin->Release();
}

HRESULT CVekGuiStoreSkin::SetInterface(IVekGuiSelector* selector)
{
    if (selector == nullptr)
        return E_POINTER;
    if (m_pSkin != nullptr)
        return E_INVALIDARG;
    selector->AddRef();
    m_pSkin = selector;
    return S_OK;
}

std::shared_ptr<CVekGuiStoreSkin> CVekGuiStoreSkinState::GetStoreSkin(IVekGuiSelector* selector)
{
    std::call_once(m_initOnce, [this] { InitStoreSkin(); });
    // Locked before the publish step below: on the first call `m_strong` is the sole owner, and
    // dropping it earlier would destroy the store at once.
    std::shared_ptr<CVekGuiStoreSkin> store = m_weak.lock();
    if (store && selector != nullptr && store->Interface() == nullptr)
        store->SetInterface(selector);
    std::call_once(m_publishOnce, [this] { PublishStoreSkin(); });
    return store;
}

void CVekGuiStoreSkinState::InitStoreSkin()
{
    // An exception leaving call_once would let the next call try again; catching it makes this the
    // single attempt.
    try {
        m_strong = std::make_shared<CVekGuiStoreSkin>();
        m_weak = m_strong;
    } catch (...) {
        m_strong.reset();
        m_weak.reset();
    }
}

// The creator lets go: from here on the users alone keep the store.
void CVekGuiStoreSkinState::PublishStoreSkin() { m_strong.reset(); }

std::shared_ptr<CVekGuiStoreSkin> GetStoreSkin(IVekGuiSelector* selector)
{
    // Never destroyed: drawing objects of static lifetime may still ask.
    static auto* const state = new CVekGuiStoreSkinState;
    return state->GetStoreSkin(selector);
}
