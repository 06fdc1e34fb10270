/*
 * Loads XML into one DOM document, made on the first load, then answers path and attribute queries
 * on it and hands out cursors that step through sibling nodes. The wrapper and the cursor read
 * through the same file-local helpers, so a missing node, attribute or child ends alike in both.
 * Only the two load methods create the document; a query made before them finds none and comes
 * back empty.
 */
#include "serverlink/engine/XmlLib.h"

#include "platform/com/ComRuntime.h"
#include "platform/ui/CException.h"

namespace {

CString ReadBaseName(IXMLDOMNode* node)
{
    CComBSTR name;
    if (!node || FAILED(node->get_baseName(&name)))
        return CString();
    return CString(name.View());
}

boost::shared_ptr<CXmlLibEnum> CursorOnFirstChild(IXMLDOMNode* node)
{
    CComPtr<IXMLDOMNode> child;
    // A childless node answers S_FALSE, which SUCCEEDED would let through, hence the comparison
    // with S_OK.
    if (!node || node->get_firstChild(&child) != S_OK || !child)
        return {};
    return boost::shared_ptr<CXmlLibEnum>(new CXmlLibEnum(child));
}

// The wrapper's reading of one attribute; shared with the cursor.
CString ReadNodeAttribute(IXMLDOMNode* node, LPCWSTR name)
{
    if (!node)
        return CString();
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    if (node->get_attributes(&attributes) != S_OK || !attributes)
        return CString();
    CComPtr<IXMLDOMNode> attribute;
    if (attributes->getNamedItem(CComBSTR(name), &attribute) != S_OK || !attribute)
        return CString();
    CComBSTR text;
    if (FAILED(attribute->get_text(&text)))
        return CString();
    return CString(text.View());
}

} // namespace

CXmlLib::~CXmlLib()
{
    // The document goes before the COM initialisation it was made under.
    if (m_comInitialised) {
        m_text.Empty();
        // Released by hand because member destructors run only after this body, which would be
        // after CoUninitialize.
        m_document.Release();
        CoUninitialize();
        m_comInitialised = FALSE;
    }
    m_document.Release();
}

bool CXmlLib::EnsureDocument()
{
    // The flag is set only once the document exists, so later loads skip this block and reuse the
    // same document.
    if (!m_comInitialised) {
        // A CoInitialize whose document could not be made is not undone: the
        // flag stays clear and the next load tries again.
        CoInitialize(nullptr);
        RegisterXmlDomClasses();
        if (SUCCEEDED(m_document.CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER)))
            m_comInitialised = TRUE;
    }
    return m_document != nullptr;
}

HRESULT CXmlLib::LoadFromObject(IDispatch* source)
{
    if (!EnsureDocument())
        return E_FAIL;
    // With async off, load returns only after parsing has ended, so a selection made right after
    // it sees the whole document.
    m_document->put_async(VARIANT_FALSE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    CComVariant object(source);
    // The result goes back unfolded: callers must compare it with S_OK, since S_FALSE passes
    // SUCCEEDED.
    return m_document->load(object, &loaded);
}

HRESULT CXmlLib::LoadXml(LPCWSTR text)
{
    if (!EnsureDocument())
        return E_FAIL;
    m_document->put_async(VARIANT_FALSE);
    CComBSTR xml;
    if (text) {
        xml = CComBSTR(text);
        // A null string after copying a non-null text means the allocation failed; a null text
        // skips this check and reaches loadXML as null.
        if (!xml.m_str)
            throw new CMemoryException();
    }
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const HRESULT hr = m_document->loadXML(xml.m_str, &loaded);
    return hr == S_OK && loaded == VARIANT_TRUE ? S_OK : E_FAIL;
}

CComPtr<IXMLDOMNode> CXmlLib::SelectFirstNode(LPCWSTR path)
{
    if (!m_document)
        return nullptr;
    CComPtr<IXMLDOMNodeList> list;
    m_lastSelection = m_document->selectNodes(CComBSTR(path), &list);
    if (FAILED(m_lastSelection) || !list)
        return nullptr;
    long length = 0;
    m_lastSelection = list->get_length(&length);
    // A path that matches nothing returns null but leaves a success code in m_lastSelection, while
    // a path selectNodes rejects leaves its failure there.
    if (FAILED(m_lastSelection) || length <= 0)
        return nullptr;
    CComPtr<IXMLDOMNode> first;
    m_lastSelection = list->get_item(0, &first);
    return first;
}

CString CXmlLib::GetNodeAttribute(IXMLDOMNode* node, LPCWSTR name) { return ReadNodeAttribute(node, name); }

CString CXmlLib::GetAttribute(LPCWSTR path, LPCWSTR name)
{
    if (!m_document)
        return CString();
    const CComPtr<IXMLDOMNode> node = SelectFirstNode(path);
    return node ? GetNodeAttribute(node, name) : CString();
}

boost::shared_ptr<CXmlLibEnum> CXmlLib::GetFirstChild()
{
    return m_document ? CursorOnFirstChild(m_document) : boost::shared_ptr<CXmlLibEnum>();
}

CXmlLibEnum::CXmlLibEnum(IXMLDOMNode* node)
    : m_start(node)
    , m_current(node)
{
}

CString CXmlLibEnum::GetName() { return ReadBaseName(m_current); }

CString CXmlLibEnum::GetAttribute(LPCWSTR name) { return ReadNodeAttribute(m_current, name); }

HRESULT CXmlLibEnum::MoveNext()
{
    if (!m_current)
        return S_FALSE;
    CComPtr<IXMLDOMNode> next;
    const HRESULT hr = m_current->get_nextSibling(&next);
    // Any result but S_OK drops the node, so the cursor cannot resume: over two siblings the calls
    // give S_OK, then S_FALSE, and S_FALSE from then on.
    m_current = hr == S_OK ? next : nullptr;
    return hr;
}

boost::shared_ptr<CXmlLibEnum> CXmlLibEnum::GetFirstChild() { return CursorOnFirstChild(m_current); }
