/*
 * Wraps DOM calls so that readers can ask for elements, texts and numbers by name. A lookup gives
 * a node or null, and XmlGetNodeText turns null into a status, so child and attribute readers
 * share one rule for missing values. Failed DOM calls leave through Check as exceptions instead,
 * which keeps them apart from values that are merely absent.
 */
#include "ingest/framework/XmlReader.h"

#include "platform/base/CrtNumbers.h"
#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"

namespace {

void Check(HRESULT result)
{
    if (FAILED(result))
        _com_issue_error(result);
}

CComBSTR Name(const char16_t* name)
{
    CComBSTR text(name);
    // A null string is an error only when there was a name to copy.
    if (name != nullptr && text.m_str == nullptr)
        _com_issue_error(E_OUTOFMEMORY);
    return text;
}

// The attribute node named `name`, null when the element has none.
CComPtr<IXMLDOMNode> AttributeNode(IXMLDOMElement* element, const char16_t* name)
{
    if (element == nullptr)
        _com_issue_error(E_POINTER);
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    Check(element->get_attributes(&attributes));
    CComPtr<IXMLDOMNode> node;
    // A missing attribute is no failure here: getNamedItem returns S_FALSE, which passes Check,
    // and node stays null.
    if (attributes)
        Check(attributes->getNamedItem(Name(name), &node));
    return node;
}

} // namespace

HRESULT XmlLoadDocument(const CString& path, CComPtr<IXMLDOMElement>& root)
{
    RegisterXmlDomClasses();
    CComPtr<IXMLDOMDocument> document;
    Check(document.CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL));
    Check(document->put_preserveWhiteSpace(VARIANT_FALSE));
    Check(document->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    Check(document->load(CComVariant(static_cast<LPCOLESTR>(path)), &loaded));
    // A file that does not parse can come back as S_FALSE, which passes Check, so the flag must be
    // tested as well. The caller's root is still untouched at this point.
    if (loaded != VARIANT_TRUE)
        return E_FAIL;
    // Gives up an element from an earlier load before its pointer is overwritten.
    root.Release();
    Check(document->get_documentElement(&root));
    return root ? S_OK : E_FAIL;
}

CString XmlGetTagName(IXMLDOMElement* element)
{
    if (element == nullptr)
        _com_issue_error(E_POINTER);
    CComBSTR name;
    Check(element->get_tagName(&name.m_str));
    // Passes through a zero-terminated string, so a zero inside the name would end it.
    return CString(std::u16string(BstrView(name.m_str)).c_str());
}

CComPtr<IXMLDOMElement> XmlGetElement(IXMLDOMElement* parent, const char16_t* name, long index)
{
    if (parent == nullptr)
        _com_issue_error(E_POINTER);
    CComPtr<IXMLDOMNodeList> found;
    Check(parent->getElementsByTagName(Name(name), &found));
    long length = 0;
    Check(found->get_length(&length));
    if (index < 0 || index >= length)
        return {};
    CComPtr<IXMLDOMNode> node;
    Check(found->get_item(index, &node));
    CComPtr<IXMLDOMElement> element;
    if (node)
        Check(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element)));
    return element;
}

HRESULT XmlGetNodeText(IXMLDOMNode* node, CString& text, bool required)
{
    // The caller's text keeps its old value here. XML_READ stops on S_FALSE too, so a reader that
    // is to go on past an optional value must test the status itself.
    if (node == nullptr)
        return required ? E_FAIL : S_FALSE;
    CComBSTR value;
    Check(node->get_text(&value.m_str));
    // No string at all counts as the empty text.
    text = value.m_str == nullptr ? CString() : CString(std::u16string(BstrView(value.m_str)).c_str());
    return S_OK;
}

HRESULT XmlGetNodeNumber(IXMLDOMNode* node, DWORD& number, bool required, int base)
{
    CString text;
    const HRESULT result = XmlGetNodeText(node, text, required);
    // Text without digits reads as 0 and still counts as found; "1F" in base 16 gives 31. On any
    // other status number is unchanged.
    if (result == S_OK)
        number = CrtWcstoul(text, nullptr, base);
    return result;
}

HRESULT XmlGetChildText(IXMLDOMElement* parent, const char16_t* name, CString& text, bool required)
{
    // A null parent raises even when the value is not required; only a missing child becomes
    // S_FALSE.
    const CComPtr<IXMLDOMElement> child = XmlGetElement(parent, name, 0);
    return XmlGetNodeText(child, text, required);
}

HRESULT XmlGetChildNumber(IXMLDOMElement* parent, const char16_t* name, DWORD& number, bool required, int base)
{
    const CComPtr<IXMLDOMElement> child = XmlGetElement(parent, name, 0);
    return XmlGetNodeNumber(child, number, required, base);
}

HRESULT XmlGetAttributeText(IXMLDOMElement* element, const char16_t* name, CString& text, bool required)
{
    const CComPtr<IXMLDOMNode> node = AttributeNode(element, name);
    return XmlGetNodeText(node, text, required);
}

HRESULT XmlGetAttributeNumber(IXMLDOMElement* element, const char16_t* name, DWORD& number, bool required, int base)
{
    const CComPtr<IXMLDOMNode> node = AttributeNode(element, name);
    return XmlGetNodeNumber(node, number, required, base);
}
