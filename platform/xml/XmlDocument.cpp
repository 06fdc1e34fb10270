#include "platform/xml/XmlDomObjects.h"

#include "platform/base/TextConv.h"
#include "platform/com/ComRuntime.h"
#include "platform/kernel/Files.h"

#include <libxml/parser.h>

#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Closes the file when the read is done, whichever way it ends.
class CFileHandle {
public:
    explicit CFileHandle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~CFileHandle()
    {
        if (IsOpen())
            CloseHandle(m_handle);
    }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle { INVALID_HANDLE_VALUE };
};

// The whole file, up to what the parser takes in one piece.
bool ReadWholeFile(std::u16string_view path, std::string& bytes)
{
    const std::u16string zeroEnded(path);
    CFileHandle file(CreateFileW(zeroEnded.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen())
        return false;
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || size.QuadPart > INT_MAX)
        return false;
    bytes.clear();
    bytes.reserve(static_cast<size_t>(size.QuadPart));
    char chunk[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr))
            return false;
        if (read == 0)
            return true;
        if (bytes.size() + read > static_cast<size_t>(INT_MAX))
            return false;
        bytes.append(chunk, read);
    }
}

// Nothing outside the text given is ever read, whatever a document
// declares. The parse options already keep libxml2 from loading DTDs and
// external entities; this loader refuses anything that still asks.
xmlParserInputPtr RefuseExternalInput(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

void PrepareParser()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternalInput);
        // Shift_JIS as Windows reads it (code page 932): 0x5C is the
        // backslash and 0x7E the tilde, not the yen sign and the overline of
        // the JIS table, so that paths in such files keep their separators.
        for (const char* name : { "SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS", "X-SJIS" })
            xmlAddEncodingAlias("CP932", name);
    });
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBlank(const xmlChar* text)
{
    for (const xmlChar* c = text; c && *c; ++c) {
        if (!IsXmlSpace(static_cast<char>(*c)))
            return false;
    }
    return true;
}

// Drops the text nodes that hold only white space, except where the
// document asks for them with xml:space="preserve".
void DropBlankText(xmlDocPtr doc)
{
    std::vector<xmlNodePtr> blanks;
    xmlNodePtr root = reinterpret_cast<xmlNodePtr>(doc);
    for (xmlNodePtr n = XmlDom::FirstChild(root); n;) {
        if (n->type == XML_TEXT_NODE && IsBlank(n->content) && xmlNodeGetSpacePreserve(n->parent) != 1)
            blanks.push_back(n);
        if (xmlNodePtr child = XmlDom::FirstChild(n)) {
            n = child;
            continue;
        }
        while (n && n != root && !XmlDom::NextSibling(n))
            n = n->parent;
        n = (n && n != root) ? XmlDom::NextSibling(n) : nullptr;
    }
    for (xmlNodePtr blank : blanks) {
        xmlUnlinkNode(blank);
        xmlFreeNode(blank);
    }
}

TXmlTree AdoptTree(xmlDocPtr doc) { return TXmlTree(doc, xmlFreeDoc); }

// The text between "<?xml" and "?>" when `bytes` begin with an XML
// declaration, in UTF-8 or UTF-16 of either byte order, with or without a
// byte order mark; else nothing. A declaration is ASCII whatever the
// encoding, so the units are read one by one until its end.
std::optional<std::string> DeclarationText(const std::string& bytes)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    size_t at = 0;
    size_t width = 1;
    bool bigEndian = false;
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        at = 3;
    } else if (bytes.size() >= 2 && (byte(0) == 0xFF || byte(0) == 0xFE) && (byte(1) == 0xFE || byte(1) == 0xFF)
        && byte(0) != byte(1)) {
        at = 2;
        width = 2;
        bigEndian = byte(0) == 0xFE;
    } else if (bytes.size() >= 2 && (byte(0) == 0) != (byte(1) == 0)) {
        width = 2;
        bigEndian = byte(0) == 0;
    }
    std::string text;
    for (size_t i = at; i + width <= bytes.size(); i += width) {
        const unsigned unit = width == 1 ? byte(i) : bigEndian ? (byte(i) << 8 | byte(i + 1)) : (byte(i + 1) << 8 | byte(i));
        if (unit == 0 || unit > 0x7E)
            break;
        text += static_cast<char>(unit);
        if (text.ends_with("?>"))
            break;
    }
    constexpr std::string_view kStart = "<?xml";
    if (!text.starts_with(kStart) || text.size() < kStart.size() + 3 || !IsXmlSpace(text[kStart.size()])
        || !text.ends_with("?>"))
        return std::nullopt;
    size_t first = kStart.size();
    size_t last = text.size() - 2;
    while (first < last && IsXmlSpace(text[first]))
        ++first;
    while (last > first && IsXmlSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// libxml2 keeps what the declaration says in the document, not as a node;
// callers written for MSXML meet it as the first child, named "xml".
bool AddDeclarationNode(xmlDocPtr doc, const std::string& declaration)
{
    xmlNodePtr node = xmlNewDocPI(doc, BAD_CAST "xml", BAD_CAST declaration.c_str());
    if (!node)
        return false;
    xmlNodePtr added = doc->children ? xmlAddPrevSibling(doc->children, node) : xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), node);
    if (!added) {
        xmlFreeNode(node);
        return false;
    }
    return true;
}

} // namespace

