/*
 * Checks the XML helpers against real files: each document is written to a temporary folder,
 * loaded through COM and then queried by element name, index or attribute. The cases fix the
 * search order, the status codes, the reading of numbers and the way failures are reported.
 */
#include "ingest/framework/XmlReader.h"

#include "ingest/framework/tests/TestText.h"

#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// COM must stay up as long as a document pointer lives. The tests keep their pointers in local
// variables, which are released when the body ends, before TearDown closes COM.
class XmlReaderTest : public ::testing::Test {
protected:
    // The programs start COM on each thread that reads a card.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
    CTempDir m_dir;
    // Writes the text to doc.xml and loads it again from there, so a second call in one test
    // replaces the first document. The root is returned even after a failure, when the tests
    // expect it to be empty, and `result` receives the status if the caller asks for it.
    CComPtr<IXMLDOMElement> Load(const std::string& xml, HRESULT* result = nullptr)
    {
        WriteWholeFile(m_dir.Path() / "doc.xml", xml);
        CComPtr<IXMLDOMElement> root;
        const std::u16string path = m_dir.Wide("doc.xml");
        const HRESULT hr = XmlLoadDocument(CString(path.c_str()), root);
        if (result != nullptr)
            *result = hr;
        return root;
    }
};

constexpr const char* kDocument = R"(<?xml version="1.0"?>
<clp:Clip xmlns:clp="urn:test" gid="G1" empty="" size="  25" bad="x25">
  <clp:No.>0012</clp:No.>
  <Outer><Name>inner <b>bold</b> tail</Name></Outer>
  <Name>second</Name>
  <Numbers><N>-1</N><N>12 frames</N><N>4294967296</N><N></N></Numbers>
</clp:Clip>)";

TEST_F(XmlReaderTest, ElementsAreFoundAmongAllDescendantsInDocumentOrder)
{
    const CComPtr<IXMLDOMElement> root = Load(kDocument);
    ASSERT_TRUE(root);
    EXPECT_EQ(Narrow(XmlGetTagName(root)), "clp:Clip");
    // The "child" is the first descendant: the grandchild comes first.
    CString text;
    EXPECT_EQ(XmlGetChildText(root, u"Name", text, true), S_OK);
    EXPECT_EQ(Narrow(text), "inner bold tail");
    EXPECT_TRUE(XmlGetElement(root, u"Name", 1));
    EXPECT_FALSE(XmlGetElement(root, u"Name", 2)) << "an index equal to the count";
    EXPECT_FALSE(XmlGetElement(root, u"Name", -1));
    EXPECT_FALSE(XmlGetElement(root, u"No.", 0)) << "names match with their prefix";
    // The text 0012 has to give 12: the leading zeros must not turn it into octal, which would
    // give 10.
    DWORD number = 0;
    EXPECT_EQ(XmlGetChildNumber(root, u"clp:No.", number, true, 10), S_OK);
    EXPECT_EQ(number, 12u);
}

TEST_F(XmlReaderTest, StatusesTellFoundFromMissingAndRequired)
{
    const CComPtr<IXMLDOMElement> root = Load(kDocument);
    ASSERT_TRUE(root);
    CString text = u"kept";
    EXPECT_EQ(XmlGetChildText(root, u"Missing", text, true), E_FAIL);
    EXPECT_EQ(XmlGetChildText(root, u"Missing", text, false), S_FALSE);
    EXPECT_EQ(Narrow(text), "kept") << "left alone when missing";
    EXPECT_EQ(XmlGetAttributeText(root, u"gone", text, true), E_FAIL);
    EXPECT_EQ(XmlGetAttributeText(root, u"gone", text, false), S_FALSE);
    EXPECT_EQ(XmlGetAttributeText(root, u"gid", text, true), S_OK);
    EXPECT_EQ(Narrow(text), "G1");
    EXPECT_EQ(XmlGetAttributeText(root, u"empty", text, true), S_OK);
    EXPECT_EQ(Narrow(text), "");
}

// Leading blanks are skipped, reading stops at the first character that is no digit, and text
// without digits gives 0. "-1" wraps to 4294967295, and 4294967296 is held at that same maximum.
// Each number starts at 99, so an expected 0 proves that the call wrote it.
TEST_F(XmlReaderTest, NumbersReadAsTheCLibraryReadsThem)
{
    const CComPtr<IXMLDOMElement> root = Load(kDocument);
    ASSERT_TRUE(root);
    struct CCase {
        const char16_t* attribute;
        DWORD expected;
    };
    for (const CCase c : { CCase { u"empty", 0 }, CCase { u"size", 25 }, CCase { u"bad", 0 } }) {
        DWORD number = 99;
        EXPECT_EQ(XmlGetAttributeNumber(root, c.attribute, number, true, 10), S_OK);
        EXPECT_EQ(number, c.expected);
    }
    const CComPtr<IXMLDOMElement> numbers = XmlGetElement(root, u"Numbers", 0);
    const DWORD expected[] = { 4294967295u, 12u, 4294967295u, 0u };
    for (long i = 0; i < 4; ++i) {
        DWORD number = 99;
        EXPECT_EQ(XmlGetNodeNumber(XmlGetElement(numbers, u"N", i), number, true, 10), S_OK);
        EXPECT_EQ(number, expected[i]) << i;
    }
}

// A null parent is reported by an exception, whereas a file that is malformed or missing gives
// E_FAIL and no root.
TEST_F(XmlReaderTest, ANullParentRaisesEPointerAndBadDocumentsFailTheLoad)
{
    try {
        XmlGetElement(nullptr, u"Name", 0);
        ADD_FAILURE() << "no exception";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_POINTER);
    }
    CString text;
    EXPECT_THROW(XmlGetAttributeText(nullptr, u"gid", text, true), _com_error);
    HRESULT result = S_OK;
    EXPECT_FALSE(Load("<Clip><No.>1</Clip>", &result));
    EXPECT_EQ(result, E_FAIL);
    EXPECT_FALSE(Load("<clp:Clip><clp:No.>1</clp:No.></clp:Clip>", &result)) << "an undeclared prefix";
    EXPECT_EQ(result, E_FAIL);
    CComPtr<IXMLDOMElement> none;
    EXPECT_EQ(XmlLoadDocument(CString(m_dir.Wide("missing.xml").c_str()), none), E_FAIL);
}

} // namespace
