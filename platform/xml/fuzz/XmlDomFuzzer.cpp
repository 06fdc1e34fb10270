// The XML DOM over documents of any bytes, loaded from a file (the
// encoding as the file declares it) or as UTF-16 text, then walked node by
// node: names, texts, attributes (by name and as nodes), the element lists
// and the paths the readers ask for.

#include "platform/com/Bstr.h"
#include "platform/com/Com.h"
#include "platform/com/Variant.h"
#include "platform/kernel/fuzz/FuzzFile.h"
#include "platform/xml/XmlDom.h"

#include <vector>

namespace {

// Walk recurses once per level, so this bounds the stack on deeply nested input; nodes at depth 64
// or more are not visited.
constexpr int kDepthLimit = 64;

void Walk(IXMLDOMNode* node, int depth)
{
    // Siblings are taken by this loop and children by recursion, so a long row of siblings costs
    // no stack.
    for (CComPtr<IXMLDOMNode> current(node); current && depth < kDepthLimit;) {
        DOMNodeType type = NODE_INVALID;
        current->get_nodeType(&type);
        CComBSTR text;
        current->get_text(&text);
        CComBSTR baseName;
        current->get_baseName(&baseName);
        CComPtr<IXMLDOMNamedNodeMap> attributes;
        if (current->get_attributes(&attributes) == S_OK && attributes) {
            long count = 0;
            attributes->get_length(&count);
            // Eight attributes are enough for one element, which keeps the time spent on a very
            // long list small.
            for (long i = 0; i < count && i < 8; ++i) {
                CComPtr<IXMLDOMNode> attribute;
                CComBSTR value;
                if (attributes->get_item(i, &attribute) == S_OK && attribute)
                    attribute->get_text(&value);
            }
            CComPtr<IXMLDOMNode> named;
            attributes->getNamedItem(CComBSTR(u"Name"), &named);
        }
        if (type == NODE_ELEMENT) {
            CComPtr<IXMLDOMElement> element;
            if (SUCCEEDED(current->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) && element) {
                CComBSTR tag;
                element->get_tagName(&tag);
                CComVariant unit;
                element->getAttribute(CComBSTR(u"unit"), &unit);
                CComPtr<IXMLDOMNodeList> list;
                if (element->getElementsByTagName(CComBSTR(u"Clip"), &list) == S_OK && list) {
                    long length = 0;
                    list->get_length(&length);
                    CComPtr<IXMLDOMNode> last;
                    // Asks for both edges of the list. With three items these are 2 and 3; with
                    // none they are -1 and 0, both out of range.
                    list->get_item(length - 1, &last);
                    CComPtr<IXMLDOMNode> beyond;
                    list->get_item(length, &beyond);
                }
            }
        }
        CComPtr<IXMLDOMNode> child;
        if (current->get_firstChild(&child) == S_OK && child)
            Walk(child, depth + 1);
        // Stays null when there is no sibling, which ends the loop.
        CComPtr<IXMLDOMNode> next;
        current->get_nextSibling(&next);
        current = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CoInitialize(nullptr);
    // The class must be registered before the first input, because each run creates its document
    // through CoCreateInstance.
    RegisterXmlDomClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte holds the options and the rest is the document, so there must be at least one
    // byte.
    if (size == 0)
        return 0;
    CComPtr<IXMLDOMDocument2> document;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
            reinterpret_cast<void**>(&document)))
        || !document)
        __builtin_trap();
    document->put_async(VARIANT_FALSE);
    // Bit 0 keeps white space and bit 1 chooses text over a file: a first byte of 3 does both, and
    // 0 loads a file without keeping white space.
    document->put_preserveWhiteSpace(data[0] & 1 ? VARIANT_TRUE : VARIANT_FALSE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (data[0] & 2) {
        document->loadXML(CComBSTR(FuzzWideUnits(data + 1, size - 1)), &loaded);
    } else {
        FuzzFolder().Write("document.xml", data + 1, size - 1);
        CComVariant source(FuzzFolder().Wide("document.xml"));
        document->load(source, &loaded);
    }
    if (loaded != VARIANT_TRUE)
        return 0;
    CComPtr<IXMLDOMElement> root;
    if (document->get_documentElement(&root) == S_OK && root)
        Walk(root, 0);
    CComPtr<IXMLDOMNodeList> all;
    document->getElementsByTagName(CComBSTR(u"*"), &all);
    // The walk from the root element covers what follows it. Starting at the document's first
    // child also reaches comments, instructions and a DTD placed before the root.
    CComPtr<IXMLDOMNode> first;
    if (document->get_firstChild(&first) == S_OK && first)
        Walk(first, 0);
    // The paths cover elements, attributes, processing instructions and namespace nodes.
    // SelectNodes leaves the last kind out, so that list comes back empty.
    for (const char16_t* path : { u"XML/Data/Movie", u"//@*", u"//processing-instruction()", u"//namespace::*" }) {
        CComPtr<IXMLDOMNodeList> found;
        if (document->selectNodes(CComBSTR(path), &found) == S_OK && found) {
            for (CComPtr<IXMLDOMNode> node; found->nextNode(&node) == S_OK && node;) {
                CComBSTR text;
                node->get_text(&text);
            }
        }
    }
    return 0;
}
