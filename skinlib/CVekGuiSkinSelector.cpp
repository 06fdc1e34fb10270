/*
 * Joins three helpers at start-up: CVekPath finds the skin folder, CVekXMLAccess reads the user's
 * choice, and CVekGuiLoadSkin loads and applies it. Init loads the sets first, because the stored
 * skin name can be turned into an index only once a first set exists. The name and tint readers
 * reload the settings file on each call, so a later RefreshSkinColor sees changes saved meanwhile.
 * The index and offsets from the last read are kept and reused for the next apply.
 */
#include "skinlib/CVekGuiSkinSelector.h"

#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekPath.h"
#include "skinlib/CVekXMLAccess.h"
#include "skinlib/VekGuiSettingsPath.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Modules.h"

#include <cstdint>
#include <new>

namespace {

constexpr const char16_t* kCommonCategory = u"common";
// The skin settings' namespace: the root's followed by "/skinsetting".
const CString kSkinNamespace = CString(kVekRootNamespace) + u"/skinsetting";

BOOL FileExists(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE; }

// A stored tint less 128, wrapping as 32-bit arithmetic does rather than
// overflowing for a value at the bottom of the range.
int OffsetOf(LONG value) { return static_cast<int>(static_cast<std::uint32_t>(value) - 128u); }

} // namespace

CVekGuiSkinSelector::CVekGuiSkinSelector(CString category)
    : m_category(std::move(category))
{
    // Running out of memory leaves `m_xml` empty instead of throwing; LoadSettings and
    // GetSkinSettingNode test for that.
    try {
        m_xml = std::make_shared<CVekXMLAccess>();
    } catch (const std::bad_alloc&) {
        m_xml.reset();
    }
}

CVekGuiSkinSelector::~CVekGuiSkinSelector()
{
    m_loader.reset();
    m_xml.reset();
}

