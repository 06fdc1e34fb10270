/*
 * Reads libxml2 nodes in place and turns their names, values and relations into DOM results:
 * BSTRs, wrappers, lists and attribute maps. Walks step through FirstChild, NextSibling and
 * NextInOrder, so hidden node kinds are passed over in one way, and a single node goes out through
 * Related, which chooses its wrapper. Lists and maps keep raw node pointers next to a share of the
 * tree, and that share is what keeps the pointers valid. S_FALSE with a null or empty result means
 * "nothing there"; failures are E_ codes.
 */
#include "platform/xml/XmlDomObjects.h"

#include "platform/base/TextConv.h"

#include <libxml/xpath.h>

#include <limits>
#include <memory>
#include <string_view>

namespace XmlDom {

namespace {

// The view borrows the node's own memory, so it must be used while the tree lives. A null pointer,
// as for the prefix of a default namespace, becomes an empty view.
std::string_view Utf8(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The node kinds a caller sees; declarations and the like stay hidden.
bool IsVisible(const xmlNode* node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DTD_NODE:
        return true;
    default:
        return false;
    }
}

xmlNodePtr FirstVisibleFrom(xmlNodePtr node)
{
    // The given node is tested first, so a visible one comes back unchanged, and null stays null.
    while (node && !IsVisible(node))
        node = node->next;
    return node;
}

// The next node of the subtree of `root` in document order.
xmlNodePtr NextInOrder(xmlNodePtr node, xmlNodePtr root)
{
    // Children come before siblings, and siblings before those of an ancestor. In
    // <a><b><c/></b><d/></a> with root a, the step from c finds no child or sibling, climbs to b
    // and returns d; from d it climbs to a and ends.
    if (xmlNodePtr child = FirstChild(node))
        return child;
    // Comparing with root before looking for a sibling keeps the walk inside the subtree;
    // otherwise it would go on to what follows root.
    while (node && node != root) {
        if (xmlNodePtr sibling = NextSibling(node))
            return sibling;
        node = node->parent;
    }
    return nullptr;
}

std::string QualifiedName(const xmlNode* node)
{
    std::string name;
    // libxml2 keeps the local name and the prefix apart, so they are joined again here: prefix m
    // and name Clip give m:Clip. A default namespace has a null prefix and adds nothing.
    if (node->ns && node->ns->prefix) {
        name = Utf8(node->ns->prefix);
        name += ':';
    }
    name += Utf8(node->name);
    return name;
}

bool BstrToUtf8(BSTR text, std::string& out) { return Utf16ToUtf8(BstrView(text), out); }

// Only the text: entity references in a value stay unexpanded.
std::string AttributeValue(xmlAttrPtr attr)
{
    std::string joined;
    // The value hangs below the attribute as a list of nodes and can come in pieces: a&x;b is
    // text, reference, text, and gives ab.
    for (xmlNodePtr part = attr->children; part; part = part->next) {
        if (part->type == XML_TEXT_NODE)
            joined += Utf8(part->content);
    }
    return joined;
}

// What a path may hand out. Namespace nodes of a result are libxml2's
// copies, freed with it, so they are left out along with declarations.
bool IsSelectable(const xmlNode* node)
{
    // Attributes need their own test because IsVisible rejects them.
    return node->type == XML_ATTRIBUTE_NODE || (node->type != XML_DTD_NODE && IsVisible(node));
}

void IgnoreXPathError(void*, xmlErrorPtr) { }

// Detach passes the reference to the caller, who releases it. No nodes still means S_OK and a list
// of length 0, not null.
HRESULT MakeList(CXmlDocument* owner, const TXmlTree& tree, std::vector<xmlNodePtr> nodes, IXMLDOMNodeList** out)
{
    *out = MakeComObject<CXmlNodeList>(owner, tree, std::move(nodes)).Detach();
    return S_OK;
}

} // namespace

xmlNodePtr FirstChild(xmlNodePtr node)
{
    // The pieces of an attribute's value are its children in libxml2; this test keeps them from
    // showing up as nodes.
    if (!node || (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE))
        return nullptr;
    return FirstVisibleFrom(node->children);
}

// Attributes stand beside the tree: no siblings, no parent.
xmlNodePtr NextSibling(xmlNodePtr node)
{
    // For an attribute, next is the following attribute of the same element, which must not pass
    // for a sibling.
    if (!node || node->type == XML_DOCUMENT_NODE || node->type == XML_ATTRIBUTE_NODE)
        return nullptr;
    return FirstVisibleFrom(node->next);
}

xmlNodePtr Parent(xmlNodePtr node)
{
    if (!node || node->type == XML_DOCUMENT_NODE || node->type == XML_ATTRIBUTE_NODE)
        return nullptr;
    // For the root element this is the document node, which Related turns into the document object
    // when the tree is still the current one.
    return node->parent;
}

// `out` must not be null. The two early returns leave *out as it was, so callers set it to null
// beforehand.
HRESULT Utf8ToBstr(std::string_view text, BSTR* out)
{
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide))
        return E_FAIL;
    // SysAllocStringLen counts in UINT. Without this test the cast below would cut a larger size
    // down, 2^32 + 5 units becoming 5.
    if (wide.size() > std::numeric_limits<UINT>::max())
        return E_OUTOFMEMORY;
    *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The node itself must not be null; just the output pointer is checked. A kind without a DOM
