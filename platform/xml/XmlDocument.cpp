#include "platform/xml/XmlDomObjects.h"

#include "platform/base/TextConv.h"
#include "platform/com/ComRuntime.h"
#include "platform/kernel/Files.h"

#include <libxml/parser.h>

#include <climits>
#include <memory>
#include <mutex>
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

HRESULT CXmlDocument::loadXML(BSTR xml, VARIANT_BOOL* success)
{
    if (success)
        *success = VARIANT_FALSE;
    std::string bytes;
    if (!Utf16ToUtf8(BstrView(xml), bytes) || bytes.size() > static_cast<size_t>(INT_MAX)) {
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
    m_tree = std::move(tree);
    if (success)
        *success = VARIANT_TRUE;
    return S_OK;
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
