// VekGuiSettings.esp from the input through the library, walked as the skin
// library reads it (skinsetting:skinsetting, the product's element, its
// values as text and as integers) and as any caller may (the child lists,
// items past their end). A document that loads is changed in memory and
// saved; what the library saves must load again with the same values.
#include "makerlibs/vekserializer/VekSerializer.h"
#include "platform/com/Com.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/fuzz/FuzzFile.h"

#include <string>
#include <vector>

namespace {

const char16_t* const kLists[] = { u"skinsetting:skinsetting", u"skinsetting:Kavel", u"skinsetting:Twice", u"Kavel",
    u"kavel:kavel", u"other:Kavel" };
const char16_t* const kValues[] = { u"Skin", u"SkinColorR", u"SkinColorG", u"SkinColorB", u"Kavel", u"Group" };

CComPtr<IVekXmlDocument> NewDocument()
{
    static const HMODULE module = (RegisterVekSerializerModule(), LoadLibraryW(u"VekSerializer.dll"));
    static const auto getClassObject = EntryAs<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    CComPtr<IClassFactory> factory;
    CComPtr<IVekXmlDocument> document;
    if (getClassObject == nullptr || getClassObject(CLSID_VekXmlDocument, IID_IClassFactory, factory.ReceiveVoid()) != S_OK
        || factory->CreateInstance(nullptr, IID_IVekXmlDocument, document.ReceiveVoid()) != S_OK
        || document->InitNew() != S_OK)
        __builtin_trap();
    return document;
}

// The texts and integers of the values below `node`, in a fixed order, as
// one text; `change` sets each value that reads.
void ReadValues(IVekXmlNode* node, std::u16string& seen, bool change)
{
    for (const char16_t* name : kValues) {
        CComPtr<IVekXmlNode> value;
        const HRESULT found = node->GetValueChild(name, value.ReceiveAddress());
        if ((found == S_OK) != (value != nullptr))
            __builtin_trap();
        if (found != S_OK)
            continue;
        CComPtr<IVekString> text;
        if (value->GetText(text.ReceiveAddress()) != E_UNEXPECTED)
            __builtin_trap(); // outside a text bracket
        value->BeginTextRead();
        const HRESULT read = value->GetText(text.ReceiveAddress());
        LONG number = -7;
        const HRESULT integer = value->GetInteger(&number);
        value->EndTextRead();
        seen += name;
        seen += u'=';
        if (read == S_OK && text)
            seen += text->GetString();
        seen += integer == S_OK ? u"#" + std::u16string(1, static_cast<char16_t>(number & 0x7FFF)) : u"";
        seen += u';';
        if (change && read == S_OK && value->SetText(u"changed \u65E5") != S_OK)
            __builtin_trap();
    }
}

void Walk(IVekXmlNode* node, int depth, std::u16string& seen, bool change)
{
    ReadValues(node, seen, change);
    if (depth == 4)
        return;
    for (const char16_t* name : kLists) {
        CComPtr<IVekXmlNodeList> list;
        if (node->SelectNodes(name, list.ReceiveAddress()) != S_OK || !list)
            __builtin_trap();
        const LONG count = list->GetCount();
        for (LONG i = 0; i < count && i < 8; ++i) {
            CComPtr<IVekXmlNode> child;
            if (list->GetItem(i, child.ReceiveAddress()) != S_OK || !child)
                __builtin_trap();
            Walk(child, depth + 1, seen, change);
        }
        CComPtr<IVekXmlNode> beyond;
        if (list->GetItem(count, beyond.ReceiveAddress()) != S_FALSE || beyond)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFolder().Write("VekGuiSettings.esp", data, size);
    CComPtr<IVekXmlDocument> document = NewDocument();
    if (document->Load(FuzzFolder().Wide("VekGuiSettings.esp").c_str()) != S_OK) {
        CComPtr<IVekXmlNode> none;
        if (document->GetRootElement(none.ReceiveAddress()) != S_FALSE || none)
            __builtin_trap(); // a refused file must leave the document as it was
        return 0;
    }
    document->AfterLoad();
    CComPtr<IVekXmlNode> root;
    if (document->GetRootElement(root.ReceiveAddress()) != S_OK || !root)
        __builtin_trap();
    std::u16string before, changed, after;
    Walk(root, 0, before, false);
    Walk(root, 0, changed, true);
    CComPtr<IVekXmlNode> added;
    if (root->CreateChildElement(u"urn:fuzz", u"fuzz", u"Added", added.ReceiveAddress()) != S_OK || !added
        || added->SetInteger(-123) != S_OK)
        __builtin_trap();
    changed.clear();
    Walk(root, 0, changed, false);

    const std::u16string saved = FuzzFolder().Wide("saved.esp");
    if (document->Save(saved.c_str()) != S_OK)
        return 0; // an encoding the writer cannot take
    CComPtr<IVekXmlDocument> again = NewDocument();
    CComPtr<IVekXmlNode> reread;
    if (again->Load(saved.c_str()) != S_OK || again->GetRootElement(reread.ReceiveAddress()) != S_OK || !reread)
        __builtin_trap();
    Walk(reread, 0, after, false);
    if (after != changed)
        __builtin_trap();
    return 0;
}
