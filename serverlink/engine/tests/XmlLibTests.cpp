#include "serverlink/engine/XmlLib.h"

#include "platform/com/Com.h"
#include "platform/testing/OpenWatch.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The shape of a storage server listing: the declaration, then the
// element for the path with its items.
constexpr char16_t kListing[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                u"<Bin Name=\"/News\">\n"
                                u"  <Clip Name=\"a\" Frames=\"30\"/>\n"
                                u"  <Clip Name=\"b\"><Track Kind=\"video\"/></Clip>\n"
                                u"  <Bin Name=\"sub\" Empty=\"\"/>\n"
                                u"</Bin>\n";

class CTextSource final : public CUnknownImpl<IXmlTextSource> {
public:
    explicit CTextSource(std::u16string text)
        : m_text(std::move(text))
    {
    }
    HRESULT get_xml(BSTR* text) override
    {
        *text = SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size()));
        return S_OK;
    }

private:
    std::u16string m_text;
};

// Names and attribute Name of each sibling from the cursor on.
std::vector<std::u16string> Walk(const boost::shared_ptr<CXmlLibEnum>& cursor)
{
    std::vector<std::u16string> seen;
    if (!cursor)
        return seen;
    do {
        const CString name = cursor->GetName();
        const CString attribute = cursor->GetAttribute(u"Name");
        seen.push_back(std::u16string(name.GetString()) + u":" + attribute.GetString());
    } while (cursor->MoveNext() == S_OK);
    return seen;
}

// Whether this thread's COM initialisations are all balanced: the first
// CoInitialize of a thread gives S_OK.
bool ComBalanced()
{
    const HRESULT hr = CoInitialize(nullptr);
    CoUninitialize();
    return hr == S_OK;
}

TEST(XmlLibTest, WalksAListingFromItsDeclaration)
{
    {
        CXmlLib xml;
        EXPECT_FALSE(xml.GetFirstChild());
        EXPECT_FALSE(xml.SelectFirstNode(u"Bin"));
        EXPECT_EQ(xml.GetAttribute(u"Bin", u"Name"), u"");
        ASSERT_EQ(xml.LoadXml(kListing), S_OK);

        // The text is UTF-16 and declares UTF-8; the declaration comes first.
        const boost::shared_ptr<CXmlLibEnum> top = xml.GetFirstChild();
        ASSERT_TRUE(top);
        EXPECT_EQ(top->GetName(), u"xml");
        EXPECT_EQ(top->MoveNext(), S_OK);
        EXPECT_EQ(top->GetName(), u"Bin");
        EXPECT_EQ(top->GetAttribute(u"Name"), u"/News");
        EXPECT_EQ(Walk(top->GetFirstChild()), (std::vector<std::u16string> { u"Clip:a", u"Clip:b", u"Bin:sub" }));

        // Past the last sibling: S_FALSE, no node, empty reads.
        EXPECT_EQ(top->MoveNext(), S_FALSE);
        EXPECT_EQ(top->GetName(), u"");
        EXPECT_EQ(top->GetAttribute(u"Name"), u"");
        EXPECT_FALSE(top->GetFirstChild());
        EXPECT_EQ(top->MoveNext(), S_FALSE);

        // A node without children gives no cursor.
        const boost::shared_ptr<CXmlLibEnum> items = xml.GetFirstChild();
        items->MoveNext();
        const boost::shared_ptr<CXmlLibEnum> clip = items->GetFirstChild();
        ASSERT_TRUE(clip);
        EXPECT_FALSE(clip->GetFirstChild());
        EXPECT_FALSE(xml.GetFirstChild()->GetFirstChild()); // the declaration has none either
    }
    // The wrapper's COM initialisation went with it.
    EXPECT_TRUE(ComBalanced());
}

TEST(XmlLibTest, AttributesByPath)
{
    CXmlLib xml;
    ASSERT_EQ(xml.LoadXml(kListing), S_OK);
    // Several nodes at the path: the first one is read.
    EXPECT_EQ(xml.GetAttribute(u"Bin/Clip", u"Name"), u"a");
    EXPECT_EQ(xml.GetAttribute(u"Bin/Clip", u"Frames"), u"30");
    EXPECT_EQ(xml.GetAttribute(u"Bin/Clip/Track", u"Kind"), u"video");
    // Missing, empty and unreachable all read empty.
    EXPECT_EQ(xml.GetAttribute(u"Bin/Clip", u"Absent"), u"");
    EXPECT_EQ(xml.GetAttribute(u"Bin/Bin", u"Empty"), u"");
    EXPECT_EQ(xml.GetAttribute(u"Bin/Nothing", u"Name"), u"");
    EXPECT_EQ(xml.GetAttribute(u"Bin/[", u"Name"), u"");
    EXPECT_EQ(xml.GetLastSelectionResult(), E_FAIL);
    EXPECT_EQ(xml.GetNodeAttribute(nullptr, u"Name"), u"");

    const CComPtr<IXMLDOMNode> node = xml.SelectFirstNode(u"Bin/Clip[2]");
    ASSERT_TRUE(node);
    EXPECT_EQ(xml.GetLastSelectionResult(), S_OK);
    EXPECT_EQ(xml.GetNodeAttribute(node, u"Name"), u"b");
}

