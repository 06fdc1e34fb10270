/*
 * Saves a tree of elements as an XML file in three stages: Build copies it into a libxml2
 * document, the document is dumped to memory in the wanted encoding, and WriteFileReplacing puts
 * the bytes in place. The file is not touched before the whole text exists. Failures come back as
 * FALSE with the last error set.
 */
#include "platform/xml/XmlWriter.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/StagedFile.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cerrno>
#include <string>

CXmlWriteElement& CXmlWriteElement::AppendChild(std::u16string name, std::u16string childText)
{
    auto child = std::make_shared<CXmlWriteElement>();
    child->localName = std::move(name);
    child->text = std::move(childText);
    // The child has its own allocation, so the reference returned stays valid when later children
    // make the vector grow.
    children.push_back(child);
    return *child;
}

namespace {

const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// The recursion follows the tree the caller built; the programs build a
// few levels.
xmlNodePtr Build(xmlDocPtr doc, const CXmlWriteElement& element, xmlNodePtr parent)
{
    std::string name, uri, prefix, text;
    if (element.localName.empty() || !Utf16ToUtf8(element.localName, name) || !Utf16ToUtf8(element.namespaceUri, uri)
        || !Utf16ToUtf8(element.prefix, prefix) || !Utf16ToUtf8(element.text, text))
        return nullptr;
    xmlNodePtr node = xmlNewDocNode(doc, nullptr, X(name), nullptr);
    if (node == nullptr)
        return nullptr;
    // The node joins the document before any further step can fail, so freeing the document also
    // frees a half-built tree.
    if (parent != nullptr)
        xmlAddChild(parent, node);
    else
        xmlDocSetRootElement(doc, node);
    if (!uri.empty()) {
        xmlNsPtr ns = parent != nullptr ? xmlSearchNsByHref(doc, parent, X(uri)) : nullptr;
        // An ancestor's declaration is reused just when its prefix is the wanted one too; a null
        // prefix there matches an empty one here. Otherwise the element declares the namespace
        // itself.
        if (ns == nullptr || (ns->prefix != nullptr ? prefix != reinterpret_cast<const char*>(ns->prefix) : !prefix.empty()))
            ns = xmlNewNs(node, X(uri), prefix.empty() ? nullptr : X(prefix));
        if (ns == nullptr)
            return nullptr;
        xmlSetNs(node, ns);
    }
    if (!text.empty())
        xmlNodeAddContentLen(node, X(text), static_cast<int>(text.size()));
    for (const auto& child : element.children) {
        if (!child || Build(doc, *child, node) == nullptr)
            return nullptr;
    }
    return node;
}

} // namespace

BOOL SaveXmlFile(LPCWSTR path, const std::u16string& encoding, const CXmlWriteElement& root)
{
    std::string file, coding;
    if (path == nullptr || !WidePathToNative(path, file) || file.empty()
        || !Utf16ToUtf8(encoding.empty() ? u"UTF-8" : encoding, coding)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Looked up just to reject an unknown name before any work; the dump below takes the encoding
    // by name.
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(coding.c_str());
    if (handler == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    xmlCharEncCloseFunc(handler);

    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc == nullptr || Build(doc, root, nullptr) == nullptr) {
        xmlFreeDoc(doc);
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &text, &size, coding.c_str(), 1);
    xmlFreeDoc(doc);
    if (text == nullptr || size < 0) {
        xmlFree(text);
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
    const bool written = WriteFileReplacing(file, text, static_cast<size_t>(size));
    // Kept before xmlFree, which could change errno.
    const int error = errno;
    xmlFree(text);
    if (!written) {
        SetLastError(Win32ErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}
