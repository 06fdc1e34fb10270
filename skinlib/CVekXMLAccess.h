#pragma once
// The settings document of the skin library, a document of the maker's
// library "VekSerializer.dll". The first object of the process loads the
// library and the last one frees it; a process without it still runs: its
// objects have no document and every read gives its default.
//
// Objects are made, used and destroyed on the user-interface thread.

#include "makerlibs/vekserializer/VekSerializer.h"
#include "platform/base/CString.h"
#include "platform/com/ComPtr.h"

// The maker's namespace base, and the namespace of the root kavel:kavel
// that the editor's documents use.
inline constexpr const char16_t* kVekNamespaceBase = u"http://www.orvane.com";
inline constexpr const char16_t* kVekRootNamespace = u"http://www.orvane.com/ns/kavel";

class CVekXMLAccess {
public:
    CVekXMLAccess();
    virtual ~CVekXMLAccess();
    CVekXMLAccess(const CVekXMLAccess&) = delete;
    CVekXMLAccess& operator=(const CVekXMLAccess&) = delete;

    // A new, initialised document in *document (what it held is released
    // first). E_INVALIDARG without `document`; E_FAIL without the library.
    HRESULT CreateDocument(IVekXmlDocument** document);
    // The root kavel:kavel of a document given the UTF-8 encoding; E_FAIL
    // without a document.
    HRESULT CreateRoot(IVekXmlNode** root);
    // The one child skinsetting:`name` of `node`; E_FAIL when there is
    // none or more than one.
    HRESULT SelectChild(IVekXmlNode* node, LPCWSTR name, IVekXmlNode** child);
    // The named value below `node`; the out value holds the default unless
    // the read succeeds.
    HRESULT GetValue(IVekXmlNode* node, LPCWSTR name, LPCWSTR defaultText, CString& text);
    HRESULT GetValue(IVekXmlNode* node, LPCWSTR name, LONG defaultValue, LONG& value);

    // Writing: a new child element `name` (no namespace) of `node` with
    // `text`. E_INVALIDARG without a node, S_FALSE adding nothing for a null
    // or empty text, E_UNEXPECTED when the library gives no child.
    HRESULT AddChildText(IVekXmlNode* node, LPCWSTR name, LPCWSTR text);
    // The text of the child `name`, which is added when there is none.
    // E_FAIL without a node, or when the child cannot take the text.
    HRESULT SetValue(IVekXmlNode* node, LPCWSTR name, LPCWSTR text);

    // The document itself (null without the library), which its user loads
    // from the settings file.
    IVekXmlDocument* Document() const { return m_document; }

    // For tests: the library's handle while objects keep it loaded.
    static HMODULE LibraryHandle();

private:
    CComPtr<IVekXmlDocument> m_document;
};

// The integer forms of SetValue and AddChildText: E_FAIL without a node,
// E_UNEXPECTED when the library gives no child.
HRESULT SetChildInteger(IVekXmlNode* node, LPCWSTR name, LONG value);
HRESULT AddChildInteger(IVekXmlNode* node, LPCWSTR name, LONG value);