TEST(XmlLibTest, FailedLoadsLeaveNothingToRead)
{
    CXmlLib xml;
    ASSERT_EQ(xml.LoadXml(kListing), S_OK);
    EXPECT_EQ(xml.LoadXml(u"<Bin Name=\"x\"><Clip></Bin>"), E_FAIL);
    EXPECT_EQ(xml.GetAttribute(u"Bin", u"Name"), u"");
    EXPECT_FALSE(xml.GetFirstChild());

    ASSERT_EQ(xml.LoadXml(kListing), S_OK);
    EXPECT_EQ(xml.LoadXml(nullptr), E_FAIL);
    EXPECT_EQ(xml.GetAttribute(u"Bin", u"Name"), u"");
    EXPECT_EQ(xml.LoadXml(u""), E_FAIL);
}

TEST(XmlLibTest, LoadsFromObjects)
{
    CXmlLib xml;
    EXPECT_EQ(xml.LoadFromObject(MakeComObject<CTextSource>(kListing)), S_OK);
    EXPECT_EQ(xml.GetAttribute(u"Bin/Clip", u"Name"), u"a");
    EXPECT_EQ(xml.LoadFromObject(MakeComObject<CTextSource>(u"<Bin>")), S_FALSE);
    EXPECT_EQ(xml.GetAttribute(u"Bin", u"Name"), u"");
    EXPECT_EQ(xml.LoadFromObject(nullptr), E_INVALIDARG);

    // Another DOM document passed as a dispatch object.
    ASSERT_EQ(CoInitialize(nullptr), S_FALSE); // the wrapper's own is in place
    {
        CComPtr<IXMLDOMDocument> other;
        ASSERT_EQ(other.CoCreateInstance(CLSID_DOMDocument), S_OK);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(other->loadXML(CComBSTR(u"<Bin Name=\"copied\"/>"), &ok), S_OK);
        EXPECT_EQ(xml.LoadFromObject(other), S_OK);
    }
    CoUninitialize();
    EXPECT_EQ(xml.GetAttribute(u"Bin", u"Name"), u"copied");
}

// No load opens anything beyond the text it is given: neither a DTD nor an
// entity naming a file, whether the text comes as such or from an object.
TEST(XmlLibTest, LoadsOpenNoFile)
{
    CTempDir dir;
    const std::filesystem::path secret = dir.Path() / "secret.txt";
    const std::filesystem::path dtd = dir.Path() / "listing.dtd";
    WriteWholeFile(secret, "SECRET");
    WriteWholeFile(dtd, "<!ENTITY e \"FROM-DTD\">");
    COpenWatch secretWatch(secret), dtdWatch(dtd);
    ASSERT_TRUE(secretWatch.IsWatching() && dtdWatch.IsWatching());
    const std::u16string text = u"<?xml version=\"1.0\"?><!DOCTYPE Bin SYSTEM \"file://" + dir.Wide("listing.dtd")
        + u"\" [<!ENTITY s SYSTEM \"file://" + dir.Wide("secret.txt") + u"\">]><Bin Name=\"n\">&s;&e;</Bin>";

    CXmlLib xml;
    EXPECT_EQ(xml.LoadXml(text.c_str()), S_OK);
    EXPECT_EQ(xml.GetAttribute(u"Bin", u"Name"), u"n");
    EXPECT_EQ(xml.LoadFromObject(MakeComObject<CTextSource>(text)), S_OK);
    EXPECT_EQ(secretWatch.Take(), 0);
    EXPECT_EQ(dtdWatch.Take(), 0);
}

TEST(XmlLibTest, ReleaseComPtrLeavesTheSlot)
{
    CComPtr<IXMLDOMDocument> keep;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    RegisterXmlDomClasses();
    ASSERT_EQ(keep.CoCreateInstance(CLSID_DOMDocument), S_OK);
    IXMLDOMDocument* slot = keep;
    slot->AddRef();
    ReleaseComPtr(&slot);
    EXPECT_EQ(slot, keep.p);
    EXPECT_EQ(keep->AddRef(), 2u); // back to the holder's one, and this one
    keep->Release();
    IXMLDOMDocument* none = nullptr;
    ReleaseComPtr(&none);
    keep.Release();
    CoUninitialize();
}

} // namespace
