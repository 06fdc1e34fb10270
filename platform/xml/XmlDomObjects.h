#pragma once
// The objects behind the DOM interfaces. Private to platform/xml.
//
// A parsed tree is shared (std::shared_ptr over xmlFreeDoc) by the document
// and by every node and list read from it, so a node stays valid when the
// document is released or loads another file. Nodes also hold the COM
// document, so that walking up from a node reaches a live document.

#include "platform/com/UnknownImpl.h"
#include "platform/xml/XmlDom.h"

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

using TXmlTree = std::shared_ptr<xmlDoc>;

class CXmlDocument;

namespace XmlDom {

// The neighbours a caller can see. DTDs and entity references show no
// children: what hangs below them is declaration content, not document.
xmlNodePtr FirstChild(xmlNodePtr node);
xmlNodePtr NextSibling(xmlNodePtr node);
xmlNodePtr Parent(xmlNodePtr node);

HRESULT GetNodeType(xmlNodePtr node, DOMNodeType* type);
HRESULT GetNodeName(xmlNodePtr node, BSTR* name);
HRESULT GetText(xmlNodePtr node, BSTR* text);
HRESULT GetBaseName(xmlNodePtr node, BSTR* name);
HRESULT GetNamespaceUri(xmlNodePtr node, BSTR* uri);

// The COM object for `node` (the document itself for its current tree's
// root), or S_FALSE and null without a node.
HRESULT Related(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, IXMLDOMNode** out);
// The length and the items of a list or attribute map.
HRESULT LengthOf(const std::vector<xmlNodePtr>& nodes, long* length);
HRESULT ItemOf(CXmlDocument* owner, const TXmlTree& tree, const std::vector<xmlNodePtr>& nodes, long index,
    IXMLDOMNode** item);
HRESULT ChildNodes(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, IXMLDOMNodeList** out);
// Elements below `node`, not `node` itself.
HRESULT ElementsByTagName(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, BSTR name, IXMLDOMNodeList** out);
HRESULT GetAttribute(xmlNodePtr element, BSTR name, VARIANT* value);
xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& qualifiedName);
// The attributes of an element; S_FALSE and null for other nodes.
HRESULT Attributes(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, IXMLDOMNamedNodeMap** out);
HRESULT SelectNodes(CXmlDocument* owner, const TXmlTree& tree, xmlNodePtr node, BSTR path, IXMLDOMNodeList** out);

HRESULT Utf8ToBstr(std::string_view text, BSTR* out);

} // namespace XmlDom

// The IXMLDOMNode part shared by documents, elements and other nodes.
template <class I>
class TXmlNodeImpl : public CUnknownImpl<I> {
public:
    HRESULT get_nodeType(DOMNodeType* type) override { return XmlDom::GetNodeType(Node(), type); }
    HRESULT get_nodeName(BSTR* name) override { return XmlDom::GetNodeName(Node(), name); }
    HRESULT get_text(BSTR* text) override { return XmlDom::GetText(Node(), text); }
    HRESULT get_firstChild(IXMLDOMNode** child) override
    {
        return XmlDom::Related(Owner(), Tree(), XmlDom::FirstChild(Node()), child);
    }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override
    {
        return XmlDom::Related(Owner(), Tree(), XmlDom::NextSibling(Node()), sibling);
    }
    HRESULT get_parentNode(IXMLDOMNode** parent) override
    {
        return XmlDom::Related(Owner(), Tree(), XmlDom::Parent(Node()), parent);
    }
    HRESULT get_childNodes(IXMLDOMNodeList** children) override
    {
        return XmlDom::ChildNodes(Owner(), Tree(), Node(), children);
    }
    HRESULT get_baseName(BSTR* name) override { return XmlDom::GetBaseName(Node(), name); }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override
    {
        return XmlDom::Attributes(Owner(), Tree(), Node(), attributes);
    }
    HRESULT selectNodes(BSTR path, IXMLDOMNodeList** found) override
    {
        return XmlDom::SelectNodes(Owner(), Tree(), Node(), path, found);
    }
    HRESULT get_namespaceURI(BSTR* uri) override { return XmlDom::GetNamespaceUri(Node(), uri); }

protected:
    virtual CXmlDocument* Owner() = 0;
    virtual const TXmlTree& Tree() const = 0;
    virtual xmlNodePtr Node() const = 0;
};

