#pragma once
// Loads skin sets into the maker's skin selector and applies one of them.
// The first set loaded is the one whose skins are found by index; the
// first successful apply shares the selector with the whole process through
// the skin store.

#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "platform/base/CString.h"
#include "platform/com/ComPtr.h"

#include <memory>

class CVekGuiStoreSkin;

class CVekGuiLoadSkin {
public:
    CVekGuiLoadSkin() = default;
    // Releases the store, then the selector, then the first set.
    virtual ~CVekGuiLoadSkin();
    CVekGuiLoadSkin(const CVekGuiLoadSkin&) = delete;
    CVekGuiLoadSkin& operator=(const CVekGuiLoadSkin&) = delete;

    // Makes the selector object of "VekGuiSelector.dll".
    HRESULT Init();
    // Loads the skins of `category` (null: every category) in `folder` as
    // one set and adds it to the selector.
    HRESULT LoadSkinFolder(LPCWSTR folder, LPCWSTR category);
    // The skin at `index` of the first set, with a reference for the caller.
    BOOL GetSkin(int index, IVekGuiSkinItem** item);
    // Its name, or null. The text lives while the first set does.
    LPCWSTR GetSkinName(int index);
    // Applies the skin at `index` of the first set with the offsets.
    // E_POINTER before Init; the library's failure as it is.
    HRESULT ApplySkin(int index, int r, int g, int b);

    // What the application lets go of at exit, before the loader goes.
    void ReleaseInterfaces();

    IVekGuiSelector* Selector() const { return m_pSelector; }
    IVekGuiSkinSet* FirstSkinSet() const { return m_pFirstSet; }
    const std::shared_ptr<CVekGuiStoreSkin>& Store() const { return m_store; }
    const CString& AppliedSkinName() const { return m_skinName; }
    int AppliedR() const { return m_r; }
    int AppliedG() const { return m_g; }
    int AppliedB() const { return m_b; }

private:
    // The module-level factory of the library, from its class object.
    static HRESULT CreateModuleFactory(CComPtr<IClassFactory>& factory);

    CString m_skinName;
    int m_r { 0 };
    int m_g { 0 };
    int m_b { 0 };
    CComPtr<IVekGuiSkinSet> m_pFirstSet;
    CComPtr<IVekGuiSelector> m_pSelector;
    std::shared_ptr<CVekGuiStoreSkin> m_store;
};
