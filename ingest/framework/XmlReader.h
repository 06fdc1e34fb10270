#pragma once
// The small reading layer every media description of the ingest tools goes
// through: load a file into a DOM document, then pick elements, attributes,
// texts and numbers by name (qualified names matched exactly, "clp:No."
// included). Statuses: S_OK found, S_FALSE missing and not required, E_FAIL
// missing and required. A null parent or element, and a DOM call that fails,
// raise _com_error with the HRESULT; the reader that started the load
// catches it and returns it.

#include "platform/base/CString.h"
#include "platform/com/ComError.h"
#include "platform/com/ComPtr.h"
#include "platform/xml/XmlDom.h"

// The document element of the file at `path`, white space not preserved,
// loaded synchronously; E_FAIL when the file is missing, unreadable or not
// well-formed.
HRESULT XmlLoadDocument(const CString& path, CComPtr<IXMLDOMElement>& root);
// The tag name of an element.
CString XmlGetTagName(IXMLDOMElement* element);

// The `index`-th element named `name` among all descendants of `parent`, in
// document order; null when there are fewer (or the index is negative).
CComPtr<IXMLDOMElement> XmlGetElement(IXMLDOMElement* parent, const char16_t* name, long index);

HRESULT XmlGetNodeText(IXMLDOMNode* node, CString& text, bool required);
// The text as an unsigned 32-bit number in `base`, read as the C library
// reads one: blanks skipped, a sign, digits up to the first other character.
HRESULT XmlGetNodeNumber(IXMLDOMNode* node, DWORD& number, bool required, int base);
// Of the first descendant named `name`.
HRESULT XmlGetChildText(IXMLDOMElement* parent, const char16_t* name, CString& text, bool required);
HRESULT XmlGetChildNumber(IXMLDOMElement* parent, const char16_t* name, DWORD& number, bool required, int base);
HRESULT XmlGetAttributeText(IXMLDOMElement* element, const char16_t* name, CString& text, bool required);
HRESULT XmlGetAttributeNumber(IXMLDOMElement* element, const char16_t* name, DWORD& number, bool required, int base);

// Stops a reader at its first value that is not S_OK, with that status.
#define XML_READ(call)                                       \
    do {                                                     \
        if (const HRESULT xmlRead_ = (call); xmlRead_ != S_OK) \
            return xmlRead_;                                 \
    } while (false)
