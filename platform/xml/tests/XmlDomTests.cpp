/*
 * Checks the XML DOM objects through their COM interfaces: the tests create a document by class
 * id, load it from a file, a string or a dispatch object, then walk, search and query the nodes
 * that come back. The fixture sets up COM and registers the classes before each test and gives
 * each one its own temporary folder. Small helpers turn the out-parameter calls into plain values,
 * so a failed call is recorded where it happens and the test goes on. Much of the checking is
 * about return codes: S_FALSE means "nothing there" or "did not load", while E_ codes mean the
 * request itself could not be served.
 */
#include "platform/com/Com.h"
#include "platform/testing/OpenWatch.h"
#include "platform/testing/TempDir.h"
#include "platform/xml/XmlDom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The tests count and spell out this text exactly, so an edit here moves their expectations. Below
// the root lie five elements (the title, items 1, 2 and 3, and the name inside item 2) and one
// comment, and the line breaks and indents between them become text nodes once blanks are kept.
constexpr char kProject[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<dw:project xmlns:dw="urn:test:project" dw:version="2">
  <dw:title>Holiday</dw:title>
  <dw:item id="1">
    <dw:item id="2">
      <dw:name>inner</dw:name>
    </dw:item>
  </dw:item>
  <!-- a remark -->
  <dw:item id="3" note="x &amp; y &lt; z"><![CDATA[<raw>]]>tail</dw:item>
</dw:project>
)";

// The BSTR is freed when `text` goes out of scope, so the result is a copy. EXPECT is used because
// gtest's ASSERT macros return without a value and so do not compile in a function that returns
// one.
std::u16string Text(IXMLDOMNode* node)
{
    CComBSTR text;
    EXPECT_EQ(node->get_text(&text), S_OK);
    return std::u16string(text.View());
}

std::u16string Name(IXMLDOMNode* node)
{
    CComBSTR name;
    EXPECT_EQ(node->get_nodeName(&name), S_OK);
    return std::u16string(name.View());
}

DOMNodeType Type(IXMLDOMNode* node)
{
    // Starting from NODE_INVALID keeps a call that sets nothing from passing for a real node type.
    DOMNodeType type = NODE_INVALID;
    EXPECT_EQ(node->get_nodeType(&type), S_OK);
    return type;
}

// Collects one attribute from each node of the list, in list order. Each node must be an element
// that carries the attribute, or an expectation fails. It goes by index, so it does not depend on
// where the list's nextNode cursor stands.
std::vector<std::u16string> Attributes(IXMLDOMNodeList* list, const char16_t* attribute)
{
    std::vector<std::u16string> values;
    long length = 0;
    EXPECT_EQ(list->get_length(&length), S_OK);
    for (long i = 0; i < length; ++i) {
        CComPtr<IXMLDOMNode> node;
        EXPECT_EQ(list->get_item(i, &node), S_OK);
        CComPtr<IXMLDOMElement> element;
        EXPECT_EQ(node.QueryInterface(&element), S_OK);
        CComVariant value;
        EXPECT_EQ(element->getAttribute(CComBSTR(attribute), &value), S_OK);
        EXPECT_EQ(value.vt, VT_BSTR);
        values.emplace_back(BstrView(value.bstrVal));
    }
    return values;
}

// Each test gets a new fixture, and with it a new folder. Pointers local to a test body are
// released when the body returns, before TearDown uninitializes COM; an interface pointer kept as
// a member here would outlive that call.
class XmlDomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // S_OK is required, not just success: S_FALSE would mean that COM was still initialized on
        // this thread, for instance by an earlier test that did not balance its calls.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        RegisterXmlDomClasses();
        // With the second call every test runs after a repeated registration, which therefore has
        // to be harmless.
        RegisterXmlDomClasses();
    }
    void TearDown() override { CoUninitialize(); }

    // Goes through the class id and not a constructor, so it works only after SetUp has registered
    // the classes. A failed creation is recorded and a null pointer returned.
    CComPtr<IXMLDOMDocument2> NewDocument()
    {
        CComPtr<IXMLDOMDocument2> doc;
        EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                      doc.ReceiveVoid()),
            S_OK);
        return doc;
    }

    // Loads `bytes` written to a file of the test's own folder.
    HRESULT LoadFile(IXMLDOMDocument* doc, const std::string& bytes, VARIANT_BOOL* ok,
        const std::string& name = "doc.xml")
    {
        // The default name puts successive loads of one test at the same path. The file lies
        // directly in the test's folder, which is what lets a relative system id such as
        // "secret.txt" name a file beside it.
        WriteWholeFile(m_dir.Path() / name, bytes);
        return doc->load(CComVariant(m_dir.Wide(name)), ok);
    }

    // Expects a root to exist. Tests that want an empty document call get_documentElement
    // themselves, since S_FALSE would count as a failure here.
    CComPtr<IXMLDOMElement> Root(IXMLDOMDocument* doc)
    {
        CComPtr<IXMLDOMElement> root;
        EXPECT_EQ(doc->get_documentElement(&root), S_OK);
        return root;
    }

    CTempDir m_dir;
};

