/*
 * Creates, reads and writes XML settings through COM interfaces of a library that is loaded at run
 * time and shared by the objects of the process. The constructor starts COM, loads the library for
 * the first object and creates that object's document; the destructor undoes this in reverse.
 * Reads put the default in place before they look for a node, and writes go through SetOrAdd,
 * which updates an existing child or adds a new one. Nodes are borrowed from the caller, while
 * documents, roots and children handed out are references the caller has to release.
 */
#include "skinlib/CVekXMLAccess.h"

#include "platform/com/ComRuntime.h"
#include "platform/kernel/Interlocked.h"
#include "platform/kernel/Modules.h"

#include <atomic>

namespace {

// Shared by every object of the process.
LONG volatile g_objectCount = 0;
std::atomic<HMODULE> g_library { nullptr };

} // namespace

CVekXMLAccess::CVekXMLAccess()
{
    CoInitialize(nullptr);
    // Only the step from 0 to 1 loads. If that load fails, later objects do not try again until
    // the count has gone back to 0.
    if (InterlockedIncrement(&g_objectCount) == 1)
        g_library = LoadLibraryW(kVekSerializerModuleName);
    if (g_library.load() != nullptr)
        CreateDocument(&m_document);
}

CVekXMLAccess::~CVekXMLAccess()
{
    // Released by hand because members are destroyed after this body, when the library that holds
    // the document's code may already be unloaded. Documents obtained from CreateDocument must
    // likewise be released before the last object goes.
    m_document = nullptr;
    if (InterlockedDecrement(&g_objectCount) == 0) {
        if (const HMODULE library = g_library.exchange(nullptr))
            FreeLibrary(library);
    }
    CoUninitialize();
}

HMODULE CVekXMLAccess::LibraryHandle() { return g_library.load(); }

HRESULT CVekXMLAccess::CreateDocument(IVekXmlDocument** document)
{
    if (document == nullptr)
        return E_INVALIDARG;
    if (*document != nullptr) {
        (*document)->Release();
        *document = nullptr;
    }
    const HMODULE library = g_library.load();
    // The class factory is taken straight from the library's own export, so the class need not be
    // registered with COM.
    const FARPROC entry = library != nullptr ? GetProcAddress(library, "DllGetClassObject") : nullptr;
    if (entry == nullptr)
        return E_FAIL;
    CComPtr<IClassFactory> factory;
    HRESULT hr = EntryAs<LPFNGETCLASSOBJECT>(entry)(CLSID_VekXmlDocument, IID_IClassFactory, factory.ReceiveVoid());
    if (FAILED(hr) || !factory)
        return hr;
    // The new document stays in this local pointer until InitNew succeeds; a failure releases it
    // and leaves *document null.
    CComPtr<IVekXmlDocument> created;
    hr = factory->CreateInstance(nullptr, IID_IVekXmlDocument, created.ReceiveVoid());
    if (FAILED(hr))
        return hr;
    hr = created->InitNew();
    if (FAILED(hr))
        return hr;
    *document = created.Detach();
    return S_OK;
}

HRESULT CVekXMLAccess::CreateRoot(IVekXmlNode** root)
{
    if (!m_document)
        return E_FAIL;
    // The encoding is set before the root is made, so a failure here leaves the document without a
    // new root.
    const HRESULT hr = m_document->SetEncoding(u"UTF-8");
    if (FAILED(hr))
        return hr;
    return m_document->CreateRootElement(kVekRootNamespace, u"kavel", u"kavel", root);
}

HRESULT CVekXMLAccess::SelectChild(IVekXmlNode* node, LPCWSTR name, IVekXmlNode** child)
{
    if (node == nullptr || name == nullptr || child == nullptr)
        return E_FAIL;
    const CString qualified = CString(u"skinsetting") + u":" + name;
    CComPtr<IVekXmlNodeList> list;
    // Two matches are refused like none, and *child is then left as it was. For the name "skin"
    // the query is "skinsetting:skin".
    if (FAILED(node->SelectNodes(qualified, &list)) || !list || list->GetCount() != 1)
        return E_FAIL;
    CComPtr<IVekXmlNode> found;
    if (FAILED(list->GetItem(0, &found)) || !found)
        return E_FAIL;
    *child = found.Detach();
    return S_OK;
}

