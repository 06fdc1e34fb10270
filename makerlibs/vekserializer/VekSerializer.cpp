/*
 * Serves small XML documents as COM objects over a tree of shared elements. Load reads a file
 * through the platform's DOM and rebuilds it as that tree; Save copies the tree into the form the
 * platform's writer takes. Only element names, prefixes, namespaces and text are carried over, so
 * attributes and comments do not survive a load and a save. Node objects are handles that share an
 * element with the tree: a change through one is seen by the others and by the next Save.
 */
#include "makerlibs/vekserializer/VekSerializer.h"

#include "platform/com/InprocServer.h"
#include "platform/com/UnknownImpl.h"
#include "platform/com/Variant.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Paths.h"
#include "platform/xml/XmlDom.h"
#include "platform/xml/XmlWriter.h"

#include <sys/stat.h>

#include <charconv>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The library's own tree: what a settings document needs of an element.
struct CElement {
    std::u16string namespaceUri;
    std::u16string prefix;
    std::u16string localName;
    // Pieces of text around child elements are run together, so "a", a child and "c" give "ac".
    std::u16string text; // its own character data, in document order
    // Shared so that a node handed out keeps its element and all below it alive after the document
    // drops the tree. There is no link to the parent, so no ownership cycle arises.
    std::vector<std::shared_ptr<CElement>> children;

    std::u16string QualifiedName() const { return prefix.empty() ? localName : prefix + u":" + localName; }
};

// Declared ahead because the m_alive members call it, while its definition needs CVekXmlDocument.
CInprocServer& Server();