// counterpart is reported as NODE_INVALID, still with S_OK.
HRESULT GetNodeType(xmlNodePtr node, DOMNodeType* type)
{
    if (!type)
        return E_POINTER;
    switch (node->type) {
    case XML_ELEMENT_NODE: *type = NODE_ELEMENT; break;
    case XML_ATTRIBUTE_NODE: *type = NODE_ATTRIBUTE; break;
    case XML_TEXT_NODE: *type = NODE_TEXT; break;
    case XML_CDATA_SECTION_NODE: *type = NODE_CDATA_SECTION; break;
    case XML_ENTITY_REF_NODE: *type = NODE_ENTITY_REFERENCE; break;
    case XML_PI_NODE: *type = NODE_PROCESSING_INSTRUCTION; break;
    case XML_COMMENT_NODE: *type = NODE_COMMENT; break;
    case XML_DOCUMENT_NODE: *type = NODE_DOCUMENT; break;
    case XML_DTD_NODE: *type = NODE_DOCUMENT_TYPE; break;
    default: *type = NODE_INVALID; break;
    }
    return S_OK;
}

HRESULT GetNodeName(xmlNodePtr node, BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    switch (node->type) {
    case XML_ELEMENT_NODE:
    // The temporary string lives until the call returns, long enough for the view made from it.
    case XML_ATTRIBUTE_NODE: return Utf8ToBstr(QualifiedName(node), name);
    case XML_TEXT_NODE: return Utf8ToBstr("#text", name);
    case XML_CDATA_SECTION_NODE: return Utf8ToBstr("#cdata-section", name);
    case XML_COMMENT_NODE: return Utf8ToBstr("#comment", name);
    case XML_DOCUMENT_NODE: return Utf8ToBstr("#document", name);
    // Processing instructions give their target here, and entity references and DTDs their own
    // name.
    default: return Utf8ToBstr(Utf8(node->name), name);
    }
}

HRESULT GetText(xmlNodePtr node, BSTR* text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return Utf8ToBstr(Utf8(node->content), text);
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE: {
        std::string joined;
        // Text is joined in document order across nested elements, while comments and processing
        // instructions are passed over: <a>x<!--y--><b>z</b></a> gives xz. Asked directly, the
        // comment does give y.
        for (xmlNodePtr n = FirstChild(node); n; n = NextInOrder(n, node)) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
                joined += Utf8(n->content);
        }
        return Utf8ToBstr(joined, text);
    }
    case XML_ATTRIBUTE_NODE:
        return Utf8ToBstr(AttributeValue(reinterpret_cast<xmlAttrPtr>(node)), text);
    default:
        // Entity references add nothing: their content is never substituted.
        return Utf8ToBstr({}, text);
    }
}

HRESULT GetBaseName(xmlNodePtr node, BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
        // The stored name has no prefix, so m:Clip gives Clip. Kinds without a base name get an
        // empty string and S_OK.
        return Utf8ToBstr(Utf8(node->name), name);
    default:
        return Utf8ToBstr({}, name);
    }
}

HRESULT GetNamespaceUri(xmlNodePtr node, BSTR* uri)
{
    if (!uri)
        return E_POINTER;
    *uri = nullptr;
    // The kind is tested before ns is read, because the libxml2 structs for documents and DTDs
    // hold other fields in that place.
    const bool named = node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
    return Utf8ToBstr(named && node->ns != nullptr && node->ns->href != nullptr ? Utf8(node->ns->href) : std::string_view(), uri);
}

