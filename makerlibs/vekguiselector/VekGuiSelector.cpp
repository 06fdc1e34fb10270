/*
 * Serves skins in two steps: the class object makes only a module factory, and that factory makes
 * the skin sets and the selector. A set reads a folder into a list of skins; the selector finds a
 * skin by name in the sets added to it and has it tinted into a look. That look is held twice, by
 * the selector for its own answers and in a process-wide slot for VekGuiAppliedSkin. A caller sets
 * the category, loads the set, adds it and then applies a skin; before that the selector has no
 * colours or parts to give.
 */
#include "makerlibs/vekguiselector/VekGuiSelector.h"

#include "makerlibs/vekguiselector/CVekGuiSkin.h"
#include "platform/base/WinError.h"
#include "platform/com/InprocServer.h"
#include "platform/com/UnknownImpl.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/InstallLayout.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Declared ahead because the m_alive members below call it, while its definition needs
// CModuleFactory.
CInprocServer& Server();

// How the selector reaches the skins of a set of this library; a set of
// another making is refused.
inline constexpr IID IID_IVekGuiSkinSource { 0xD31E6422, 0x520E, 0x4BCE, { 0x9C, 0xD9, 0x5E, 0x00, 0xAD, 0x1D, 0x23, 0xC8 } };

struct IVekGuiSkinSource : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekGuiSkinSource;
    // Hands back a C++ shared_ptr rather than a COM result, so it can serve only objects built
    // with this library. The caller's share keeps the skin alive when the set is loaded again.
    virtual std::shared_ptr<const CVekGuiSkin> FindSkin(std::u16string_view name) = 0;
};

// The look applied last in the process, for VekGui. Never destroyed: its
// pictures are GDI objects, whose table may be gone before a static of
// ours would be.
struct CAppliedSkin {
    // Guards the pointer below, not the look itself. The look is const and shared, so a reader
    // that has copied the pointer needs no lock.
    std::mutex lock;
    std::shared_ptr<const CVekGuiSkinLook> look;
};

CAppliedSkin& Applied()
{
    static auto* const applied = new CAppliedSkin;
    return *applied;
}

class CSkinItem final : public CUnknownImpl<IVekGuiSkinItem> {
public:
    explicit CSkinItem(std::shared_ptr<const CVekGuiSkin> skin)
        : m_skin(std::move(skin))
    {
    }
    LPCWSTR GetName() override { return m_skin->Name().c_str(); }

private:
    CServerObject m_alive { Server() };
    // Shared with the set, so the pointer GetName gives stays good after the set loads another
    // folder.
    std::shared_ptr<const CVekGuiSkin> m_skin;
};

class CSkinSet final : public CUnknownImpl<IVekGuiSkinSet, IVekGuiSkinSource> {
public:
    HRESULT LoadFolder(LPCWSTR folder) override;
    ULONG GetCount() override { return static_cast<ULONG>(m_skins.size()); }
    HRESULT GetFirstItem(IVekGuiSkinItem** item) override
    {
        m_cursor = 0;
        return HandOut(item);
    }
    HRESULT GetNextItem(IVekGuiSkinItem** item) override
    {
        // The cursor stops at the size, so calls past the end keep giving S_FALSE. With two skins
        // it goes 0, 1, 2 and stays at 2. The step comes before the hand-out, so a walk must begin
        // with GetFirstItem or skin 0 is passed over.
        if (m_cursor < m_skins.size())
            ++m_cursor;
        return HandOut(item);
    }
    HRESULT SetVersion(DWORD version) override
    {
        m_version = version;
        return S_OK;
    }
    HRESULT SetCategory(LPCWSTR category) override
    {
        // Read by the next LoadFolder; the skins already held are not filtered again.
        m_category = category != nullptr ? category : u"";
        return S_OK;
    }

    std::shared_ptr<const CVekGuiSkin> FindSkin(std::u16string_view name) override
    {
        for (const auto& skin : m_skins) {
            // An exact comparison, case included. LoadFolder keeps names unique within a set, so
            // there is at most one match.
            if (skin->Name() == name)
                return skin;
        }
        return nullptr;
    }

private:
    HRESULT HandOut(IVekGuiSkinItem** item)
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        // S_FALSE counts as success for SUCCEEDED, so callers must compare with S_OK or look at
        // the pointer.
        if (m_cursor >= m_skins.size())
            return S_FALSE;
        *item = MakeComObject<CSkinItem>(m_skins[m_cursor]).Detach();
        return S_OK;
    }

    CServerObject m_alive { Server() };
    std::vector<std::shared_ptr<const CVekGuiSkin>> m_skins;
    size_t m_cursor { 0 };
    DWORD m_version { 0 };
    std::u16string m_category;
};

