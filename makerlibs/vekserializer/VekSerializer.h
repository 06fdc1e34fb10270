#pragma once
// The maker's XML document library "VekSerializer.dll": a COM class that is
// never registered with COM and is reached through the library's
// DllGetClassObject. A document is read from a file through platform/xml's
// DOM (no network, no DTD, no entity substituted), held as a tree of
// elements of its own, and can grow elements in memory.
//
// The interfaces keep only the operations the programs call; each names
// the slot it has in the maker's interface (counting the three of
// IUnknown), as the callers count them.

#include "platform/com/ClassFactory.h"
#include "platform/com/Unknown.h"

inline constexpr CLSID CLSID_VekXmlDocument { 0xC9B1B67F, 0x8EB2, 0x4501, { 0xBD, 0x6D, 0xE0, 0xF2, 0x25, 0xDE, 0x30, 0xB6 } };
inline constexpr IID IID_IVekXmlDocument { 0x9E967659, 0xA074, 0x4D01, { 0xAF, 0xB7, 0xD9, 0x21, 0xDE, 0x64, 0x5A, 0x04 } };
inline constexpr IID IID_IVekXmlNode { 0x9E967659, 0xA074, 0x4D01, { 0xAF, 0xB7, 0xD9, 0x21, 0xDE, 0x64, 0x5A, 0x05 } };
inline constexpr IID IID_IVekXmlNodeList { 0x9E967659, 0xA074, 0x4D01, { 0xAF, 0xB7, 0xD9, 0x21, 0xDE, 0x64, 0x5A, 0x06 } };
inline constexpr IID IID_IVekString { 0x9E967659, 0xA074, 0x4D01, { 0xAF, 0xB7, 0xD9, 0x21, 0xDE, 0x64, 0x5A, 0x07 } };

constexpr const char16_t* kVekSerializerModuleName = u"VekSerializer.dll";

// A text handed out by the library.
struct IVekString : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekString;

    // slot 4: the text, terminated; valid while the object lives.
    virtual LPCWSTR GetString() = 0;
};

struct IVekXmlNode;

struct IVekXmlNodeList : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekXmlNodeList;

    // slot 3: the number of nodes (a count, not an HRESULT).
    virtual LONG GetCount() = 0;
    // slot 4: S_FALSE and null outside 0..count-1.
    virtual HRESULT GetItem(LONG index, IVekXmlNode** node) = 0;
};

// An element.
struct IVekXmlNode : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekXmlNode;

    // slot 9: the first child element whose local name is `name`; S_FALSE
    // and null when there is none.
    virtual HRESULT GetValueChild(LPCWSTR name, IVekXmlNode** child) = 0;
    // slot 11: the child elements whose qualified name ("prefix:local", or
    // the local name alone for an element without prefix) is `name`, in
    // document order; an empty list when none is.
    virtual HRESULT SelectNodes(LPCWSTR name, IVekXmlNodeList** list) = 0;
    // slot 14: a new last child element (in memory only). A null namespace
    // or prefix counts as empty; E_INVALIDARG without a local name.
    virtual HRESULT CreateChildElement(LPCWSTR namespaceUri, LPCWSTR prefix, LPCWSTR localName, IVekXmlNode** child) = 0;
    // slots 43 and 44: bracket reads of the text. Brackets nest.
    virtual HRESULT BeginTextRead() = 0;
    virtual HRESULT EndTextRead() = 0;
    // slot 46: the element's own character data. E_UNEXPECTED outside a
    // bracket; E_FAIL for an element that holds elements (not a value).
    virtual HRESULT GetText(IVekString** text) = 0;
    // slot 56: the text as a decimal 32-bit integer (blanks around it
    // allowed); E_FAIL, leaving *value as it was, when it is not one.
    virtual HRESULT GetInteger(LONG* value) = 0;

    // The writing side, which the maker's interface has after the reads.
    // The element's text becomes `text` (null: empty); E_FAIL for an
    // element that holds elements.
    virtual HRESULT SetText(LPCWSTR text) = 0;
    // The text becomes the decimal form of `value`; E_FAIL as SetText.
    virtual HRESULT SetInteger(LONG value) = 0;
};

struct IVekXmlDocument : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekXmlDocument;

    // slot 3: an empty document (no root, encoding "UTF-8").
    virtual HRESULT InitNew() = 0;
    // slot 5: the encoding the document is to be written in.
    virtual HRESULT SetEncoding(LPCWSTR encoding) = 0;
    // slot 10: reads the file (either separator, long-path prefix allowed)
    // in place of the document's tree. E_FAIL for a file that cannot be
    // read or is not well-formed, leaving the document as it was.
    virtual HRESULT Load(LPCWSTR path) = 0;
    // slot 11: the step the callers take after a successful Load; the load
    // has done all the work here, so it only answers S_OK.
    virtual HRESULT AfterLoad() = 0;
    // slot 17: the root element; S_FALSE and null when there is none.
    virtual HRESULT GetRootElement(IVekXmlNode** root) = 0;
    // slot 19: makes the root element; E_UNEXPECTED when there is one.
    virtual HRESULT CreateRootElement(LPCWSTR namespaceUri, LPCWSTR prefix, LPCWSTR localName, IVekXmlNode** root) = 0;

    // Writes the document to the file (either separator) in its encoding,
    // with the XML declaration; the file is replaced only when written
    // whole. E_UNEXPECTED without a root; E_FAIL when it cannot be written.
    virtual HRESULT Save(LPCWSTR path) = 0;
    // The step the callers take after a successful Save; the save has done
    // all the work here, so it only answers S_OK.
    virtual HRESULT AfterSave() = 0;
};

// Registers "VekSerializer.dll" in the program's folder with its exports
// DllGetClassObject and DllCanUnloadNow.
HMODULE RegisterVekSerializerModule();
// How many of the library's objects (class objects included) are alive.
LONG GetVekSerializerObjectCount();