class CXmlDocument : public TXmlNodeImpl<IXMLDOMDocument2> {
public:
    CXmlDocument();

    HRESULT get_async(VARIANT_BOOL* async) override;
    HRESULT put_async(VARIANT_BOOL async) override;
    HRESULT get_preserveWhiteSpace(VARIANT_BOOL* preserve) override;
    HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) override;
    HRESULT load(VARIANT source, VARIANT_BOOL* success) override;
    HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) override;
    HRESULT get_documentElement(IXMLDOMElement** root) override;
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** found) override;

    const TXmlTree& CurrentTree() const { return m_tree; }

    // Asked of a dispatch object to learn whether it is a document of this
    // DOM; the answer is the CXmlDocument itself, with a reference.
    static constexpr IID kSelfId { 0x0C7D2A95, 0x3B64, 0x4E1F, { 0x8D, 0x20, 0x6A, 0xF1, 0x5B, 0x93, 0xC4, 0x07 } };

protected:
    void* FindInterface(REFIID iid) override;
    CXmlDocument* Owner() override { return this; }
    const TXmlTree& Tree() const override { return m_tree; }
    xmlNodePtr Node() const override { return reinterpret_cast<xmlNodePtr>(m_tree.get()); }

private:
    // Parses `bytes` into the document: S_OK, or S_FALSE leaving it empty.
    HRESULT Parse(const std::string& bytes, const char* encoding, VARIANT_BOOL* success);
    HRESULT LoadText(BSTR xml, VARIANT_BOOL* success);
    HRESULT LoadObject(IDispatch* source, VARIANT_BOOL* success);
    void MakeEmpty();

    TXmlTree m_tree;
    VARIANT_BOOL m_async { VARIANT_TRUE };
    VARIANT_BOOL m_preserveWhiteSpace { VARIANT_FALSE };
};

// A node of a tree, other than the document node of the current one.
template <class I>
class TXmlTreeNode : public TXmlNodeImpl<I> {
public:
    TXmlTreeNode(CXmlDocument* owner, TXmlTree tree, xmlNodePtr node)
        : m_owner(owner)
        , m_tree(std::move(tree))
        , m_node(node)
    {
    }

protected:
    CXmlDocument* Owner() override { return m_owner; }
    const TXmlTree& Tree() const override { return m_tree; }
    xmlNodePtr Node() const override { return m_node; }

private:
    CComPtr<CXmlDocument> m_owner;
    TXmlTree m_tree;
    xmlNodePtr m_node { nullptr };
};

using CXmlNode = TXmlTreeNode<IXMLDOMNode>;

class CXmlElement : public TXmlTreeNode<IXMLDOMElement> {
public:
    using TXmlTreeNode::TXmlTreeNode;

    HRESULT get_tagName(BSTR* name) override { return XmlDom::GetNodeName(Node(), name); }
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** found) override
    {
        return XmlDom::ElementsByTagName(Owner(), Tree(), Node(), name, found);
    }
    HRESULT getAttribute(BSTR name, VARIANT* value) override { return XmlDom::GetAttribute(Node(), name, value); }
};

// A list taken when it was asked for.
class CXmlNodeList : public CUnknownImpl<IXMLDOMNodeList> {
public:
    CXmlNodeList(CXmlDocument* owner, TXmlTree tree, std::vector<xmlNodePtr> nodes);

    HRESULT get_length(long* length) override;
    HRESULT get_item(long index, IXMLDOMNode** item) override;
    HRESULT nextNode(IXMLDOMNode** next) override;
    HRESULT reset() override;

private:
    CComPtr<CXmlDocument> m_owner;
    TXmlTree m_tree;
    std::vector<xmlNodePtr> m_nodes;
    size_t m_next { 0 };
};

// The attributes of one element, taken when asked for.
class CXmlNamedNodeMap : public CUnknownImpl<IXMLDOMNamedNodeMap> {
public:
    CXmlNamedNodeMap(CXmlDocument* owner, TXmlTree tree, xmlNodePtr element);

    HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) override;
    HRESULT get_length(long* length) override;
    HRESULT get_item(long index, IXMLDOMNode** item) override;

private:
    CComPtr<CXmlDocument> m_owner;
    TXmlTree m_tree;
    xmlNodePtr m_element { nullptr };
    std::vector<xmlNodePtr> m_attributes;
};
