/*
 * Builds the library's objects through a class factory and drives them in a fixed order: Init
 * makes the selector, LoadSkinFolder adds sets to it, and ApplySkin picks a skin by its position
 * in the first set. Position is turned into a name, and the name is what the selector is given.
 * After the first successful apply the selector is also offered to the process-wide store, which
 * this object then helps to keep alive.
 */
#include "skinlib/CVekGuiLoadSkin.h"

#include "skinlib/CVekGuiStoreSkin.h"
#include "skinlib/VekGuiSelectorLoader.h"

CVekGuiLoadSkin::~CVekGuiLoadSkin()
{
    m_store.reset();
    m_pSelector.Release();
    m_pFirstSet.Release();
}

// Afterwards ApplySkin gives E_POINTER and GetSkin FALSE, since both test the emptied pointers.
// The hold on the store stays until the destructor.
void CVekGuiLoadSkin::ReleaseInterfaces()
{
    m_pSelector.Release();
    m_pFirstSet.Release();
}

HRESULT CVekGuiLoadSkin::CreateModuleFactory(CComPtr<IClassFactory>& factory)
{
    // The loader's class object is taken (and the library loaded) the first
    // time; it makes the module-level factory, used once and let go.
    return g_vekGuiSelectorLoader.CreateInstance(nullptr, IID_IClassFactory, factory.ReceiveVoid());
}

HRESULT CVekGuiLoadSkin::Init()
{
    CComPtr<IClassFactory> factory;
    HRESULT hr = CreateModuleFactory(factory);
    if (FAILED(hr))
        return hr;
    CComPtr<IVekGuiSelector> selector;
    hr = factory->CreateInstance(nullptr, IID_IVekGuiSelector, selector.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    // Stored only after success, so a failed Init leaves the earlier selector in place.
    m_pSelector = selector;
    return S_OK;
}

HRESULT CVekGuiLoadSkin::LoadSkinFolder(LPCWSTR folder, LPCWSTR category)
{
    CComPtr<IVekGuiSkinSet> set;
    {
        CComPtr<IClassFactory> factory;
        HRESULT hr = CreateModuleFactory(factory);
        if (FAILED(hr))
            return hr;
        hr = factory->CreateInstance(nullptr, IID_IVekGuiSkinSet, set.ReceiveVoid());
        if (FAILED(hr))
            return hr;
    }
    // Version and category are set before LoadFolder, which does the loading.
    set->SetVersion(VEKGUI_SKINSET_VERSION);
    if (category != nullptr)
        set->SetCategory(category);
    HRESULT hr = set->LoadFolder(folder);
    if (FAILED(hr))
        return hr;
    CComPtr<IVekGuiSkinControl> control;
    if (!m_pSelector || FAILED(m_pSelector.QueryInterface(&control)) || !control)
        return E_FAIL;
    hr = control->AddSkinSet(set);
    if (FAILED(hr))
        return hr;
    // Only the first set added successfully is kept here. Later sets belong to the selector alone,
    // and their skins have no index in this class.
    if (!m_pFirstSet)
        m_pFirstSet = set;
    return S_OK;
}

BOOL CVekGuiLoadSkin::GetSkin(int index, IVekGuiSkinItem** item)
{
    if (!m_pFirstSet || item == nullptr)
        return FALSE;
    CComPtr<IVekGuiSkinItem> current;
    if (FAILED(m_pFirstSet->GetFirstItem(current.ReceiveAddress())))
        return FALSE;
    // The set keeps the position itself, so each lookup starts again at the first item: index 2
    // takes GetFirstItem and then two GetNextItem calls. A null item marks the end even when the
    // call succeeded.
    for (int i = 0; i < index; ++i) {
        current.Release();
        if (FAILED(m_pFirstSet->GetNextItem(current.ReceiveAddress())))
            return FALSE;
        if (!current)
            return FALSE;
    }
    if (!current)
        return FALSE;
    *item = current.Detach();
    return TRUE;
}

LPCWSTR CVekGuiLoadSkin::GetSkinName(int index)
{
    CComPtr<IVekGuiSkinItem> item;
    if (!GetSkin(index, item.ReceiveAddress()) || !item)
        return nullptr;
    // The name belongs to the skin, which the first set keeps.
    return item->GetName();
}

HRESULT CVekGuiLoadSkin::ApplySkin(int index, int r, int g, int b)
{
    if (!m_pSelector)
        return E_POINTER;
    CComPtr<IVekGuiSkinControl> control;
    if (FAILED(m_pSelector.QueryInterface(&control)) || !control)
        return E_FAIL;
    const LPCWSTR found = GetSkinName(index);
    // Copied into a CString of its own; an index without a skin becomes an empty name, which is
    // still handed to the selector.
    const CString name = found != nullptr ? CString(found) : CString();
    const HRESULT hr = control->ApplySkin(name, r, g, b);
    if (FAILED(hr))
        return hr;
    if (!m_store)
        m_store = GetStoreSkin(m_pSelector);
    // Recorded only after the apply succeeded, so the Applied values describe the last skin that
    // took effect.
    m_skinName = name;
    m_r = r;
    m_g = g;
    m_b = b;
    return S_OK;
}
