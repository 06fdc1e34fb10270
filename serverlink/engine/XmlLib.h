#pragma once
// The engine's reading of XML documents: the movie text of GXF clips and
// the storage server's listings. CXmlLib loads a document (from a text or
// from an object that offers one), selects nodes by path and reads
// attribute texts; CXmlLibEnum walks sibling nodes from a first child.
//
// Everything missing reads as empty: a null node, an empty shared pointer,
// an empty text. An empty attribute and a missing one look the same. A
// wrapper lives on one thread, the one that initialised COM through it.

#include "platform/base/CString.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/xml/XmlDom.h"

#include <boost/shared_ptr.hpp>

class CXmlLibEnum;

class CXmlLib {
public:
    CXmlLib() = default;
    ~CXmlLib();
    CXmlLib(const CXmlLib&) = delete;
    CXmlLib& operator=(const CXmlLib&) = delete;

    // What the document's load gives for the object: S_OK loaded, S_FALSE
    // not loadable, or a failure; E_FAIL when no document can be made.
    HRESULT LoadFromObject(IDispatch* source);
    // S_OK when the text (null allowed) loads, else E_FAIL. Throws a
    // CMemoryException when the text cannot be copied for the document.
    HRESULT LoadXml(LPCWSTR text);
    // The first node the path finds from the document, or null.
    CComPtr<IXMLDOMNode> SelectFirstNode(LPCWSTR path);
    CString GetNodeAttribute(IXMLDOMNode* node, LPCWSTR name);
    // The attribute of the first node at the path.
    CString GetAttribute(LPCWSTR path, LPCWSTR name);
    // A cursor on the document's first child; empty when there is none.
    boost::shared_ptr<CXmlLibEnum> GetFirstChild();
    // The result of the last DOM call of the last SelectFirstNode.
    HRESULT GetLastSelectionResult() const { return m_lastSelection; }

private:
    // Creates the document on first use; false when there is none.
    bool EnsureDocument();

    CComPtr<IXMLDOMDocument> m_document;
    BOOL m_comInitialised { FALSE };
    CString m_text;
    HRESULT m_lastSelection { S_OK };
};

// A cursor over the siblings of the node it was made on.
class CXmlLibEnum {
public:
    explicit CXmlLibEnum(IXMLDOMNode* node);
    CXmlLibEnum(const CXmlLibEnum&) = delete;
    CXmlLibEnum& operator=(const CXmlLibEnum&) = delete;

    // The current node's base name ("xml" for the declaration).
    CString GetName();
    CString GetAttribute(LPCWSTR name);
    // S_OK (0) when the cursor moved on; otherwise (S_FALSE after the last
    // sibling) it holds no node, and reads give empty texts.
    HRESULT MoveNext();
    // A cursor on the current node's first child; empty when it has none.
    boost::shared_ptr<CXmlLibEnum> GetFirstChild();

private:
    CComPtr<IXMLDOMNode> m_start;
    CComPtr<IXMLDOMNode> m_current;
};

// Releases the interface in the slot when there is one; the slot keeps
// its value, as the destructor of a holder that goes with it.
template <class T>
void ReleaseComPtr(T** slot)
{
    if (slot && *slot)
        (*slot)->Release();
}