// Null and empty come out the same; a string must not be built from a null pointer.
std::u16string TextOf(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// Holds its own copy of the text, so a later SetText on the node does not change a string already
// handed out.
class CVekString final : public CUnknownImpl<IVekString> {
public:
    explicit CVekString(std::u16string text)
        : m_text(std::move(text))
    {
    }
    LPCWSTR GetString() override { return m_text.c_str(); }

private:
    CServerObject m_alive { Server() };
    std::u16string m_text;
};

class CVekXmlNode final : public CUnknownImpl<IVekXmlNode> {
public:
    explicit CVekXmlNode(std::shared_ptr<CElement> element)
        : m_element(std::move(element))
    {
    }

    // Makes a new node object on each call. Two nodes for one element share its content but are
    // separate COM objects, each with its own count of text reads. `out` must already have been
    // checked for null.
    static HRESULT HandOut(std::shared_ptr<CElement> element, IVekXmlNode** out)
    {
        *out = MakeComObject<CVekXmlNode>(std::move(element)).Detach();
        return S_OK;
    }

    HRESULT GetValueChild(LPCWSTR name, IVekXmlNode** child) override;
    HRESULT SelectNodes(LPCWSTR name, IVekXmlNodeList** list) override;
    HRESULT CreateChildElement(LPCWSTR namespaceUri, LPCWSTR prefix, LPCWSTR localName, IVekXmlNode** child) override;
    HRESULT BeginTextRead() override
    {
        // A count, so reads may nest; GetText works until the last one has been ended.
        ++m_textReads;
        return S_OK;
    }
    HRESULT EndTextRead() override
    {
        // An end without a begin is refused, so the count never goes below zero.
        if (m_textReads == 0)
            return E_UNEXPECTED;
        --m_textReads;
        return S_OK;
    }
    HRESULT GetText(IVekString** text) override;
    HRESULT GetInteger(LONG* value) override;
    HRESULT SetText(LPCWSTR text) override
    {
        // Text can be set, or read as a string or a number, only while the element has no
        // children.
        if (!m_element->children.empty())
            return E_FAIL;
        m_element->text = TextOf(text);
        return S_OK;
    }
    HRESULT SetInteger(LONG value) override { return SetText(ToText(value).c_str()); }

private:
    static std::u16string ToText(LONG value)
    {
        const std::string digits = std::to_string(value);
        // Decimal digits and a minus sign are plain ASCII, so widening them one by one is enough.
        return std::u16string(digits.begin(), digits.end());
    }

    CServerObject m_alive { Server() };
    std::shared_ptr<CElement> m_element;
    int m_textReads { 0 };
};

// The list is fixed when it is made: children added later do not appear in it, though the elements
// it holds are the live ones.
class CVekXmlNodeList final : public CUnknownImpl<IVekXmlNodeList> {
public:
    explicit CVekXmlNodeList(std::vector<std::shared_ptr<CElement>> nodes)
        : m_nodes(std::move(nodes))
    {
    }
    LONG GetCount() override { return static_cast<LONG>(m_nodes.size()); }
    HRESULT GetItem(LONG index, IVekXmlNode** node) override
    {
        if (!node)
            return E_POINTER;
        *node = nullptr;
        // Past the end is S_FALSE with a null node, not a failure, so a caller may walk until it
        // no longer gets S_OK.
        if (index < 0 || static_cast<size_t>(index) >= m_nodes.size())
            return S_FALSE;
        return CVekXmlNode::HandOut(m_nodes[static_cast<size_t>(index)], node);
    }

private:
    CServerObject m_alive { Server() };
    std::vector<std::shared_ptr<CElement>> m_nodes;
};

HRESULT CVekXmlNode::GetValueChild(LPCWSTR name, IVekXmlNode** child)
{
    if (!child)
        return E_POINTER;
    *child = nullptr;
    if (!name)
        return E_INVALIDARG;
    for (const auto& c : m_element->children) {
        // Compares the local name alone and looks at direct children only; the first match wins. A
        // child written "s:size" is found here as "size", whereas SelectNodes wants "s:size".
        if (c->localName == name)
            return HandOut(c, child);
    }
    return S_FALSE;
}

HRESULT CVekXmlNode::SelectNodes(LPCWSTR name, IVekXmlNodeList** list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    if (!name)
        return E_INVALIDARG;
    std::vector<std::shared_ptr<CElement>> found;
    for (const auto& c : m_element->children) {
        // The prefix is compared as text and the namespace is not looked at, so the caller must
        // use the prefix the document has.
        if (c->QualifiedName() == name)
            found.push_back(c);
    }
    *list = MakeComObject<CVekXmlNodeList>(std::move(found)).Detach();
    // No match is still S_OK, with an empty list.
    return S_OK;
}

std::shared_ptr<CElement> NewElement(LPCWSTR namespaceUri, LPCWSTR prefix, LPCWSTR localName)
{
    auto element = std::make_shared<CElement>();
    element->namespaceUri = TextOf(namespaceUri);
    element->prefix = TextOf(prefix);
    element->localName = TextOf(localName);
    return element;
}

HRESULT CVekXmlNode::CreateChildElement(LPCWSTR namespaceUri, LPCWSTR prefix, LPCWSTR localName, IVekXmlNode** child)
{
    if (!child)
        return E_POINTER;
    *child = nullptr;
    if (!localName || !*localName)
        return E_INVALIDARG;
    // Part of the tree from here on, so it is saved even if the caller drops the node at once.
    m_element->children.push_back(NewElement(namespaceUri, prefix, localName));
    return HandOut(m_element->children.back(), child);
}

HRESULT CVekXmlNode::GetText(IVekString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    // The caller must have called BeginTextRead on this same node object; GetInteger and SetText
    // have no such condition.
    if (m_textReads == 0)
        return E_UNEXPECTED;
    if (!m_element->children.empty())
        return E_FAIL;
    *text = MakeComObject<CVekString>(m_element->text).Detach();
    return S_OK;
}

HRESULT CVekXmlNode::GetInteger(LONG* value)
{
    if (!value)
        return E_POINTER;
    if (!m_element->children.empty())
        return E_FAIL;
    std::string digits;
    for (char16_t c : m_element->text) {
        // Refused before the narrowing, which would keep only the low byte: U+0131 would turn into
        // 0x31, the digit 1.
        if (c > 0x7F)
            return E_FAIL;
        digits.push_back(static_cast<char>(c));
    }
    // White space around the number is allowed, so " 42" followed by a line end reads as 42. Text
    // that is empty or all white space is refused.
    const size_t first = digits.find_first_not_of(" \t\r\n");
    const size_t last = digits.find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return E_FAIL;
    const char* begin = digits.data() + first;
    const char* end = digits.data() + last + 1;
    // std::from_chars does not accept a leading plus, so it is stepped over here.
    if (*begin == '+')
        ++begin;
    LONG parsed = 0;
    const auto [stop, error] = std::from_chars(begin, end, parsed);
    // The whole text must be used up, so "12px" fails, and a number outside the range of LONG is
    // reported in `error`. The caller's value is written only after both tests.
    if (error != std::errc() || stop != end)
        return E_FAIL;
    *value = parsed;
    return S_OK;
}

// The element below a DOM element, and everything under it. libxml2 stops
// at its nesting limit, so the recursion is bounded.
HRESULT ReadElement(IXMLDOMNode* node, CElement& element)
{
    CComBSTR name;
    HRESULT hr = node->get_nodeName(&name.m_str);
    if (FAILED(hr))
        return hr;
    const std::u16string qualified(BstrView(name.m_str));
    // "s:size" gives the prefix "s" and the local name "size"; a name without a colon has an empty
    // prefix.
    const size_t colon = qualified.find(u':');
    element.prefix = colon == std::u16string::npos ? std::u16string() : qualified.substr(0, colon);
    element.localName = colon == std::u16string::npos ? qualified : qualified.substr(colon + 1);
    // Kept, so that a saved document keeps its elements' namespaces and
    // prefixes: without them the settings' skinsetting elements would not
    // be found again after a save.
    CComBSTR uri;
    hr = node->get_namespaceURI(&uri.m_str);
    if (FAILED(hr))
        return hr;
    element.namespaceUri = BstrView(uri.m_str);

    CComPtr<IXMLDOMNode> child;
    hr = node->get_firstChild(&child);
    // The end of the children is a null pointer with a success code, so both are tested.
    while (SUCCEEDED(hr) && child) {
        DOMNodeType type = NODE_INVALID;
        child->get_nodeType(&type);
        // Other kinds of node, such as comments, are passed over.
        if (type == NODE_ELEMENT) {
            auto sub = std::make_shared<CElement>();
            hr = ReadElement(child, *sub);
            if (FAILED(hr))
                return hr;
            element.children.push_back(std::move(sub));
        } else if (type == NODE_TEXT || type == NODE_CDATA_SECTION) {
            CComBSTR text;
            if (SUCCEEDED(child->get_text(&text.m_str)))
                element.text += BstrView(text.m_str);
        }
        // Received in a second pointer so that the current child stays alive while it is being
        // asked.
        CComPtr<IXMLDOMNode> next;
        hr = child->get_nextSibling(&next);
        child = std::move(next);
    }
    // The last step may leave S_FALSE in `hr`; it is turned into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// The programs' documents (settings, parameter files) are a few
// kilobytes; a larger one is no document of theirs and would only hold up
// the start while it is parsed.
constexpr long long kMaxDocumentBytes = 1 << 20;

bool WithinBound(LPCWSTR path)
{
    std::string native;
    struct stat info {};
    // Judged by the size on disk, before any parsing. A file of exactly 1048576 bytes still
    // passes; one whose size cannot be read does not.
    return WidePathToNative(path, native) && ::stat(native.c_str(), &info) == 0 && info.st_size <= kMaxDocumentBytes;
}

// A document read through the platform's DOM; E_FAIL when the file cannot
// be read, is larger than the bound or is not well-formed.
HRESULT ReadDocument(LPCWSTR path, std::shared_ptr<CElement>& root)
{
    if (!WithinBound(path))
        return E_FAIL;
    // Has to come before CoCreateInstance, which creates the class registered here.
    RegisterXmlDomClasses();
    CComPtr<IXMLDOMDocument> dom;
    HRESULT hr = dom.CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = dom->load(CComVariant(path), &loaded);
    // The DOM can report a malformed file as S_FALSE, which FAILED would let through, hence the
    // comparison with S_OK.
    if (hr != S_OK || loaded != VARIANT_TRUE)
        return E_FAIL;
    CComPtr<IXMLDOMElement> top;
    if (dom->get_documentElement(&top) != S_OK || !top)
        return E_FAIL;
    // Built aside, so `root` is left alone when the reading stops halfway.
    auto element = std::make_shared<CElement>();
    hr = ReadElement(top, *element);
    if (FAILED(hr))
        return hr;
    root = std::move(element);
    return S_OK;
}

// The tree as the platform's writer takes it; bounded as the tree is.
void Copy(const CElement& from, CXmlWriteElement& to)
{
    to.namespaceUri = from.namespaceUri;
    to.prefix = from.prefix;
    to.localName = from.localName;
    to.text = from.text;
    for (const auto& child : from.children) {
        // Added first and then filled in place through back().
        to.children.push_back(std::make_shared<CXmlWriteElement>());
        Copy(*child, *to.children.back());
    }
}

class CVekXmlDocument final : public CUnknownImpl<IVekXmlDocument> {
public:
    HRESULT InitNew() override
    {
        // Nodes handed out earlier keep their elements, but those no longer belong to the document
        // and are not saved with it.
        m_root.reset();
        m_encoding = u"UTF-8";
        return S_OK;
    }
    HRESULT SetEncoding(LPCWSTR encoding) override
    {
        if (!encoding)
            return E_POINTER;
        if (!*encoding)
            return E_INVALIDARG;
        // Used by Save only. Load does not change it, so a document is written in the encoding set
        // here, whatever its file had.
        m_encoding = encoding;
        return S_OK;
    }
    HRESULT Load(LPCWSTR path) override
    {
        if (!path)
            return E_POINTER;
        // The DOM needs COM on this thread; the count is this call's own.
        CoInitialize(nullptr);
        std::shared_ptr<CElement> root;
        // The DOM pointers live inside ReadDocument, so they are released before CoUninitialize
        // below. Moving them into this function would break that order.
        const HRESULT hr = ReadDocument(path, root);
        CoUninitialize();
        if (FAILED(hr))
            return hr;
        // Reached only on success; a failed load keeps the former tree.
        m_root = std::move(root);
        return S_OK;
    }
    HRESULT AfterLoad() override { return S_OK; }
    HRESULT GetRootElement(IVekXmlNode** root) override
    {
        if (!root)
            return E_POINTER;
        *root = nullptr;
        if (!m_root)
            return S_FALSE;
        return CVekXmlNode::HandOut(m_root, root);
    }
    HRESULT CreateRootElement(LPCWSTR namespaceUri, LPCWSTR prefix, LPCWSTR localName, IVekXmlNode** root) override
    {
        if (!root)
            return E_POINTER;
        *root = nullptr;
        if (!localName || !*localName)
            return E_INVALIDARG;
        // A document has one root. A second one needs InitNew first, which drops the tree.
        if (m_root)
            return E_UNEXPECTED;
        m_root = NewElement(namespaceUri, prefix, localName);
        return CVekXmlNode::HandOut(m_root, root);
    }
    HRESULT Save(LPCWSTR path) override
    {
        if (!path)
            return E_POINTER;
        if (!m_root)
            return E_UNEXPECTED;
        CXmlWriteElement top;
        // The writer gets a copy, so the document can be changed and saved again afterwards.
        Copy(*m_root, top);
        return SaveXmlFile(path, m_encoding, top) ? S_OK : E_FAIL;
    }
    HRESULT AfterSave() override { return S_OK; }

private:
    CServerObject m_alive { Server() };
    std::shared_ptr<CElement> m_root;
    // The same value InitNew sets, so a new document can be used without that call.
    std::u16string m_encoding { u"UTF-8" };
};

CInprocServer& Server()
{
    // Never destroyed, so objects released during the process's exit can still reach it. Documents
    // are the one class made from outside; nodes, lists and strings come from their methods.
    static auto* const server = new CInprocServer({ { CLSID_VekXmlDocument, &CreateComInstance<CVekXmlDocument> } });
    return *server;
}

} // namespace

HMODULE RegisterVekSerializerModule()
{
    return RegisterModule({ kVekSerializerModuleName, GetProgramFolder(), InprocServerExports<&Server>() });
}

LONG GetVekSerializerObjectCount() { return Server().ObjectCount(); }