HRESULT Related(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, IXMLDOMNode** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!node)
        return S_FALSE;
    // The smart pointer takes a reference that Detach then gives to the caller. Wrappers are made
    // anew on each request, so two pointers to the same node may differ and cannot be compared for
    // identity.
    CComPtr<IXMLDOMNode> wrapper;
    // Once the owner has loaded something else, an old tree's document node is no longer the
    // owner. It then gets a plain wrapper, so that walking on from it stays in the old tree.
    if (node->type == XML_DOCUMENT_NODE && owner->CurrentTree() == tree)
        wrapper = static_cast<IXMLDOMNode*>(owner);
    else if (node->type == XML_ELEMENT_NODE)
        wrapper = MakeComObject<CXmlElement>(owner, tree, node);
    else
        wrapper = MakeComObject<CXmlNode>(owner, tree, node);
    *out = wrapper.Detach();
    return S_OK;
}

HRESULT ChildNodes(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, IXMLDOMNodeList** out)
{
    if (!out)
        return E_POINTER;
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = FirstChild(node); child; child = NextSibling(child))
        children.push_back(child);
    return MakeList(owner, tree, std::move(children), out);
}

HRESULT ElementsByTagName(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, BSTR name, IXMLDOMNodeList** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::string wanted;
    if (!BstrToUtf8(name, wanted))
        return E_INVALIDARG;
    // The name is compared as written in the document, prefix included: Clip does not find m:Clip.
    // A single * takes every element.
    const bool all = wanted == "*";
    std::vector<xmlNodePtr> found;
    for (xmlNodePtr n = FirstChild(node); n; n = NextInOrder(n, node)) {
        if (n->type == XML_ELEMENT_NODE && (all || QualifiedName(n) == wanted))
            found.push_back(n);
    }
    return MakeList(owner, tree, std::move(found), out);
}

// The node must be an element, since properties belongs to that kind. Namespace declarations are
// not in this list; libxml2 keeps them in nsDef, where GetAttribute looks for them.
xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& qualifiedName)
{
    for (xmlAttrPtr attr = element->properties; attr; attr = attr->next) {
        if (QualifiedName(reinterpret_cast<xmlNodePtr>(attr)) == qualifiedName)
            return attr;
    }
    return nullptr;
}

HRESULT GetAttribute(xmlNodePtr element, BSTR name, VARIANT* value)
{
    if (!value)
        return E_POINTER;
    // Set first, so that the caller holds an empty variant on each later return that finds or
    // converts nothing.
    VariantInit(value);
    std::string wanted;
    if (!BstrToUtf8(name, wanted))
        return E_INVALIDARG;

    // Used as a flag, apart from the text: an attribute written a="" is found and gives an empty
    // string with S_OK, while a missing one gives S_FALSE.
    const xmlChar* found = nullptr;
    std::string joined;
    if (wanted == "xmlns" || wanted.starts_with("xmlns:")) {
        // Six characters are "xmlns:", so xmlns:m leaves the prefix m, and plain xmlns leaves an
        // empty one.
        const std::string_view prefix = wanted == "xmlns" ? std::string_view() : std::string_view(wanted).substr(6);
        for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
            // Utf8 makes a null prefix look empty, so presence is compared as well: asking for
            // xmlns matches the declaration whose prefix is null.
            if (Utf8(ns->prefix) == prefix && (ns->prefix != nullptr) == !prefix.empty()) {
                found = ns->href ? ns->href : BAD_CAST "";
                break;
            }
        }
        if (found)
            joined = Utf8(found);
    } else {
        if (xmlAttrPtr attr = FindAttribute(element, wanted)) {
            found = attr->name;
            joined = AttributeValue(attr);
        }
    }
    if (!found)
        return S_FALSE;
    BSTR text = nullptr;
    const HRESULT hr = Utf8ToBstr(joined, &text);
    if (FAILED(hr))
        return hr;
    // The variant is filled in after the string exists, and from here it owns the string; the
    // caller frees it by clearing the variant.
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
}

HRESULT LengthOf(const std::vector<xmlNodePtr>& nodes, long* length)
{
    if (!length)
        return E_POINTER;
    *length = static_cast<long>(nodes.size());
    return S_OK;
}

HRESULT ItemOf(CXmlDocument* owner, const TXmlTree& tree, const std::vector<xmlNodePtr>& nodes, long index,
    IXMLDOMNode** item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    // An index out of range is an answer, not an error: with three nodes, 0 to 2 give an item, -1
    // and 3 give S_FALSE and null.
    if (index < 0 || static_cast<size_t>(index) >= nodes.size())
        return S_FALSE;
    return Related(owner, tree, nodes[static_cast<size_t>(index)], item);
}

