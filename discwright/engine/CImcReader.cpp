/*
 * Reads an XML play list through the COM document classes and keeps one clip's name and range plus
 * the marked stretches that pass a range check. Load works in a fixed order: the clip comes before
 * the skip points because they are tested against its range. The helpers look elements up by name
 * at any depth and give an empty result for an absent or unreadable one. An unusable entry is
 * therefore passed over, while a missing section ends the load with a failure code.
 */
#include "discwright/engine/CImcReader.h"

#include "platform/base/CrtNumbers.h"
#include "platform/com/Com.h"
#include "platform/xml/XmlDom.h"

#include <optional>

namespace {

constexpr HRESULT kImcRefused = E_FAIL;

// COM for this call, undone only when this call did it.
class CComScope {
public:
    CComScope()
        : m_hr(CoInitialize(nullptr))
    {
    }
    ~CComScope()
    {
        // S_FALSE, meaning COM was already up on this thread, counts as success and needs its
        // CoUninitialize too. A failure such as RPC_E_CHANGED_MODE must not be balanced, or
        // another caller's initialisation would be undone.
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;

private:
    HRESULT m_hr;
};

// The first element of that name among all descendants, in document order.
CComPtr<IXMLDOMElement> FirstBelow(IXMLDOMElement* parent, const char16_t* name)
{
    CComPtr<IXMLDOMNodeList> list;
    CComBSTR tag(name);
    if (FAILED(parent->getElementsByTagName(tag, &list)) || !list)
        return {};
    CComPtr<IXMLDOMNode> node;
    // Past the end of the list get_item answers S_FALSE, which FAILED would let through, so the
    // test is for exactly S_OK.
    if (list->get_item(0, &node) != S_OK || !node)
        return {};
    CComPtr<IXMLDOMElement> element;
    node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element));
    return element;
}

std::optional<CString> TextBelow(IXMLDOMElement* parent, const char16_t* name)
{
    CComPtr<IXMLDOMElement> element = FirstBelow(parent, name);
    if (!element)
        return std::nullopt;
    CComBSTR text;
    if (FAILED(element->get_text(&text)))
        return std::nullopt;
    return CString(text.View());
}

// An absent element gives no value, which callers can tell from a real 0. The text is read in base
// 10 without an end pointer, so whatever follows the digits goes unnoticed.
std::optional<ULONGLONG> NumberBelow(IXMLDOMElement* parent, const char16_t* name)
{
    const std::optional<CString> text = TextBelow(parent, name);
    if (!text)
        return std::nullopt;
    return CrtWcstoui64(text->GetString(), nullptr, 10);
}

// A present "Unit" must be "Frames", in any letter case.
bool UnitIsFrames(IXMLDOMElement* parent)
{
    const std::optional<CString> unit = TextBelow(parent, u"Unit");
    return !unit || unit->CompareNoCase(u"Frames") == 0;
}

std::vector<CComPtr<IXMLDOMElement>> ElementsBelow(IXMLDOMElement* parent, const char16_t* name)
{
    std::vector<CComPtr<IXMLDOMElement>> elements;
    CComPtr<IXMLDOMNodeList> list;
    CComBSTR tag(name);
    if (FAILED(parent->getElementsByTagName(tag, &list)) || !list)
        return elements;
    long length = 0;
    list->get_length(&length);
    for (long i = 0; i < length; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (list->get_item(i, &node) != S_OK || !node)
            continue;
        DOMNodeType type = NODE_INVALID;
        if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT)
            continue;
        CComPtr<IXMLDOMElement> element;
        if (SUCCEEDED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) && element)
            elements.push_back(element);
    }
    return elements;
}

} // namespace

HRESULT CImcReader::Load(const CString& path)
{
    // Declared before the interface pointers so that it is destroyed after them: they must be
    // released before CoUninitialize runs.
    CComScope com;
    RegisterXmlDomClasses();
    CComPtr<IXMLDOMDocument2> document;
    HRESULT hr = CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
        reinterpret_cast<void**>(&document));
    if (FAILED(hr) || !document)
        return FAILED(hr) ? hr : kImcRefused;
    document->put_preserveWhiteSpace(VARIANT_FALSE);
    // A synchronous load has finished parsing when it returns, so its result can be tested at
    // once.
    document->put_async(VARIANT_FALSE);
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(path.GetString());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = document->load(source, &loaded);
    VariantClear(&source);
    // A file that does not parse gives S_FALSE, which is no failure code; it becomes kImcRefused
    // so that a caller testing FAILED notices.
    if (hr != S_OK || loaded != VARIANT_TRUE)
        return FAILED(hr) ? hr : kImcRefused;

    CComPtr<IXMLDOMElement> root;
    if (document->get_documentElement(&root) != S_OK || !root)
        return kImcRefused;
    CComBSTR rootName;
    if (FAILED(root->get_tagName(&rootName)) || CString(rootName.View()).CompareNoCase(u"PlayList") != 0)
        return kImcRefused;

    // The clip: the first "Clip" below "ClipList" that reads.
    CComPtr<IXMLDOMElement> clipList = FirstBelow(root, u"ClipList");
    if (!clipList)
        return kImcRefused;
    const std::vector<CComPtr<IXMLDOMElement>> clips = ElementsBelow(clipList, u"Clip");
    bool found = false;
    for (const CComPtr<IXMLDOMElement>& clip : clips) {
        const std::optional<CString> index = TextBelow(clip, u"Index");
        const std::optional<CString> name = TextBelow(clip, u"Name");
        const std::optional<ULONGLONG> start = NumberBelow(clip, u"Start");
        const std::optional<ULONGLONG> length = NumberBelow(clip, u"Length");
        // The clip taken is the first whose Index reads as 0 and that has a name, both numbers and
        // a unit of frames or none. A complete clip with Index 1 is passed over.
        if (!index || CrtWcstoul(index->GetString(), nullptr, 10) != 0 || !name || !UnitIsFrames(clip) || !start
            || !length)
            continue;
        // Set only after the whole clip has been checked, so a rejected clip leaves no partial
        // values.
        m_strClipName = *name;
        m_ullClipStart = *start;
        m_ullClipLength = *length;
        found = true;
        break;
    }
    if (!found)
        return kImcRefused;

    // The skip points inside the clip; others are left out.
    CComPtr<IXMLDOMElement> cmList = FirstBelow(root, u"CMList");
    if (!cmList)
        return kImcRefused;
    for (const CComPtr<IXMLDOMElement>& cm : ElementsBelow(cmList, u"CM")) {
        const std::optional<ULONGLONG> start = NumberBelow(cm, u"Start");
        const std::optional<ULONGLONG> end = NumberBelow(cm, u"End");
        // A mark lacking a number or given in another unit is dropped without failing the load, so
        // S_OK can come with no skip points.
        if (!UnitIsFrames(cm) || !start || !end)
            continue;
        if (m_ullClipStart <= *start && *start <= *end && *start < m_ullClipLength && m_ullClipStart <= *end
            && *end < m_ullClipLength)
            m_skipPoints.push_back(ImcSkipPoint { *start, *end });
    }
    return S_OK;
}