CXmlDocument::CXmlDocument() { MakeEmpty(); }

void CXmlDocument::MakeEmpty() { m_tree = AdoptTree(xmlNewDoc(BAD_CAST "1.0")); }

HRESULT CXmlDocument::get_async(VARIANT_BOOL* async)
{
    if (!async)
        return E_POINTER;
    *async = m_async;
    return S_OK;
}

HRESULT CXmlDocument::put_async(VARIANT_BOOL async)
{
    m_async = async ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CXmlDocument::get_preserveWhiteSpace(VARIANT_BOOL* preserve)
{
    if (!preserve)
        return E_POINTER;
    *preserve = m_preserveWhiteSpace;
    return S_OK;
}

HRESULT CXmlDocument::put_preserveWhiteSpace(VARIANT_BOOL preserve)
{
    m_preserveWhiteSpace = preserve ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CXmlDocument::load(VARIANT source, VARIANT_BOOL* success)
{
    if (success)
        *success = VARIANT_FALSE;
    if (source.vt == VT_DISPATCH)
        return LoadObject(source.pdispVal, success);
    if (source.vt != VT_BSTR)
        return E_INVALIDARG;
    const std::u16string_view path = BstrView(source.bstrVal);
    std::string bytes;
    // A zero inside the path would cut it short at the file call.
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos || !ReadWholeFile(path, bytes)) {
        MakeEmpty();
        return S_FALSE;
    }
    // The parser finds the file's encoding from its start and declaration.
    return Parse(bytes, nullptr, success);
}

HRESULT CXmlDocument::LoadObject(IDispatch* source, VARIANT_BOOL* success)
{
    CComPtr<CXmlDocument> document;
    CComPtr<IXmlTextSource> text;
    if (source && SUCCEEDED(source->QueryInterface(kSelfId, document.ReceiveVoid())) && document) {
        // Copied before anything changes here: the source may be this document.
        xmlDocPtr copy = xmlCopyDoc(document->m_tree.get(), 1);
        if (!copy) {
            MakeEmpty();
            return E_OUTOFMEMORY;
        }
        m_tree = AdoptTree(copy);
        if (success)
            *success = VARIANT_TRUE;
        return S_OK;
    }
    MakeEmpty();
    if (!source)
        return E_INVALIDARG;
    if (FAILED(source->QueryInterface(IID_IXmlTextSource, text.ReceiveVoid())) || !text)
        return E_NOINTERFACE;
    CComBSTR xml;
    const HRESULT hr = text->get_xml(&xml);
    if (FAILED(hr))
        return hr;
    return LoadText(xml, success);
}

HRESULT CXmlDocument::loadXML(BSTR xml, VARIANT_BOOL* success)
{
    if (success)
        *success = VARIANT_FALSE;
    return LoadText(xml, success);
}

HRESULT CXmlDocument::LoadText(BSTR xml, VARIANT_BOOL* success)
{
    std::string bytes;
    if (!xml || !Utf16ToUtf8(BstrView(xml), bytes) || bytes.size() > static_cast<size_t>(INT_MAX)) {
        MakeEmpty();
        return S_FALSE;
    }
    // The text is already decoded: what its declaration says no longer holds.
    return Parse(bytes, "UTF-8", success);
}

HRESULT CXmlDocument::Parse(const std::string& bytes, const char* encoding, VARIANT_BOOL* success)
{
    PrepareParser();
    // No NOENT (entities stay references), no DTDLOAD/DTDATTR/DTDVALID
    // (nothing outside is read), NONET; errors are our result, not output.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context)
        return E_OUTOFMEMORY;
    xmlDocPtr doc = xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, kOptions);
    TXmlTree tree = AdoptTree(doc);
    // libxml2 lets an undeclared prefix through with a warning; MSXML
    // refuses such a document, and so do we.
    if (!doc || !context->wellFormed || !context->nsWellFormed) {
        MakeEmpty();
        return S_FALSE;
    }
    if (!m_preserveWhiteSpace)
        DropBlankText(doc);
    if (const std::optional<std::string> declaration = DeclarationText(bytes)) {
        if (!AddDeclarationNode(doc, *declaration)) {
            MakeEmpty();
            return E_OUTOFMEMORY;
        }
    }
    m_tree = std::move(tree);
    if (success)
        *success = VARIANT_TRUE;
    return S_OK;
}

void* CXmlDocument::FindInterface(REFIID iid)
{
    if (iid == kSelfId)
        return this;
    return TXmlNodeImpl::FindInterface(iid);
}

HRESULT CXmlDocument::get_documentElement(IXMLDOMElement** root)
{
    if (!root)
        return E_POINTER;
    *root = nullptr;
    xmlNodePtr element = xmlDocGetRootElement(m_tree.get());
    if (!element)
        return S_FALSE;
    *root = MakeComObject<CXmlElement>(this, m_tree, element).Detach();
    return S_OK;
}

HRESULT CXmlDocument::getElementsByTagName(BSTR name, IXMLDOMNodeList** found)
{
    return XmlDom::ElementsByTagName(this, m_tree, Node(), name, found);
}

void RegisterXmlDomClasses()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterComClass(CLSID_DOMDocument, &CreateComInstance<CXmlDocument>); });
}