TEST_F(XmlDomTest, DocumentAnswersItsInterfaces)
{
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(doc);
    CComPtr<IXMLDOMDocument> plain;
    CComPtr<IXMLDOMNode> node;
    CComPtr<IXMLDOMElement> element;
    EXPECT_EQ(doc.QueryInterface(&plain), S_OK);
    EXPECT_EQ(doc.QueryInterface(&node), S_OK);
    // A document is a node but not an element, so the query has to be refused even though both
    // interfaces belong to the same family.
    EXPECT_EQ(doc.QueryInterface(&element), E_NOINTERFACE);
    EXPECT_EQ(Type(node), NODE_DOCUMENT);

    // The flag holds the opposite of the expected value before each of the two calls: FALSE before
    // async, and the TRUE left by that call before preserveWhiteSpace. A getter that wrote nothing
    // would be noticed both times.
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(doc->get_async(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(doc->get_preserveWhiteSpace(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    // An empty document has no element and no children.
    CComPtr<IXMLDOMElement> root;
    // S_FALSE is a success code, so a FAILED() test would not catch the missing root; callers have
    // to compare with S_OK or look at the pointer.
    EXPECT_EQ(doc->get_documentElement(&root), S_FALSE);
    EXPECT_FALSE(root);
    CComPtr<IXMLDOMNode> child;
    EXPECT_EQ(doc->get_firstChild(&child), S_FALSE);
}

TEST_F(XmlDomTest, BlankTextIsDroppedUnlessPreserved)
{
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(LoadFile(doc, kProject, &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);

    CComPtr<IXMLDOMElement> root = Root(doc);
    CComPtr<IXMLDOMNodeList> children;
    ASSERT_EQ(root->get_childNodes(&children), S_OK);
    long length = 0;
    EXPECT_EQ(children->get_length(&length), S_OK);
    EXPECT_EQ(length, 4); // title, item, comment, item
    std::vector<DOMNodeType> types;
    // The same `n` is passed in each round while it still holds the previous node, so the loop
    // relies on operator& letting go of it. The end of the list is S_FALSE, which is why the
    // condition compares with S_OK.
    for (CComPtr<IXMLDOMNode> n; children->nextNode(&n) == S_OK;)
        types.push_back(Type(n));
    EXPECT_EQ(types, (std::vector<DOMNodeType> { NODE_ELEMENT, NODE_ELEMENT, NODE_COMMENT, NODE_ELEMENT }));
    CComPtr<IXMLDOMNode> past;
    EXPECT_EQ(children->nextNode(&past), S_FALSE);
    // Valid indexes are 0 to 3 here, so 4 is the first one past the end. Both that and a negative
    // index answer S_FALSE and leave the pointer null; neither is reported as an error.
    EXPECT_EQ(children->get_item(4, &past), S_FALSE);
    EXPECT_EQ(children->get_item(-1, &past), S_FALSE);
    EXPECT_FALSE(past);
    // The cursor stands past the end after the loop; reset puts it back so that nextNode yields
    // the title again.
    EXPECT_EQ(children->reset(), S_OK);
    CComPtr<IXMLDOMNode> first;
    EXPECT_EQ(children->nextNode(&first), S_OK);
    EXPECT_EQ(Name(first), u"dw:title");

    // The new setting is followed by a fresh load; nothing here expects it to change a tree that
    // is already loaded.
    ASSERT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
    ASSERT_EQ(LoadFile(doc, kProject, &ok), S_OK);
    root = Root(doc);
    CComPtr<IXMLDOMNode> blank;
    ASSERT_EQ(root->get_firstChild(&blank), S_OK);
    EXPECT_EQ(Type(blank), NODE_TEXT);
    EXPECT_EQ(Name(blank), u"#text");
    // The line break after the root's start tag and the two-space indent before dw:title, kept as
    // one text node.
    EXPECT_EQ(Text(blank), u"\n  ");
    CComPtr<IXMLDOMNode> title;
    ASSERT_EQ(blank->get_nextSibling(&title), S_OK);
    EXPECT_EQ(Name(title), u"dw:title");

    // xml:space="preserve" keeps blanks even when the document does not.
    ASSERT_EQ(doc->put_preserveWhiteSpace(VARIANT_FALSE), S_OK);
    // The blank inside `a` falls under its xml:space and stays as the first child. The blank after
    // `</a>` belongs to `r`, which has no such attribute, so it is dropped and `c` directly
    // follows `a`.
    ASSERT_EQ(doc->loadXML(CComBSTR(u"<r><a xml:space=\"preserve\"> <b/></a> <c/></r>"), &ok), S_OK);
    CComPtr<IXMLDOMNodeList> all;
    ASSERT_EQ(Root(doc)->getElementsByTagName(CComBSTR(u"a"), &all), S_OK);
    CComPtr<IXMLDOMNode> a, kept;
    ASSERT_EQ(all->get_item(0, &a), S_OK);
    ASSERT_EQ(a->get_firstChild(&kept), S_OK);
    EXPECT_EQ(Type(kept), NODE_TEXT);
    CComPtr<IXMLDOMNode> afterA;
    ASSERT_EQ(a->get_nextSibling(&afterA), S_OK);
    EXPECT_EQ(Name(afterA), u"c");
}

TEST_F(XmlDomTest, NamesSearchesAndText)
{
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(LoadFile(doc, kProject, &ok), S_OK);
    CComPtr<IXMLDOMElement> root = Root(doc);
    CComBSTR tag;
    ASSERT_EQ(root->get_tagName(&tag), S_OK);
    EXPECT_EQ(tag.View(), u"dw:project");
    EXPECT_EQ(Type(root), NODE_ELEMENT);

    // Outer before inner, then the later sibling; the same from the document.
    CComPtr<IXMLDOMNodeList> items;
    // The search goes through all levels below the node, so item 2 is found although it lies
    // inside item 1.
    ASSERT_EQ(root->getElementsByTagName(CComBSTR(u"dw:item"), &items), S_OK);
    EXPECT_EQ(Attributes(items, u"id"), (std::vector<std::u16string> { u"1", u"2", u"3" }));
    CComPtr<IXMLDOMNodeList> fromDoc;
    ASSERT_EQ(doc->getElementsByTagName(CComBSTR(u"dw:item"), &fromDoc), S_OK);
    EXPECT_EQ(Attributes(fromDoc, u"id"), (std::vector<std::u16string> { u"1", u"2", u"3" }));

    // For "*" the root finds the title, items 1, 2 and 3, and the name, which makes 5; the
    // document adds the root for 6. dw:project shows the same rule alone: an element is not among
    // its own results. DW:ITEM finds nothing because names are compared with case.
    struct CCount {
        const char16_t* name;
        long fromRoot;
        long fromDocument;
    } const counts[] = {
        { u"*", 5, 6 }, // the document's search includes the root itself
        { u"dw:project", 0, 1 },
        { u"item", 0, 0 }, // the qualified name, not the local one
        { u"DW:ITEM", 0, 0 },
        { u"dw:name", 1, 1 },
    };
    for (const CCount& c : counts) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        CComPtr<IXMLDOMNodeList> a, b;
        // No row expects -1, so a length that was not written cannot match.
        long na = -1, nb = -1;
        ASSERT_EQ(root->getElementsByTagName(CComBSTR(c.name), &a), S_OK);
        ASSERT_EQ(doc->getElementsByTagName(CComBSTR(c.name), &b), S_OK);
        a->get_length(&na);
        b->get_length(&nb);
        EXPECT_EQ(na, c.fromRoot);
        EXPECT_EQ(nb, c.fromDocument);
    }

    // Text and CDATA below, in order; comments are not text.
    CComPtr<IXMLDOMNode> third;
    ASSERT_EQ(items->get_item(2, &third), S_OK);
    // Index 2 is the item with id 3. Its text joins the CDATA section "<raw>" and the text "tail",
    // with the markup characters of the section taken literally.
    EXPECT_EQ(Text(third), u"<raw>tail");
    CComPtr<IXMLDOMNode> cdata;
    ASSERT_EQ(third->get_firstChild(&cdata), S_OK);
    EXPECT_EQ(Type(cdata), NODE_CDATA_SECTION);
    // "Holiday" from the title, "inner" from the name in item 2, then "<raw>tail". The indents are
    // missing because this load dropped blanks, and " a remark " because it is a comment.
    EXPECT_EQ(Text(root), u"Holidayinner<raw>tail");
    EXPECT_EQ(Text(doc), u"Holidayinner<raw>tail");

    CComPtr<IXMLDOMElement> element;
    ASSERT_EQ(third.QueryInterface(&element), S_OK);
    // A missing attribute is S_FALSE with a VT_EMPTY variant, so callers must check the type
    // before they use bstrVal. The note row shows the entities of the source, &amp; and &lt;,
    // already turned into their characters.
    struct CAttribute {
        const char16_t* name;
        HRESULT hr;
        VARTYPE vt;
        const char16_t* value;
    } const attributes[] = {
        { u"note", S_OK, VT_BSTR, u"x & y < z" },
        { u"id", S_OK, VT_BSTR, u"3" },
        { u"missing", S_FALSE, VT_EMPTY, nullptr },
    };
    for (const CAttribute& a : attributes) {
        CComVariant value;
        EXPECT_EQ(element->getAttribute(CComBSTR(a.name), &value), a.hr);
        EXPECT_EQ(value.vt, a.vt);
        if (a.value) {
            EXPECT_EQ(BstrView(value.bstrVal), a.value);
        }
    }
    CComVariant version, ns;
    EXPECT_EQ(root->getAttribute(CComBSTR(u"dw:version"), &version), S_OK);
    EXPECT_EQ(BstrView(version.bstrVal), u"2");
    // A namespace declaration can be read by its full name through getAttribute, although the
    // attribute map leaves it out of its count.
    EXPECT_EQ(root->getAttribute(CComBSTR(u"xmlns:dw"), &ns), S_OK);
    EXPECT_EQ(BstrView(ns.bstrVal), u"urn:test:project");

    // A comment is a node but not an element.
    CComPtr<IXMLDOMNode> comment;
    ASSERT_EQ(cdata->get_parentNode(&comment), S_OK); // the third item
    // The variable has held the parent item until now; letting go of it means the checks below
    // cannot be met by that old node. Index 2 is the comment, after the title and the first item.
    comment = nullptr;
    CComPtr<IXMLDOMNodeList> children;
    ASSERT_EQ(root->get_childNodes(&children), S_OK);
    ASSERT_EQ(children->get_item(2, &comment), S_OK);
    EXPECT_EQ(Name(comment), u"#comment");
    EXPECT_EQ(Text(comment), u" a remark ");
    CComPtr<IXMLDOMElement> notElement;
    EXPECT_EQ(comment.QueryInterface(&notElement), E_NOINTERFACE);
}

// A load that fails must also drop what the document held before. The failures here concern the
// source, so they come back as S_FALSE with the flag cleared and not as an error code.
TEST_F(XmlDomTest, FailedLoadsLeaveAnEmptyDocument)
{
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    struct CCase {
        const char* what;
        const char* bytes; // null: no file at all
    } const cases[] = {
        { "missing file", nullptr },
        { "unclosed element", "<a><b></a>" },
        { "two roots", "<a/><b/>" },
        { "undeclared prefix", "<p:a/>" },
        { "empty file", "" },
        { "undeclared entity", "<a>&nope;</a>" },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        VARIANT_BOOL ok = VARIANT_FALSE;
        // Gives the document a root before each case; without it, a failed load that kept the old
        // tree would look the same as one that emptied it.
        ASSERT_EQ(doc->loadXML(CComBSTR(u"<before/>"), &ok), S_OK);
        // Set to TRUE so that the FALSE expected below has to be written by the failing load.
        ok = VARIANT_TRUE;
        // A null `bytes` loads the path none.xml, which the test does not create.
        const HRESULT hr = c.bytes ? LoadFile(doc, c.bytes, &ok) : doc->load(CComVariant(m_dir.Wide("none.xml")), &ok);
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(ok, VARIANT_FALSE);
        CComPtr<IXMLDOMElement> root;
        EXPECT_EQ(doc->get_documentElement(&root), S_FALSE);
        EXPECT_FALSE(root);
    }
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(doc->loadXML(CComBSTR(u"<a>"), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    // A number is no kind of source, so this is E_INVALIDARG, in contrast to the S_FALSE of a path
    // or text that cannot be loaded.
    EXPECT_EQ(doc->load(CComVariant(LONG { 3 }), &ok), E_INVALIDARG);
    // A folder is not a document.
    EXPECT_EQ(doc->load(CComVariant(m_dir.Wide()), &ok), S_FALSE);
}

TEST_F(XmlDomTest, PathsTakeEitherSeparator)
{
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    std::filesystem::create_directory(m_dir.Path() / "sub");
    WriteWholeFile(m_dir.Path() / "sub" / "a.xml", "<a>ok</a>");
    // This is the whole path, so the loop below turns the separators of the temporary folder too
    // and not just the one before a.xml.
    std::u16string path = m_dir.Wide("sub/a.xml");
    for (char16_t& c : path) {
        if (c == u'/')
            c = u'\\';
    }
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->load(CComVariant(path), &ok), S_OK);
    EXPECT_EQ(Text(Root(doc)), u"ok");
}

// Nothing outside the document is read: neither an external DTD, nor an
// entity pointing at a file, nor a parameter entity pulling one in; and no
// entity's text turns up in the document's.
TEST_F(XmlDomTest, ExternalEntitiesAndDtdsAreNeverRead)
{
    const std::filesystem::path secret = m_dir.Path() / "secret.txt";
    const std::filesystem::path dtd = m_dir.Path() / "outside.dtd";
    WriteWholeFile(secret, "SECRET-FILE-TEXT");
    WriteWholeFile(dtd, "<!ENTITY fromdtd \"TEXT-FROM-DTD\">\n");
    // The watches start once both files are written, so that writing them is not counted as an
    // access.
    COpenWatch secretWatch(secret), dtdWatch(dtd);
    ASSERT_TRUE(secretWatch.IsWatching() && dtdWatch.IsWatching());
    // The watches see a read at all.
    EXPECT_FALSE(ReadWholeFile(dtd).empty());
    // Take must also reset the count: this read has been seen, yet the loop below expects 0 from
    // the same watch.
    EXPECT_GT(dtdWatch.Take(), 0);

    const std::string secretUrl = "file://" + m_dir.Narrow("secret.txt");
    const std::string dtdUrl = "file://" + m_dir.Narrow("outside.dtd");
    // `hasReference` tells whether the element's content holds an entity reference. The external
    // subset case loads although fromdtd is never declared: XML lets a parser accept an unknown
    // entity when there is an external subset it has not read. Without any DTD the same thing is
    // an error, as the "undeclared entity" case of the failed loads shows.
    struct CCase {
        const char* what;
        std::string bytes;
        bool hasReference;
    } const cases[] = {
        { "relative system entity", "<!DOCTYPE r [<!ENTITY ext SYSTEM \"secret.txt\">]>\n<r>a&ext;b</r>", true },
        { "file URL entity", "<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + secretUrl + "\">]>\n<r>a&ext;b</r>", true },
        { "plain path entity", "<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + m_dir.Narrow("secret.txt") + "\">]>\n<r>a&ext;b</r>", true },
        { "entity in an attribute", "<!DOCTYPE r [<!ENTITY in \"INTERNAL\">]>\n<r v=\"1&in;2\">ab</r>", false },
        { "external subset", "<!DOCTYPE r SYSTEM \"outside.dtd\">\n<r>a&fromdtd;b</r>", true },
        { "parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]>\n<r>ab</r>", false },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(LoadFile(doc, c.bytes, &ok), S_OK);
        ASSERT_EQ(ok, VARIANT_TRUE);
        // The counts are taken after the load is known to have succeeded, so a zero cannot come
        // from a parse that stopped before it reached the entity.
        EXPECT_EQ(secretWatch.Take(), 0);
        EXPECT_EQ(dtdWatch.Take(), 0);
        CComPtr<IXMLDOMElement> root = Root(doc);
        // In the reference cases the content is "a", the reference, then "b"; the reference adds
        // nothing, which leaves "ab".
        EXPECT_EQ(Text(root), u"ab");
        EXPECT_EQ(Text(doc), u"ab");
        CComVariant v;
        // Only the attribute case has a `v`. Its value 1&in;2 reads as "12", so the text of an
        // entity declared inside the document is left out as well.
        if (root->getAttribute(CComBSTR(u"v"), &v) == S_OK) {
            EXPECT_EQ(BstrView(v.bstrVal), u"12");
        }
        if (c.hasReference) {
            // The reference stays a node of its own, with nothing below it.
            CComPtr<IXMLDOMNode> a, ref, below;
            EXPECT_EQ(root->get_firstChild(&a), S_OK);
            // EXPECT does not stop the test, so `a` may be null here; E_POINTER then makes the
            // check fail where a call through the pointer would crash.
            EXPECT_EQ(a ? a->get_nextSibling(&ref) : E_POINTER, S_OK);
            if (ref) {
                EXPECT_EQ(Type(ref), NODE_ENTITY_REFERENCE);
                EXPECT_EQ(ref->get_firstChild(&below), S_FALSE);
                EXPECT_EQ(Text(ref), u"");
            }
        }
    }
}

TEST_F(XmlDomTest, NonAsciiTextRoundTrips)
{
    // The last character lies outside the basic plane: two units in UTF-16 and four bytes in
    // UTF-8, so a conversion that treats each unit alone would break it.
    const std::u16string expected = u"Grüße, 日本語, 𝄞";
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><titel sprache=\"dé\">Grüße, 日本語, 𝄞</titel>";
    // The same document as UTF-16LE with its byte order mark.
    std::u16string wideDoc = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><titel sprache=\"dé\">" + expected + u"</titel>";
    // Copies the units as they lie in memory, two bytes each, which is UTF-16LE only on a
    // little-endian machine. The leading U+FEFF then becomes the bytes FF FE.
    std::string utf16(reinterpret_cast<const char*>(wideDoc.data()), wideDoc.size() * 2);

    // The cast gives both entries the type const std::string*; the braced list needs a single
    // element type to be deduced.
    for (const std::string* bytes : { &utf8, static_cast<const std::string*>(&utf16) }) {
        CComPtr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(LoadFile(doc, *bytes, &ok), S_OK);
        CComPtr<IXMLDOMElement> root = Root(doc);
        EXPECT_EQ(Text(root), expected);
        CComVariant lang;
        EXPECT_EQ(root->getAttribute(CComBSTR(u"sprache"), &lang), S_OK);
        EXPECT_EQ(BstrView(lang.bstrVal), u"dé");
    }

    // loadXML takes the text as it is, whatever encoding it declares.
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    // substr(1) drops the byte order mark and leaves the text starting with its declaration.
    ASSERT_EQ(doc->loadXML(CComBSTR(std::u16string_view(wideDoc).substr(1)), &ok), S_OK);
    EXPECT_EQ(Text(Root(doc)), expected);
    // A lone surrogate is no text at all.
    const char16_t broken[] = { u'<', u'a', u'>', 0xD800, u'<', u'/', u'a', u'>' };
    // The array has no terminating zero, so its 8 units are counted out. 0xD800 is the first half
    // of a surrogate pair and is followed by '<', not by a second half.
    EXPECT_EQ(doc->loadXML(CComBSTR(std::u16string_view(broken, 8)), &ok), S_FALSE);
}

TEST_F(XmlDomTest, NodesKeepTheirDocument)
{
    // Declared outside the block so that it outlives both the document pointer and the list it is
    // taken from.
    CComPtr<IXMLDOMNode> name;
    {
        CComPtr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(LoadFile(doc, kProject, &ok), S_OK);
        CComPtr<IXMLDOMNodeList> names;
        ASSERT_EQ(doc->getElementsByTagName(CComBSTR(u"dw:name"), &names), S_OK);
        ASSERT_EQ(names->get_item(0, &name), S_OK);
    }
    // The document pointer is gone; the node still walks up to it.
    EXPECT_EQ(Text(name), u"inner");
    CComPtr<IXMLDOMNode> up = name;
    // Climbs from dw:name over item 2, item 1 and dw:project to the document. The document has no
    // parent, so its call does not return S_OK and `up` stays on it.
    for (;;) {
        CComPtr<IXMLDOMNode> parent;
        if (up->get_parentNode(&parent) != S_OK)
            break;
        up = parent;
    }
    EXPECT_EQ(Type(up), NODE_DOCUMENT);
    CComPtr<IXMLDOMDocument> doc;
    ASSERT_EQ(up.QueryInterface(&doc), S_OK);
    EXPECT_EQ(Name(Root(doc)), u"dw:project");

    // Loading another document leaves the held node on the tree it came from.
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The document reached from the node is a full one and can load again. After that the document
    // shows the new tree, while `name` still has its old text and its old parent.
    ASSERT_EQ(doc->loadXML(CComBSTR(u"<other>new</other>"), &ok), S_OK);
    EXPECT_EQ(Text(name), u"inner");
    EXPECT_EQ(Text(Root(doc)), u"new");
    CComPtr<IXMLDOMNode> oldParent;
    ASSERT_EQ(name->get_parentNode(&oldParent), S_OK);
    EXPECT_EQ(Name(oldParent), u"dw:item");
}

} // namespace

namespace {

// The name without its prefix: "q:Frames" gives "Frames". Nodes without a name of their own, such
// as text, are expected to answer S_OK too.
std::u16string BaseName(IXMLDOMNode* node)
{
    CComBSTR name;
    EXPECT_EQ(node->get_baseName(&name), S_OK);
    return std::u16string(name.View());
}

// Evaluates the path relative to `from` and returns the text of each hit in list order; for an
// attribute that is its value. A path that fails also gives an empty result, but the expectation
// has then already been recorded.
std::vector<std::u16string> Selected(IXMLDOMNode* from, const char16_t* path)
{
    std::vector<std::u16string> texts;
    CComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(from->selectNodes(CComBSTR(path), &list), S_OK) << std::string(path, path + std::char_traits<char16_t>::length(path));
    if (!list)
        return texts;
    for (CComPtr<IXMLDOMNode> node; list->nextNode(&node) == S_OK;)
        texts.push_back(Text(node));
    return texts;
}

// A dispatch object that hands out a text, as the storage server's
// listings do.
class CTextSource final : public CUnknownImpl<IXmlTextSource> {
public:
    CTextSource(std::u16string text, HRESULT result)
        : m_text(std::move(text))
        , m_result(result)
    {
    }
    // The caller receives a newly allocated BSTR that it has to free. When a failure was asked
    // for, the function returns before it touches the out-parameter.
    HRESULT get_xml(BSTR* text) override
    {
        if (FAILED(m_result))
            return m_result;
        *text = SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size()));
        return S_OK;
    }

private:
    std::u16string m_text;
    // Handed back only if it is a failure code; with a success code get_xml delivers the text and
    // returns S_OK.
    HRESULT m_result;
};

// Offers IDispatch alone, neither a document nor a text source, to reach the E_NOINTERFACE answer
// of load.
class CPlainDispatch final : public CUnknownImpl<IDispatch> { };

} // namespace

// The declaration is the first child, named "xml", however the text came
// and whatever it is encoded in; without one the element comes first.
TEST_F(XmlDomTest, TheDeclarationIsTheFirstChildNamedXml)
{
    const std::u16string wide = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<List><Bin/></List>";
    const std::u16string withBom = u"\uFEFF" + wide;
    const std::string utf16le(reinterpret_cast<const char*>(withBom.data()), withBom.size() * 2);
    std::string utf16be;
    // Builds the big-endian form by hand, high byte first, from the text without a mark: '<'
    // becomes 00 3C. The parser has to tell the byte order from these first bytes alone.
    for (char16_t unit : wide) {
        utf16be += static_cast<char>(unit >> 8);
        utf16be += static_cast<char>(unit & 0xFF);
    }
    // The expected text is what stands between the target and the closing mark, with the quotes as
    // written and the outer blanks removed: the double spaces around version='1.0'
    // standalone='yes' are gone. The two UTF-16 files declare UTF-8, yet must be read by their
    // actual bytes.
    struct CCase {
        const char* what;
        std::string file;      // loaded from a file when not empty
        std::u16string text;   // else through loadXML
        const char16_t* declaration; // null: none
    } const cases[] = {
        { "UTF-16 text declaring UTF-8", {}, wide, u"version=\"1.0\" encoding=\"UTF-8\"" },
        { "UTF-8 file", "<?xml  version='1.0' standalone='yes'  ?><List/>", {}, u"version='1.0' standalone='yes'" },
        { "UTF-8 file with its mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><List/>", {}, u"version=\"1.0\"" },
        { "UTF-16LE file with its mark", utf16le, {}, u"version=\"1.0\" encoding=\"UTF-8\"" },
        { "UTF-16BE file without a mark", utf16be, {}, u"version=\"1.0\" encoding=\"UTF-8\"" },
        { "no declaration", {}, u"<List><Bin/></List>", nullptr },
        { "a processing instruction that only looks like one", "<?xml-stylesheet href='a'?><List/>", {}, nullptr },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(c.file.empty() ? doc->loadXML(CComBSTR(c.text), &ok) : LoadFile(doc, c.file, &ok), S_OK);
        CComPtr<IXMLDOMNode> first;
        ASSERT_EQ(doc->get_firstChild(&first), S_OK);
        if (!c.declaration) {
            // For these rows the first child is the List element or the xml-stylesheet
            // instruction, whose name merely begins with "xml".
            EXPECT_NE(BaseName(first), u"xml");
            continue;
        }
        EXPECT_EQ(Type(first), NODE_PROCESSING_INSTRUCTION);
        EXPECT_EQ(Name(first), u"xml");
        EXPECT_EQ(BaseName(first), u"xml");
        EXPECT_EQ(Text(first), c.declaration);
        CComPtr<IXMLDOMNode> next;
        // In the rows made from `wide` a line break separates the declaration from the element,
        // but it does not appear as a node between them.
        ASSERT_EQ(first->get_nextSibling(&next), S_OK);
        EXPECT_EQ(Name(next), u"List");
        // The declaration is no element and adds nothing to the text.
        EXPECT_EQ(Name(Root(doc)), u"List");
        EXPECT_EQ(Text(doc), u"");
        CComPtr<IXMLDOMNamedNodeMap> none;
        EXPECT_EQ(first->get_attributes(&none), S_FALSE);
        EXPECT_FALSE(none);
    }
}

TEST_F(XmlDomTest, PathsSelectNodesInDocumentOrder)
{
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(doc->loadXML(CComBSTR(u"<?xml version=\"1.0\"?><XML><Data><Movie n=\"1\">one</Movie><Other/>"
                                    u"<Movie n=\"2\">two</Movie></Data><Data><Movie n=\"3\">three</Movie></Data>"
                                    u"<p:Movie xmlns:p=\"urn:x\">prefixed</p:Movie></XML>"),
                  &ok),
        S_OK);
    EXPECT_EQ(Selected(doc, u"XML/Data/Movie"), (std::vector<std::u16string> { u"one", u"two", u"three" }));
    EXPECT_EQ(Selected(doc, u"XML/Data/Movie/@n"), (std::vector<std::u16string> { u"1", u"2", u"3" }));
    EXPECT_EQ(Selected(doc, u"//Movie[@n='2']"), (std::vector<std::u16string> { u"two" }));
    EXPECT_TRUE(Selected(doc, u"XML/Nothing").empty());
    // The declaration answers as a processing instruction, not as an element.
    EXPECT_TRUE(Selected(doc, u"xml").empty());
    // The text of the declaration node is its content without the target, the same form the
    // declaration test expects.
    EXPECT_EQ(Selected(doc, u"processing-instruction('xml')"), (std::vector<std::u16string> { u"version=\"1.0\"" }));
    // Relative to a node, and up from it.
    CComPtr<IXMLDOMNodeList> datas;
    ASSERT_EQ(doc->getElementsByTagName(CComBSTR(u"Data"), &datas), S_OK);
    CComPtr<IXMLDOMNode> second;
    ASSERT_EQ(datas->get_item(1, &second), S_OK);
    EXPECT_EQ(Selected(second, u"Movie"), (std::vector<std::u16string> { u"three" }));
    // The position counts within each parent, so Movie[1] is the first Movie of every Data: "one"
    // from the first and "three" from the second. It does not mean the first hit overall.
    EXPECT_EQ(Selected(second, u"../Data/Movie[1]"), (std::vector<std::u16string> { u"one", u"three" }));
    // Namespace nodes are no nodes of the document; they are left out.
    EXPECT_TRUE(Selected(doc, u"//namespace::*").empty());

    // Several kinds of failure share one code. "XML/[" does not parse, count(XML) is a valid
    // expression that yields a number and not nodes, and the prefix p is bound only inside the
    // document, on p:Movie, which does not make it known to a path.
    for (const char16_t* bad : { u"XML/[", u"count(XML)", u"p:Movie", u"" }) {
        CComPtr<IXMLDOMNodeList> list;
        EXPECT_EQ(doc->selectNodes(CComBSTR(bad), &list), E_FAIL);
        EXPECT_FALSE(list);
    }
    // A zero inside the path would cut it short.
    CComPtr<IXMLDOMNodeList> list;
    // The view covers all 6 units, including the zero after XML and the "/x" behind it, so the
    // BSTR carries them too. The path is refused as a bad argument, not cut down to "XML" and
    // evaluated.
    EXPECT_EQ(doc->selectNodes(CComBSTR(std::u16string_view(u"XML\0/x", 6)), &list), E_INVALIDARG);
}

TEST_F(XmlDomTest, AttributesAreNodesWithTheirValueAsText)
{
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(doc->loadXML(CComBSTR(u"<Clip xmlns:q=\"urn:q\" Name=\"a &amp; b\" q:Frames=\"30\" Empty=\"\">t</Clip>"), &ok),
        S_OK);
    CComPtr<IXMLDOMElement> clip = Root(doc);
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(clip->get_attributes(&attributes), S_OK);
    long length = 0;
    EXPECT_EQ(attributes->get_length(&length), S_OK);
    // Name, q:Frames and Empty are counted; xmlns:q is not.
    EXPECT_EQ(length, 3); // the namespace declaration is not one

    CComPtr<IXMLDOMNode> name, frames, empty, missing, local;
    ASSERT_EQ(attributes->getNamedItem(CComBSTR(u"Name"), &name), S_OK);
    EXPECT_EQ(Type(name), NODE_ATTRIBUTE);
    EXPECT_EQ(Text(name), u"a & b");
    ASSERT_EQ(attributes->getNamedItem(CComBSTR(u"q:Frames"), &frames), S_OK);
    EXPECT_EQ(Name(frames), u"q:Frames");
    EXPECT_EQ(BaseName(frames), u"Frames");
    EXPECT_EQ(Text(frames), u"30");
    ASSERT_EQ(attributes->getNamedItem(CComBSTR(u"Empty"), &empty), S_OK);
    EXPECT_EQ(Text(empty), u"");
    // Lookup goes by the qualified name, as getElementsByTagName does, so the base name alone
    // finds nothing.
    EXPECT_EQ(attributes->getNamedItem(CComBSTR(u"Frames"), &local), S_FALSE);
    EXPECT_EQ(attributes->getNamedItem(CComBSTR(u"Absent"), &missing), S_FALSE);
    EXPECT_FALSE(missing);
    CComPtr<IXMLDOMNode> beyond;
    EXPECT_EQ(attributes->get_item(3, &beyond), S_FALSE);

    // An attribute stands beside the tree.
    CComPtr<IXMLDOMNode> parent, sibling, child;
    // The attribute belongs to Clip and others follow it there, yet it reports neither a parent
    // nor a sibling. Its value is read from the node itself, not from a text child.
    EXPECT_EQ(name->get_parentNode(&parent), S_FALSE);
    EXPECT_EQ(name->get_nextSibling(&sibling), S_FALSE);
    EXPECT_EQ(name->get_firstChild(&child), S_FALSE);
    EXPECT_EQ(BaseName(clip), u"Clip");

    // Only elements have attributes; a text's base name is empty.
    CComPtr<IXMLDOMNode> text;
    ASSERT_EQ(clip->get_firstChild(&text), S_OK);
    CComPtr<IXMLDOMNamedNodeMap> none;
    EXPECT_EQ(text->get_attributes(&none), S_FALSE);
    EXPECT_EQ(BaseName(text), u"");
}

TEST_F(XmlDomTest, LoadsFromADispatchObject)
{
    const std::u16string listing = u"<?xml version=\"1.0\"?><List><Bin Name=\"b\"/></List>";
    CComPtr<IXMLDOMDocument2> source = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(source->loadXML(CComBSTR(listing), &ok), S_OK);

    // Another document: its tree is copied, declaration and all, and the two
    // go their own ways after.
    CComPtr<IXMLDOMDocument2> doc = NewDocument();
    ok = VARIANT_FALSE;
    // The cast to IDispatch* hands over the object itself, which load then asks for what it can
    // provide.
    EXPECT_EQ(doc->load(CComVariant(static_cast<IDispatch*>(source.p)), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // Replacing the source's tree afterwards shows that the copy does not depend on it: `doc`
    // still has the declaration and List.
    ASSERT_EQ(source->loadXML(CComBSTR(u"<Other/>"), &ok), S_OK);
    CComPtr<IXMLDOMNode> first;
    ASSERT_EQ(doc->get_firstChild(&first), S_OK);
    EXPECT_EQ(Name(first), u"xml");
    EXPECT_EQ(Name(Root(doc)), u"List");
    // Loading a document from itself keeps what it holds.
    EXPECT_EQ(doc->load(CComVariant(static_cast<IDispatch*>(doc.p)), &ok), S_OK);
    // Source and target are the same object here, so the tree must be copied before the old one is
    // let go.
    EXPECT_EQ(Name(Root(doc)), u"List");

    // The result tells the cases apart: a text that does not parse is S_FALSE, a failing source
    // passes on its own code, an object with neither interface is E_NOINTERFACE, and a null
    // pointer is E_INVALIDARG.
    struct CCase {
        const char* what;
        CComPtr<IDispatch> object;
        HRESULT expected;
    } const cases[] = {
        { "text source", MakeComObject<CTextSource>(listing, S_OK), S_OK },
        { "text source with a broken text", MakeComObject<CTextSource>(u"<List>", S_OK), S_FALSE },
        { "text source that fails", MakeComObject<CTextSource>(listing, E_ACCESSDENIED), E_ACCESSDENIED },
        { "object offering neither", MakeComObject<CPlainDispatch>(), E_NOINTERFACE },
        { "no object", {}, E_INVALIDARG },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(doc->loadXML(CComBSTR(u"<before/>"), &ok), S_OK);
        // Starts as the opposite of what is expected, so load has to write the flag whether it
        // succeeds or fails.
        ok = c.expected == S_OK ? VARIANT_FALSE : VARIANT_TRUE;
        EXPECT_EQ(doc->load(CComVariant(c.object.p), &ok), c.expected);
        EXPECT_EQ(ok, c.expected == S_OK ? VARIANT_TRUE : VARIANT_FALSE);
        CComPtr<IXMLDOMElement> root;
        // In this table the error codes empty the document just as S_FALSE does; <before/>
        // survives none of them.
        EXPECT_EQ(doc->get_documentElement(&root), c.expected == S_OK ? S_OK : S_FALSE);
        if (root) {
            EXPECT_EQ(Name(root), u"List");
        }
    }

    // A null text is no document.
    ok = VARIANT_TRUE;
    // A null BSTR is treated like text that does not parse, not as a bad argument.
    EXPECT_EQ(doc->loadXML(nullptr, &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
}