HRESULT CVekXMLAccess::GetValue(IVekXmlNode* node, LPCWSTR name, LPCWSTR defaultText, CString& text)
{
    // Set before the first return, so that every failure below leaves the default. A null default
    // counts as an empty text.
    text = defaultText != nullptr ? defaultText : u"";
    if (node == nullptr)
        return E_INVALIDARG;
    CComPtr<IVekXmlNode> value;
    if (FAILED(node->GetValueChild(name, &value)) || !value)
        return E_FAIL;
    value->BeginTextRead();
    CComPtr<IVekString> read;
    const HRESULT hr = value->GetText(&read);
    // Ends the read before the result is tested, so that a failing GetText also leaves the begin
    // and end calls paired.
    value->EndTextRead();
    if (FAILED(hr) || !read)
        return E_FAIL;
    text = read->GetString();
    return S_OK;
}

HRESULT CVekXMLAccess::GetValue(IVekXmlNode* node, LPCWSTR name, LONG defaultValue, LONG& value)
{
    value = defaultValue;
    if (node == nullptr)
        return E_FAIL;
    CComPtr<IVekXmlNode> child;
    if (FAILED(node->GetValueChild(name, &child)) || !child)
        return E_FAIL;
    child->GetInteger(&value);
    return S_OK;
}

namespace {

// A new child element without namespace; E_UNEXPECTED when the library
// answers without one.
HRESULT AppendChild(IVekXmlNode* node, LPCWSTR name, CComPtr<IVekXmlNode>& child)
{
    const HRESULT hr = node->CreateChildElement(nullptr, nullptr, name, &child);
    if (FAILED(hr))
        return hr;
    return child ? S_OK : E_UNEXPECTED;
}

// The existing child `name`: S_OK with it, S_FALSE when there is none,
// E_FAIL when the library says there is one and gives none.
HRESULT ExistingChild(IVekXmlNode* node, LPCWSTR name, CComPtr<IVekXmlNode>& child)
{
    if (node->GetValueChild(name, &child) != S_OK)
        return S_FALSE;
    return child ? S_OK : E_FAIL;
}

// The existing child `name` takes the value (E_FAIL when it cannot);
// without one, `add` makes it. E_FAIL without a node.
template <class Set, class Add>
HRESULT SetOrAdd(IVekXmlNode* node, LPCWSTR name, Set set, Add add)
{
    if (node == nullptr)
        return E_FAIL;
    CComPtr<IVekXmlNode> child;
    const HRESULT found = ExistingChild(node, name, child);
    // S_FALSE passes SUCCEEDED, so it is compared by value. The result of `add` goes back
    // unchanged, whereas a failing `set` is folded into E_FAIL.
    if (found == S_FALSE)
        return add();
    if (found != S_OK || FAILED(set(child.p)))
        return E_FAIL;
    return S_OK;
}

} // namespace

HRESULT CVekXMLAccess::AddChildText(IVekXmlNode* node, LPCWSTR name, LPCWSTR text)
{
    if (node == nullptr)
        return E_INVALIDARG;
    if (text == nullptr || text[0] == 0)
        return S_FALSE;
    CComPtr<IVekXmlNode> child;
    const HRESULT hr = AppendChild(node, name, child);
    return FAILED(hr) ? hr : child->SetText(text);
}

HRESULT CVekXMLAccess::SetValue(IVekXmlNode* node, LPCWSTR name, LPCWSTR text)
{
    // An empty text is written to a child that exists, but adds no child where there is none:
    // AddChildText then answers S_FALSE.
    return SetOrAdd(
        node, name, [text](IVekXmlNode* child) { return child->SetText(text); },
        [this, node, name, text] { return AddChildText(node, name, text); });
}

HRESULT SetChildInteger(IVekXmlNode* node, LPCWSTR name, LONG value)
{
    return SetOrAdd(
        node, name, [value](IVekXmlNode* child) { return child->SetInteger(value); },
        [node, name, value] { return AddChildInteger(node, name, value); });
}

HRESULT AddChildInteger(IVekXmlNode* node, LPCWSTR name, LONG value)
{
    if (node == nullptr)
        return E_FAIL;
    CComPtr<IVekXmlNode> child;
    const HRESULT hr = AppendChild(node, name, child);
    // A value of 0 is written like any other; only the text form skips an empty value.
    return FAILED(hr) ? hr : child->SetInteger(value);
}