HRESULT CSkinSet::LoadFolder(LPCWSTR folder)
{
    if (folder == nullptr)
        return E_POINTER;
    const std::u16string base(folder);
    // Tested first so that a missing folder is an error that leaves the held skins alone, while a
    // folder without skin files is S_OK and an empty set.
    const DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((base + u"/*.vgskin").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // The bound counts files, not skins kept: a damaged file or one of another category
            // uses up a place too.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && names.size() < kMaxSkinsPerFolder)
                names.emplace_back(found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    std::vector<std::shared_ptr<const CVekGuiSkin>> skins;
    // Skin names taken in this load. The category is tested before the insert, so a skin of
    // another category does not block its name for a later file.
    std::set<std::u16string> seen;
    for (const std::u16string& name : names) {
        std::string error;
        auto skin = CVekGuiSkin::Read(base, name, error);
        // A damaged skin is left out whole; a second skin of one name too.
        if (!skin || (!m_category.empty() && skin->Category() != m_category) || !seen.insert(skin->Name()).second)
            continue;
        skins.push_back(std::move(skin));
    }
    // Replaced only once the reading is done. The walk restarts because the old cursor has no
    // meaning in the new list.
    m_skins = std::move(skins);
    m_cursor = 0;
    return S_OK;
}

// Both interfaces sit on one object, so a skin applied through the control is what the selector
// interface answers from. A control made separately by the factory has its own sets and look.
class CSelector final : public CUnknownImpl<IVekGuiSelector, IVekGuiSkinControl> {
public:
    HRESULT GetColor(LONG id, COLORREF* color) override
    {
        if (!color)
            return E_POINTER;
        if (!m_look)
            return E_UNEXPECTED;
        return m_look->Color(id, *color) ? S_OK : E_INVALIDARG;
    }
    HRESULT GetPartRect(LONG id, RECT* rect) override
    {
        if (!rect)
            return E_POINTER;
        *rect = {};
        if (!m_look)
            return E_UNEXPECTED;
        return m_look->PartRect(id, *rect) ? S_OK : E_INVALIDARG;
    }
    HRESULT DrawPart(HDC dc, int x, int y, int width, int height, LONG id, LONG, LONG, DWORD rop) override
    {
        if (!m_look)
            return E_UNEXPECTED;
        RECT rect {};
        // Asked first so that a part the skin lacks (E_INVALIDARG) is told apart from a drawing
        // that failed (E_FAIL).
        if (!m_look->PartRect(id, rect))
            return E_INVALIDARG;
        return m_look->DrawPart(dc, x, y, width, height, id, rop) ? S_OK : E_FAIL;
    }

    HRESULT ApplySkin(LPCWSTR name, LONG r, LONG g, LONG b) override
    {
        if (name == nullptr || *name == 0)
            return E_INVALIDARG;
        for (const auto& set : m_sets) {
            if (auto skin = set->FindSkin(name)) {
                // Made in full before anything is replaced: on failure the former look stays, both
                // here and in the process-wide slot.
                auto look = CVekGuiSkinLook::Apply(std::move(skin), r, g, b);
                if (!look)
                    return E_OUTOFMEMORY;
                // Copied here and moved below, so the selector and the process share one look.
                m_look = look;
                std::lock_guard lock(Applied().lock);
                Applied().look = std::move(look);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT AddSkinSet(IVekGuiSkinSet* set) override
    {
        if (set == nullptr)
            return E_POINTER;
        CComPtr<IVekGuiSkinSource> source;
        if (FAILED(set->QueryInterface(IID_IVekGuiSkinSource, source.ReceiveVoid())))
            return E_INVALIDARG;
        // Holds the set itself, not a copy of its skins, so a later LoadFolder on it changes what
        // the next ApplySkin can find.
        m_sets.push_back(std::move(source));
        return S_OK;
    }

private:
    CServerObject m_alive { Server() };
    std::vector<CComPtr<IVekGuiSkinSource>> m_sets;
    std::shared_ptr<const CVekGuiSkinLook> m_look;
};

// The module-level factory: the selector and the skin sets.
class CModuleFactory final : public CUnknownImpl<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The interface asked for picks the class, so even IID_IUnknown is refused below.
        // QueryInterface takes the caller's reference before the temporary pointer gives up its
        // own.
        if (iid == IID_IVekGuiSkinSet)
            return MakeComObject<CSkinSet>()->QueryInterface(iid, out);
        if (iid == IID_IVekGuiSelector || iid == IID_IVekGuiSkinControl)
            return MakeComObject<CSelector>()->QueryInterface(iid, out);
        return E_NOINTERFACE;
    }
    HRESULT LockServer(BOOL lock) override
    {
        Server().LockServer(lock != FALSE);
        return S_OK;
    }

private:
    CServerObject m_alive { Server() };
};

CInprocServer& Server()
{
    // Made on first use and never destroyed, so that objects released late in the process's exit
    // still find their server.
    static auto* const server = new CInprocServer({
        { CLSID_VekGuiSelector,
            [](REFIID iid, void** out) {
                if (iid != IID_IClassFactory)
                    return E_NOINTERFACE;
                return MakeComObject<CModuleFactory>()->QueryInterface(iid, out);
            } },
    });
    return *server;
}

} // namespace

std::shared_ptr<const CVekGuiSkinLook> VekGuiAppliedSkin()
{
    // The pointer is copied under the lock, so the caller's look lives on when another skin is
    // applied. Null until an ApplySkin has succeeded.
    std::lock_guard lock(Applied().lock);
    return Applied().look;
}

HMODULE RegisterVekGuiSelectorModule()
{
    return RegisterModule({ kVekGuiSelectorModuleName, GetProgramFolder(), InprocServerExports<&Server>() });
}

LONG GetVekGuiSelectorObjectCount() { return Server().ObjectCount(); }