HRESULT Attributes(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, IXMLDOMNamedNodeMap** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The map reads the attribute list in its constructor, which is valid for elements alone, so
    // other kinds must stop here.
    if (node->type != XML_ELEMENT_NODE)
        return S_FALSE;
    *out = MakeComObject<CXmlNamedNodeMap>(owner, tree, node).Detach();
    return S_OK;
}

HRESULT SelectNodes(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, BSTR path, IXMLDOMNodeList** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::string expression;
    // libxml2 reads the expression up to the first zero character, so a path with one inside would
    // be cut short and run as a different path.
    if (!BstrToUtf8(path, expression) || expression.find('\0') != std::string::npos)
        return E_INVALIDARG;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(tree.get()),
        xmlXPathFreeContext);
    if (!context)
        return E_OUTOFMEMORY;
    // A relative path starts at this node; one that begins with / or // starts at the top of the
    // tree even when asked of an inner element.
    context->node = node;
    // A path that does not parse is our E_FAIL, not output.
    context->error = IgnoreXPathError;
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(BAD_CAST expression.c_str(), context.get()), xmlXPathFreeObject);
    // A path must yield nodes. One that yields a number, such as count(//a), fails just like one
    // that does not parse.
    if (!result || result->type != XPATH_NODESET)
        return E_FAIL;
    std::vector<xmlNodePtr> found;
    // The set may be null when nothing matched; the caller then gets an empty list. The pointers
    // copied out belong to the tree, so they outlast the result object.
    if (const xmlNodeSet* set = result->nodesetval) {
        for (int i = 0; i < set->nodeNr; ++i) {
            if (IsSelectable(set->nodeTab[i]))
                found.push_back(set->nodeTab[i]);
        }
    }
    return MakeList(owner, tree, std::move(found), out);
}

} // namespace XmlDom

CXmlNamedNodeMap::CXmlNamedNodeMap(CXmlDocument* owner, TXmlTree tree, xmlNodePtr element)
    : m_owner(owner)
    , m_tree(std::move(tree))
    , m_element(element)
{
    // Index and length answer from this copy, in document order, while getNamedItem searches the
    // element itself. The cast works because xmlAttr begins with the same fields as xmlNode, up to
    // its namespace.
    for (xmlAttrPtr attr = element->properties; attr; attr = attr->next)
        m_attributes.push_back(reinterpret_cast<xmlNodePtr>(attr));
}

HRESULT CXmlNamedNodeMap::getNamedItem(BSTR name, IXMLDOMNode** item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    std::string wanted;
    if (!Utf16ToUtf8(BstrView(name), wanted))
        return E_INVALIDARG;
    xmlAttrPtr found = XmlDom::FindAttribute(m_element, wanted);
    // An attribute that was not found is null here, and Related makes S_FALSE of it.
    return XmlDom::Related(m_owner, m_tree, reinterpret_cast<xmlNodePtr>(found), item);
}

HRESULT CXmlNamedNodeMap::get_length(long* length) { return XmlDom::LengthOf(m_attributes, length); }

HRESULT CXmlNamedNodeMap::get_item(long index, IXMLDOMNode** item)
{
    return XmlDom::ItemOf(m_owner, m_tree, m_attributes, index, item);
}

// The nodes must belong to the tree passed with them, as holding that tree is what keeps them
// alive.
CXmlNodeList::CXmlNodeList(CXmlDocument* owner, TXmlTree tree, std::vector<xmlNodePtr> nodes)
    : m_owner(owner)
    , m_tree(std::move(tree))
    , m_nodes(std::move(nodes))
{
}

HRESULT CXmlNodeList::get_length(long* length) { return XmlDom::LengthOf(m_nodes, length); }

HRESULT CXmlNodeList::get_item(long index, IXMLDOMNode** item) { return XmlDom::ItemOf(m_owner, m_tree, m_nodes, index, item); }

HRESULT CXmlNodeList::nextNode(IXMLDOMNode** next)
{
    if (!next)
        return E_POINTER;
    *next = nullptr;
    if (m_next >= m_nodes.size())
        return S_FALSE;
    // The position moves on with each item handed out. After two nodes the third call gives
    // S_FALSE and null, and so do later calls until reset.
    return XmlDom::Related(m_owner, m_tree, m_nodes[m_next++], next);
}

HRESULT CXmlNodeList::reset()
{
    m_next = 0;
    return S_OK;
}
