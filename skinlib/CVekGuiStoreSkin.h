#pragma once
// The process's skin store: the one skin selector that every module of the
// process draws with. The maker's libraries are linked into the program, so
// the modules share the store by sharing one object; nothing is published
// outside the process.
//
// The first module to apply a skin puts its selector in the store. The
// store's creator keeps it only until the first GetStoreSkin has run; from
// then on it lives exactly as long as its users (the skin loader, the
// drawing objects) hold it, and once the last one lets go no second store is
// made.

#include "makerlibs/vekguiselector/VekGuiSelector.h"

#include <memory>
#include <mutex>

class CVekGuiStoreSkin : public std::enable_shared_from_this<CVekGuiStoreSkin> {
public:
    CVekGuiStoreSkin() = default;
    // Releases the shared interface.
    virtual ~CVekGuiStoreSkin();
    CVekGuiStoreSkin(const CVekGuiStoreSkin&) = delete;
    CVekGuiStoreSkin& operator=(const CVekGuiStoreSkin&) = delete;

    // E_POINTER for null, E_INVALIDARG when an interface is held already;
    // else keeps `selector` with a reference of its own.
    HRESULT SetInterface(IVekGuiSelector* selector);

    // The shared interface, read directly by the store's users; null while
    // no skin is applied.
    IVekGuiSelector* Interface() const { return m_pSkin; }

private:
    IVekGuiSelector* m_pSkin { nullptr };
};

// What the store needs once per process: the call-once flags of its making
// and of the creator letting go, and the references to it.
class CVekGuiStoreSkinState {
public:
    // The store, or an empty pointer once its last user is gone. A non-null
    // `selector` becomes the store's interface when it has none yet.
    std::shared_ptr<CVekGuiStoreSkin> GetStoreSkin(IVekGuiSelector* selector);

private:
    void InitStoreSkin();
    void PublishStoreSkin();

    std::once_flag m_initOnce;
    std::once_flag m_publishOnce;
    std::shared_ptr<CVekGuiStoreSkin> m_strong;
    std::weak_ptr<CVekGuiStoreSkin> m_weak;
};

// GetStoreSkin of the process's one state.
std::shared_ptr<CVekGuiStoreSkin> GetStoreSkin(IVekGuiSelector* selector);