BOOL CVekGuiSkinSelector::Init()
{
    WCHAR program[MAX_PATH] {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    CVekPath parts(program);
    // For a program at C:\Apps\Tool\x.exe, BuildFolder gives C:\Apps\Tool and the result is
    // C:\Apps\Tool/Skin.
    m_skinFolder = parts.BuildFolder(FALSE) + u"/" + u"Skin";

    try {
        m_loader = std::make_shared<CVekGuiLoadSkin>();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (FAILED(m_loader->Init()))
        return 0;
    // The program's own category has to come first: the loader's first set is the one that skin
    // names and indexes refer to.
    if (FAILED(m_loader->LoadSkinFolder(m_skinFolder, m_category)))
        return 0;
    // Skipped when the category is "common" already, which would otherwise be loaded twice. The
    // comparison is case-sensitive.
    if (m_category.Compare(kCommonCategory) != 0 && FAILED(m_loader->LoadSkinFolder(m_skinFolder, kCommonCategory)))
        return 0;

    ReadSkinColor();
    CString name;
    ReadSkinName(name);
    // A name that is empty or no longer installed gives -1 and falls back to the first skin.
    m_skinIndex = FindSkinIndex(name);
    if (m_skinIndex == -1)
        m_skinIndex = 0;
    if (FAILED(m_loader->ApplySkin(m_skinIndex, m_r, m_g, m_b)))
        return 0;
    return 1;
}

// TRUE means only that there is XML access, not that a file was read. Callers rely on it to use
// `m_xml` without a further test.
BOOL CVekGuiSkinSelector::LoadSettings()
{
    if (!m_xml)
        return FALSE;
    CString path;
    GetSkinSettingsPath(path);
    IVekXmlDocument* document = m_xml->Document();
    // A missing or damaged file leaves what the document held.
    if (document != nullptr && !path.IsEmpty() && FileExists(path) && SUCCEEDED(document->Load(path)))
        document->AfterLoad();
    return TRUE;
}

// Walks root, "skinsetting" and product name, creating each level that is not found. New nodes
// exist in the document in memory; nothing is saved here.
HRESULT CVekGuiSkinSelector::GetSkinSettingNode(IVekXmlNode** node)
{
    if (node == nullptr)
        return E_POINTER;
    *node = nullptr;
    IVekXmlDocument* document = m_xml ? m_xml->Document() : nullptr;
    if (document == nullptr)
        return E_FAIL;
    CComPtr<IVekXmlNode> root;
    if (FAILED(document->GetRootElement(root.ReceiveAddress())) || !root) {
        if (FAILED(m_xml->CreateRoot(root.ReceiveAddress())) || !root)
            return E_FAIL;
    }
    CComPtr<IVekXmlNode> settings;
    if (FAILED(m_xml->SelectChild(root, u"skinsetting", settings.ReceiveAddress()))) {
        if (FAILED(root->CreateChildElement(kSkinNamespace, u"skinsetting", u"skinsetting", settings.ReceiveAddress()))
            || !settings)
            return E_FAIL;
    }
    CComPtr<IVekXmlNode> product;
    if (FAILED(m_xml->SelectChild(settings, m_productName, product.ReceiveAddress()))) {
        if (FAILED(settings->CreateChildElement(kSkinNamespace, u"skinsetting", m_productName, product.ReceiveAddress()))
            || !product)
            return E_FAIL;
    }
    *node = product.Detach();
    return S_OK;
}

void CVekGuiSkinSelector::ReadSkinName(CString& name)
{
    if (!LoadSettings())
        return;
    CComPtr<IVekXmlNode> node;
    GetSkinSettingNode(node.ReceiveAddress());
    m_xml->GetValue(node, u"Skin", u"", name);
}

void CVekGuiSkinSelector::ReadSkinColor()
{
    if (!LoadSettings())
        return;
    CComPtr<IVekXmlNode> node;
    if (FAILED(GetSkinSettingNode(node.ReceiveAddress())))
        return;
    // 128 is the neutral tint: a missing value becomes offset 0.
    LONG r = 128, g = 128, b = 128;
    m_xml->GetValue(node, u"SkinColorR", 128, r);
    m_xml->GetValue(node, u"SkinColorG", 128, g);
    m_xml->GetValue(node, u"SkinColorB", 128, b);
    // A stored 128 gives 0, 0 gives -128 and 255 gives 127.
    m_r = OffsetOf(r);
    m_g = OffsetOf(g);
    m_b = OffsetOf(b);
}

// Unlike ReadSkinColor, this starts from zero offsets, so settings that cannot be had return the
// tint to neutral instead of keeping the current one.
void CVekGuiSkinSelector::RefreshSkinColor()
{
    int r = 0, g = 0, b = 0;
    CComPtr<IVekXmlNode> node;
    if (LoadSettings() && SUCCEEDED(GetSkinSettingNode(node.ReceiveAddress()))) {
        LONG value = 128;
        m_xml->GetValue(node, u"SkinColorR", 128, value);
        r = OffsetOf(value);
        m_xml->GetValue(node, u"SkinColorG", 128, value);
        g = OffsetOf(value);
        m_xml->GetValue(node, u"SkinColorB", 128, value);
        b = OffsetOf(value);
    }
    // An unchanged tint ends here, which spares the library a needless apply.
    if (r == m_r && g == m_g && b == m_b)
        return;
    m_r = r;
    m_g = g;
    m_b = b;
    if (m_loader)
        m_loader->ApplySkin(m_skinIndex, m_r, m_g, m_b);
}

int CVekGuiSkinSelector::FindSkinIndex(CString name)
{
    IVekGuiSkinSet* set = m_loader ? m_loader->FirstSkinSet() : nullptr;
    if (set == nullptr)
        return -1;
    // GetSkinName walks the set from its start on each pass, so the work grows with the square of
    // the index reached. Skins without a name are skipped but still count as positions.
    for (int i = 0; static_cast<ULONG>(i) < set->GetCount(); ++i) {
        const LPCWSTR skin = m_loader->GetSkinName(i);
        if (skin != nullptr && name.Compare(skin) == 0)
            return i;
    }
    return -1;
}
