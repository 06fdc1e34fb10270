#pragma once
// An XML DOM in the shape of MSXML's, over libxml2: load a document from a
// file or a text, walk its nodes, search its elements by qualified name and
// read their text and attributes.
//
// A document that starts with an XML declaration shows it as its first
// child: a processing instruction named "xml" whose text is what stands
// between "<?xml" and "?>". Nodes can be selected with XPath paths relative
// to them (selectNodes), and elements hand out their attributes as nodes.
//
// Call RegisterXmlDomClasses() once (more calls do no harm) before
// creating a document with CoCreateInstance(CLSID_DOMDocument, ...).
//
// Parsing never touches the network, reads no DTD or external entity, and
// substitutes no entities: an entity reference stays a node of its own and
// adds nothing to `text`. Unless preserveWhiteSpace is set before the load
// (or xml:space="preserve" says so), text nodes holding only white space
// are dropped, as MSXML does.
//
// Lists are taken when asked for; a node keeps the document it came from
// alive, and keeps the tree it was read from even when the document loads
// another. Objects are not meant to be shared between threads.

#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

inline constexpr CLSID CLSID_DOMDocument { 0xF6D90F11, 0x9C73, 0x11D3, { 0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4 } };

inline constexpr IID IID_IXMLDOMNode { 0x2933BF80, 0x7B36, 0x11D2, { 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60 } };
inline constexpr IID IID_IXMLDOMDocument { 0x2933BF81, 0x7B36, 0x11D2, { 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60 } };
inline constexpr IID IID_IXMLDOMNodeList { 0x2933BF82, 0x7B36, 0x11D2, { 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60 } };
inline constexpr IID IID_IXMLDOMNamedNodeMap { 0x2933BF83, 0x7B36, 0x11D2, { 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60 } };
inline constexpr IID IID_IXMLDOMElement { 0x2933BF86, 0x7B36, 0x11D2, { 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60 } };
inline constexpr IID IID_IXMLDOMDocument2 { 0x2933BF95, 0x7B36, 0x11D2, { 0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60 } };
// Of our own: the objects that hand a document's text to load.
inline constexpr IID IID_IXmlTextSource { 0x5E0B7C41, 0x8A2F, 0x4D13, { 0x9C, 0x6E, 0x21, 0xB4, 0x07, 0xD9, 0x3A, 0x58 } };

enum DOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMElement;

// Getters of a related node give S_FALSE and null when there is none.
struct IXMLDOMNode : IDispatch {
    using InterfaceBase = IDispatch;
    static constexpr const IID& InterfaceId = IID_IXMLDOMNode;

    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    // The qualified name of an element ("prefix:name"), the target of a
    // processing instruction, "#text", "#cdata-section", "#comment",
    // "#document".
    virtual HRESULT get_nodeName(BSTR* name) = 0;
    // The text of every text and CDATA node below, in document order; the
    // content itself for a text, CDATA, comment or processing instruction.
    virtual HRESULT get_text(BSTR* text) = 0;
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
    virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
    // The local name: an element's or attribute's name without its
    // prefix, a processing instruction's target ("xml" for the
    // declaration); empty for other nodes.
    virtual HRESULT get_baseName(BSTR* name) = 0;
    // An element's attributes (namespace declarations are not among them);
    // S_FALSE and null for every other node.
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
    // The nodes an XPath 1.0 path finds from this one ("XML/Data/Movie"),
    // in document order. E_FAIL for a path that does not parse or gives no
    // node set; prefixes in a path are not known.
    virtual HRESULT selectNodes(BSTR path, IXMLDOMNodeList** found) = 0;
    // The namespace an element or attribute is in; empty for one in no
    // namespace and for other nodes.
    virtual HRESULT get_namespaceURI(BSTR* uri) = 0;
};

struct IXMLDOMNodeList : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IXMLDOMNodeList;

    virtual HRESULT get_length(long* length) = 0;
    // S_FALSE and null outside 0..length-1.
    virtual HRESULT get_item(long index, IXMLDOMNode** item) = 0;
    // The node after the last one given (the first after reset); S_FALSE
    // and null past the end.
    virtual HRESULT nextNode(IXMLDOMNode** next) = 0;
    virtual HRESULT reset() = 0;
};

// Attribute nodes: the qualified name, the value as `text`, no parent, no
// siblings and no children.
struct IXMLDOMNamedNodeMap : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IXMLDOMNamedNodeMap;

    // The attribute of that qualified name; S_FALSE and null when there is
    // none.
    virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
    virtual HRESULT get_length(long* length) = 0;
    // S_FALSE and null outside 0..length-1.
    virtual HRESULT get_item(long index, IXMLDOMNode** item) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {
    using InterfaceBase = IXMLDOMNode;
    static constexpr const IID& InterfaceId = IID_IXMLDOMElement;

    virtual HRESULT get_tagName(BSTR* name) = 0;
    // The elements below this one whose qualified name is `name` ("*": all
    // of them), in document order: an element comes before those inside it.
    virtual HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** found) = 0;
    // VT_BSTR with the value of the attribute of that qualified name (or of
    // the namespace declaration "xmlns"/"xmlns:p"); S_FALSE and VT_EMPTY
    // when there is none.
    virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
    using InterfaceBase = IXMLDOMNode;
    static constexpr const IID& InterfaceId = IID_IXMLDOMDocument;

    // Kept for callers that set it; loading always completes before load
    // returns.
    virtual HRESULT get_async(VARIANT_BOOL* async) = 0;
    virtual HRESULT put_async(VARIANT_BOOL async) = 0;
    // Read by the next load; VARIANT_FALSE at first.
    virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL* preserve) = 0;
    virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) = 0;
    // `source` is a VT_BSTR path (either separator), or a VT_DISPATCH
    // object: another document of this DOM (its tree is copied) or an
    // IXmlTextSource (its text is loaded as loadXML loads it). S_OK and
    // VARIANT_TRUE when loaded; S_FALSE and VARIANT_FALSE, leaving the
    // document empty, when the file cannot be read or the text is not
    // well-formed. E_NOINTERFACE for an object that is neither, the
    // source's own failure when it cannot give its text, E_INVALIDARG for
    // a null object and other kinds of source; the document is then empty.
    virtual HRESULT load(VARIANT source, VARIANT_BOOL* success) = 0;
    // The same from a text; an encoding the text declares is ignored. A
    // null text is no document (S_FALSE).
    virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) = 0;
    virtual HRESULT get_documentElement(IXMLDOMElement** root) = 0;
    // As IXMLDOMElement's, over the whole document.
    virtual HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** found) = 0;
};

struct IXMLDOMDocument2 : IXMLDOMDocument {
    using InterfaceBase = IXMLDOMDocument;
    static constexpr const IID& InterfaceId = IID_IXMLDOMDocument2;
};

// What an object of another library offers so that a document can load
// from it (the storage server's listings).
struct IXmlTextSource : IDispatch {
    using InterfaceBase = IDispatch;
    static constexpr const IID& InterfaceId = IID_IXmlTextSource;

    // The whole document as text; the caller frees it.
    virtual HRESULT get_xml(BSTR* text) = 0;
};

// Registers CLSID_DOMDocument with RegisterComClass.
void RegisterXmlDomClasses();
