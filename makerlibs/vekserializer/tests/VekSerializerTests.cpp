/*
 * Drives the library the way its callers do: the exports are fetched from the loaded module, a
 * class factory makes the document, and everything else is reached through nodes and lists taken
 * from it. Most tests write XML bytes to a temporary folder, load them and compare results and
 * texts; others build a tree in memory, and two save a document and load the result into a second
 * one. The fixture checks after each test that no library object is left alive, so references must
 * be gone by the end of the test body.
 */
#include "makerlibs/vekserializer/VekSerializer.h"

#include "platform/com/Com.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/OpenWatch.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The blanks around 140, the CDATA section followed by an entity, the value that holds an element,
// the repeated Twice and the second Kavel under another prefix are each relied on by a check
// below. Changing one of them changes expected counts or texts.
constexpr char kSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<kavel:kavel xmlns:kavel="http://www.orvane.com/ns/kavel" xmlns:skinsetting="http://www.orvane.com/ns/kavel/skinsetting">
  <skinsetting:skinsetting>
    <skinsetting:Kavel>
      <skinsetting:Skin>Blue Steel</skinsetting:Skin>
      <skinsetting:SkinColorR> 140 </skinsetting:SkinColorR>
      <skinsetting:Note><![CDATA[a<b]]> &amp; c</skinsetting:Note>
      <skinsetting:Group><skinsetting:Inner>1</skinsetting:Inner></skinsetting:Group>
    </skinsetting:Kavel>
    <skinsetting:Twice/>
    <skinsetting:Twice/>
    <other:Kavel xmlns:other="urn:other"/>
  </skinsetting:skinsetting>
</kavel:kavel>
)";

// Pointers to library objects belong in the test body, where they are released before TearDown
// runs. One kept as a fixture member would still be alive when the objects are counted.
class VekSerializerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_module = LoadLibraryW(u"VekSerializer.dll");
        // A fatal failure in SetUp keeps the test body from running, so the tests call both
        // exports without checking them for null.
        ASSERT_NE(m_module, nullptr);
        m_getClassObject = EntryAs<LPFNGETCLASSOBJECT>(GetProcAddress(m_module, "DllGetClassObject"));
        m_canUnloadNow = EntryAs<LPFNCANUNLOADNOW>(GetProcAddress(m_module, "DllCanUnloadNow"));
        ASSERT_NE(m_getClassObject, nullptr);
        ASSERT_NE(m_canUnloadNow, nullptr);
    }
    void TearDown() override
    {
        // Counted before the module is freed; a single unreleased node, list, text or factory
        // makes this fail for the test that leaked it.
        EXPECT_EQ(GetVekSerializerObjectCount(), 0);
        FreeLibrary(m_module);
    }

    // Goes straight to the exported DllGetClassObject, as the class is not registered with COM.
    // The factory is released on return, so only the document still counts as alive.
    CComPtr<IVekXmlDocument> NewDocument()
    {
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(m_getClassObject(CLSID_VekXmlDocument, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
        CComPtr<IVekXmlDocument> doc;
        // Without a factory the failure is already recorded, and the null document is returned
        // instead of calling through a null pointer.
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVekXmlDocument, doc.ReceiveVoid()), S_OK);
            EXPECT_EQ(doc->InitNew(), S_OK);
        }
        return doc;
    }

    // Only for files that must load. Tests of refused files write the bytes themselves and call
    // Load directly, since a failure here would count against the test.
    CComPtr<IVekXmlDocument> LoadText(const std::string& name, const std::string& bytes)
    {
        WriteWholeFile(m_dir.Path() / name, bytes);
        CComPtr<IVekXmlDocument> doc = NewDocument();
        EXPECT_EQ(doc->Load(m_dir.Wide(name).c_str()), S_OK);
        EXPECT_EQ(doc->AfterLoad(), S_OK);
        return doc;
    }

    // Asks the document each time, so after a successful Load it gives the root of the new tree,
    // while a pointer kept from an earlier call stays with the old one.
    static CComPtr<IVekXmlNode> Root(IVekXmlDocument* doc)
    {
        CComPtr<IVekXmlNode> root;
        EXPECT_EQ(doc->GetRootElement(&root), S_OK);
        return root;
    }

    // Null unless exactly one child matches, so null stands for none as well as for several:
    // skinsetting:Twice, present two times, would give null. Tests also use the null result to
    // show that an element is absent.
    static CComPtr<IVekXmlNode> Only(IVekXmlNode* node, const char16_t* name)
    {
        CComPtr<IVekXmlNodeList> list;
        EXPECT_EQ(node->SelectNodes(name, &list), S_OK);
        CComPtr<IVekXmlNode> found;
        if (list && list->GetCount() == 1) {
            EXPECT_EQ(list->GetItem(0, &found), S_OK);
        }
        return found;
    }

    // The bracketed read the callers make; the HRESULT of the read.
    static HRESULT ReadText(IVekXmlNode* node, std::u16string& text)
    {
        EXPECT_EQ(node->BeginTextRead(), S_OK);
        CComPtr<IVekString> value;
        const HRESULT hr = node->GetText(&value);
        EXPECT_EQ(node->EndTextRead(), S_OK);
        // The text object outlives the bracket, so it can be read after the close. When the read
        // hands out nothing, the caller's string stays as it was, which lets a test tell an empty
        // text from no text.
        if (value)
            text = value->GetString();
        return hr;
    }

    CTempDir m_dir;
    HMODULE m_module { nullptr };
    LPFNGETCLASSOBJECT m_getClassObject { nullptr };
    LPFNCANUNLOADNOW m_canUnloadNow { nullptr };
};

// The module registers itself once for the whole test program.
const HMODULE g_registered = RegisterVekSerializerModule();

TEST_F(VekSerializerTest, ReadsTheSettingsOfAFile)
{
    ASSERT_NE(g_registered, nullptr);
    CComPtr<IVekXmlDocument> doc = LoadText("VekGuiSettings.esp", kSettings);
    CComPtr<IVekXmlNode> root = Root(doc);
    ASSERT_TRUE(root);

    // Selection is by qualified name among the children only.
    const struct {
        // One row matches. The others give 0 because a local name alone does not match a prefixed
        // element, because the prefix differs, and because skinsetting:Kavel is a grandchild of
        // the root, not a child.
        const char16_t* name;
        LONG count;
    } selections[] = {
        { u"skinsetting:skinsetting", 1 },
        { u"skinsetting", 0 },
        { u"kavel:skinsetting", 0 },
        { u"skinsetting:Kavel", 0 },
    };
    for (const auto& s : selections) {
        CComPtr<IVekXmlNodeList> list;
        ASSERT_EQ(root->SelectNodes(s.name, &list), S_OK);
        // Narrows the first five characters of the name for the failure message, so a name added
        // to the table needs at least five.
        EXPECT_EQ(list->GetCount(), s.count) << std::string(s.name, s.name + 5);
    }
    CComPtr<IVekXmlNode> settings = Only(root, u"skinsetting:skinsetting");
    ASSERT_TRUE(settings);
    CComPtr<IVekXmlNodeList> twice;
    ASSERT_EQ(settings->SelectNodes(u"skinsetting:Twice", &twice), S_OK);
    EXPECT_EQ(twice->GetCount(), 2);
    CComPtr<IVekXmlNode> past;
    // With two items the valid indexes are 0 and 1; both the index just past the end and a
    // negative one must leave the pointer null.
    EXPECT_EQ(twice->GetItem(2, &past), S_FALSE);
    EXPECT_EQ(twice->GetItem(-1, &past), S_FALSE);
    EXPECT_EQ(past.p, nullptr);

    // The sibling other:Kavel has the same local name, so exactly one match here shows that the
    // prefix is compared.
    CComPtr<IVekXmlNode> kavel = Only(settings, u"skinsetting:Kavel");
    ASSERT_TRUE(kavel);
    // Text comes back untrimmed, blanks included, and character data is joined across node kinds:
    // the CDATA part a<b and the parsed part with its entity give a<b & c. Group is still found by
    // GetValueChild; only reading its text fails.
    const struct {
        const char16_t* name;
        HRESULT read;
        const char16_t* text;
    } values[] = {
        { u"Skin", S_OK, u"Blue Steel" },
        { u"SkinColorR", S_OK, u" 140 " },
        { u"Note", S_OK, u"a<b & c" },
        { u"Group", E_FAIL, u"" }, // holds elements: not a value
    };
    for (const auto& v : values) {
        CComPtr<IVekXmlNode> child;
        ASSERT_EQ(kavel->GetValueChild(v.name, &child), S_OK);
        std::u16string text;
        EXPECT_EQ(ReadText(child, text), v.read);
        EXPECT_EQ(text, v.text);
    }
    CComPtr<IVekXmlNode> missing;
    EXPECT_EQ(kavel->GetValueChild(u"SkinColorG", &missing), S_FALSE);
    EXPECT_EQ(missing.p, nullptr);

    // A read outside its bracket is refused; an unmatched close too.
    CComPtr<IVekXmlNode> skin;
    ASSERT_EQ(kavel->GetValueChild(u"Skin", &skin), S_OK);
    CComPtr<IVekString> text;
    // The brackets opened in the loop above were all closed again, so this read has none around
    // it.
    EXPECT_EQ(skin->GetText(&text), E_UNEXPECTED);
    EXPECT_EQ(skin->EndTextRead(), E_UNEXPECTED);
}

TEST_F(VekSerializerTest, IntegerValues)
{
    // 2147483647 is the largest 32-bit value, and one more must fail, not wrap round. Trailing
    // letters, a hexadecimal form, an empty text and an element that holds an element fail as
    // well.
    const struct {
        const char* text;
        HRESULT hr;
        LONG value;
    } cases[] = {
        { "42", S_OK, 42 },
        { " -7 ", S_OK, -7 },
        { "+5", S_OK, 5 },
        { "2147483647", S_OK, 2147483647 },
        { "2147483648", E_FAIL, 99 },
        { "12ab", E_FAIL, 99 },
        { "0x10", E_FAIL, 99 },
        { "", E_FAIL, 99 },
        { "<v>1</v>", E_FAIL, 99 },
    };
    // Each case becomes an element named after its index, so the text begins <r><v0>42</v0><v1> -7
    // </v1> and the second loop can find each one by name.
    std::string body = "<r>";
    for (size_t i = 0; i < std::size(cases); ++i)
        body += "<v" + std::to_string(i) + ">" + cases[i].text + "</v" + std::to_string(i) + ">";
    CComPtr<IVekXmlDocument> doc = LoadText("numbers.xml", body + "</r>");
    CComPtr<IVekXmlNode> root = Root(doc);
    ASSERT_TRUE(root);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        // The index is turned into a single digit, which holds for indexes 0 to 9; the nine cases
        // use 0 to 8.
        const std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        CComPtr<IVekXmlNode> child;
        ASSERT_EQ(root->GetValueChild(name.c_str(), &child), S_OK);
        // 99 is none of the numbers read successfully, so finding it afterwards shows that a
        // failed read did not touch the variable. GetInteger is called here without a text
        // bracket, unlike GetText.
        LONG value = 99;
        EXPECT_EQ(child->GetInteger(&value), cases[i].hr);
        EXPECT_EQ(value, cases[i].value);
    }
}

// A file that cannot be had leaves the document as it was.
TEST_F(VekSerializerTest, AFailedLoadKeepsTheDocument)
{
    CComPtr<IVekXmlDocument> doc = LoadText("first.xml", "<a:first xmlns:a=\"urn:a\"/>");
    CComPtr<IVekXmlNode> mark;
    // This element exists in memory and in none of the files, so finding it after a refused load
    // proves that the tree is still the same one, not a fresh reading of first.xml.
    ASSERT_EQ(Root(doc)->CreateChildElement(nullptr, nullptr, u"mark", &mark), S_OK);
    WriteWholeFile(m_dir.Path() / "broken.xml", "<a:first xmlns:a=\"urn:a\">");
    WriteWholeFile(m_dir.Path() / "second.xml", "<second/>");
    // Well formed, but a document over 1 MiB is refused before it is parsed.
    WriteWholeFile(m_dir.Path() / "huge.xml", "<a:first xmlns:a=\"urn:a\" v=\"" + std::string(1 << 20, 'x') + "\"/>");
    // Blanks after the root element are well-formed XML, so padding brings the file to exactly
    // 1048576 bytes without changing its content. The attribute in huge.xml alone has that many
    // characters, which puts the whole file over the limit.
    const std::string fits = "<a:first xmlns:a=\"urn:a\" v=\"\"/>";
    WriteWholeFile(m_dir.Path() / "fits.xml", fits + std::string((1 << 20) - fits.size(), ' '));
    for (const std::string name : { "missing.xml", "broken.xml", "", "huge.xml" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(doc->Load(m_dir.Wide(name).c_str()), E_FAIL);
        EXPECT_TRUE(Only(Root(doc), u"mark") != nullptr);
    }
    EXPECT_EQ(doc->Load(nullptr), E_POINTER);
    {
        // A second document takes this successful load; on the first one it would replace the tree
        // that carries the mark.
        CComPtr<IVekXmlDocument> other = LoadText("small.xml", "<small/>");
        EXPECT_EQ(other->Load(m_dir.Wide("fits.xml").c_str()), S_OK); // exactly 1 MiB still reads
    }

    // The long form of the path names the same file.
    CComPtr<IVekXmlNode> before = Root(doc);
    ASSERT_EQ(doc->Load((u"\\\\?\\" + m_dir.Wide("second.xml")).c_str()), S_OK);
    CComPtr<IVekXmlNode> after = Root(doc);
    // The new element goes into the tree just loaded. If both roots shared one tree, the last
    // check would find it under the old root too.
    CComPtr<IVekXmlNode> child;
    EXPECT_EQ(after->CreateChildElement(nullptr, nullptr, u"x", &child), S_OK);
    EXPECT_TRUE(Only(after, u"x") != nullptr);
    // A node taken before the load keeps the tree it came from.
    EXPECT_TRUE(Only(before, u"x") == nullptr);
}

TEST_F(VekSerializerTest, BuildsElementsInMemory)
{
    CComPtr<IVekXmlDocument> doc = NewDocument();
    CComPtr<IVekXmlNode> root;
    EXPECT_EQ(doc->GetRootElement(&root), S_FALSE);
    EXPECT_EQ(root.p, nullptr);
    EXPECT_EQ(doc->SetEncoding(u"UTF-8"), S_OK);
    EXPECT_EQ(doc->SetEncoding(u""), E_INVALIDARG);
    // The refused call must not leave a root behind, or the next one would answer E_UNEXPECTED.
    EXPECT_EQ(doc->CreateRootElement(u"urn:k", u"kavel", u"", &root), E_INVALIDARG);
    ASSERT_EQ(doc->CreateRootElement(u"urn:k", u"kavel", u"kavel", &root), S_OK);
    CComPtr<IVekXmlNode> again;
    EXPECT_EQ(doc->CreateRootElement(u"urn:k", u"kavel", u"kavel", &again), E_UNEXPECTED);

    CComPtr<IVekXmlNode> settings, product, unprefixed;
    // The two elements below settings share the local name Kavel and differ only in prefix, so
    // each qualified name must later find exactly one of them.
    ASSERT_EQ(root->CreateChildElement(u"urn:k/s", u"skinsetting", u"skinsetting", &settings), S_OK);
    ASSERT_EQ(settings->CreateChildElement(u"urn:k/s", u"skinsetting", u"Kavel", &product), S_OK);
    ASSERT_EQ(settings->CreateChildElement(nullptr, nullptr, u"Kavel", &unprefixed), S_OK);
    EXPECT_EQ(settings->CreateChildElement(nullptr, nullptr, nullptr, &unprefixed), E_INVALIDARG);

    // Starts again from the document instead of using the pointers just returned, which shows that
    // the new elements are part of its tree.
    CComPtr<IVekXmlNode> fromRoot = Only(Root(doc), u"skinsetting:skinsetting");
    ASSERT_TRUE(fromRoot);
    EXPECT_TRUE(Only(fromRoot, u"skinsetting:Kavel") != nullptr);
    EXPECT_TRUE(Only(fromRoot, u"Kavel") != nullptr);
    // Starts out non-empty so that the comparison shows an element without text still hands out a
    // text object, an empty one.
    std::u16string text = u"unchanged";
    EXPECT_EQ(ReadText(product, text), S_OK);
    EXPECT_EQ(text, u"");

    // InitNew empties the document.
    EXPECT_EQ(doc->InitNew(), S_OK);
    CComPtr<IVekXmlNode> gone;
    EXPECT_EQ(doc->GetRootElement(&gone), S_FALSE);
}

// Every object the library hands out keeps it in use, a cached class
// object too; a node outlives its document.
TEST_F(VekSerializerTest, ObjectsKeepTheLibraryInUse)
{
    EXPECT_EQ(m_canUnloadNow(), S_OK);
    CComPtr<IVekXmlNode> root;
    {
        // The document is released at the end of this block, leaving the root node as the only
        // object alive. Its value must still be readable after that.
        CComPtr<IVekXmlDocument> doc = LoadText("keep.xml", "<k>7</k>");
        EXPECT_EQ(m_canUnloadNow(), S_FALSE);
        root = Root(doc);
    }
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    LONG value = 0;
    EXPECT_EQ(root->GetInteger(&value), S_OK);
    EXPECT_EQ(value, 7);
    root = nullptr;
    EXPECT_EQ(m_canUnloadNow(), S_OK);

    // An interface id passed as the class id names a class the library does not have.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_getClassObject(IID_IVekXmlDocument, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(m_getClassObject(CLSID_VekXmlDocument, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    CComPtr<IVekXmlNode> wrong;
    // The factory makes documents only, so asking for a node fails. Once the factory is released
    // the library must be free to unload, which shows that the failed creation left no object
    // behind.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVekXmlNode, wrong.ReceiveVoid()), E_NOINTERFACE);
    factory = nullptr;
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

// A settings document is a user's file: what it names outside itself (an
// external DTD, a file entity, a URL) is never read or fetched.
TEST_F(VekSerializerTest, ReadsNothingBeyondTheDocument)
{
    // Non-blocking, so that the accept calls below return at once when nobody has connected. A
    // connection waits in the queue of a listening socket until it is accepted, so an attempt made
    // during a load would still be seen afterwards.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    // The port was left at zero for the system to choose; this reads back the chosen one for the
    // URL.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.dtd";

    const auto secret = m_dir.Path() / "secret.txt";
    const auto dtd = m_dir.Path() / "outside.dtd";
    WriteWholeFile(secret, "SECRET");
    WriteWholeFile(dtd, "<!ENTITY fromdtd \"FROM-DTD\">\n");
    // The watches begin after both files are written, so the test's own writes are not taken for
    // reads. They must be confirmed as running, because the zeros expected below would otherwise
    // prove nothing.
    COpenWatch secretWatch(secret), dtdWatch(dtd);
    ASSERT_TRUE(secretWatch.IsWatching() && dtdWatch.IsWatching());

    // Four ways to point outside: an entity naming a file, an entity defined in an external DTD
    // file, a DTD at a URL, and a parameter entity at a URL that is used inside the DTD itself.
    // LoadText expects each document to load all the same.
    const std::string documents[] = {
        "<!DOCTYPE r [<!ENTITY ext SYSTEM \"secret.txt\">]>\n<r><Skin>a&ext;b</Skin></r>",
        "<!DOCTYPE r SYSTEM \"outside.dtd\">\n<r><Skin>a&fromdtd;b</Skin></r>",
        "<!DOCTYPE r SYSTEM \"" + url + "\">\n<r><Skin>ab</Skin></r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]>\n<r><Skin>ab</Skin></r>",
    };
    for (const std::string& bytes : documents) {
        SCOPED_TRACE(bytes);
        CComPtr<IVekXmlDocument> doc = LoadText("VekGuiSettings.esp", bytes);
        CComPtr<IVekXmlNode> root = Root(doc), skin;
        ASSERT_TRUE(root);
        ASSERT_EQ(root->GetValueChild(u"Skin", &skin), S_OK);
        std::u16string text;
        EXPECT_EQ(ReadText(skin, text), S_OK);
        // The first two documents have an entity reference between the letters, and it must
        // contribute nothing, neither the file's content nor the reference itself.
        EXPECT_EQ(text, u"ab");
        EXPECT_EQ(secretWatch.Take(), 0);
        EXPECT_EQ(dtdWatch.Take(), 0);
        EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    }
    close(listener);
}

} // namespace

// What a document built in memory saves reads back as it was built; the
// texts and integers set on it included.
TEST_F(VekSerializerTest, SavesWhatItBuiltAndReadsItBack)
{
    CComPtr<IVekXmlDocument> doc = NewDocument();
    EXPECT_EQ(doc->Save(m_dir.Wide("none.xml").c_str()), E_UNEXPECTED);
    CComPtr<IVekXmlNode> root, info, name, count;
    ASSERT_EQ(doc->CreateRootElement(u"urn:k", u"kavel", u"kavel", &root), S_OK);
    ASSERT_EQ(root->CreateChildElement(nullptr, nullptr, u"info", &info), S_OK);
    ASSERT_EQ(info->CreateChildElement(nullptr, nullptr, u"name", &name), S_OK);
    ASSERT_EQ(info->CreateChildElement(nullptr, nullptr, u"count", &count), S_OK);
    // The markup characters must be escaped and the accented letter encoded by the writer, so
    // reading back the same string tests both directions.
    EXPECT_EQ(name->SetText(u"A <\u00e9> & B"), S_OK);
    EXPECT_EQ(count->SetInteger(-42), S_OK);
    // This element already has children, so neither setter may replace them; both are looked up
    // again after the reload.
    EXPECT_EQ(info->SetText(u"x"), E_FAIL);
    EXPECT_EQ(info->SetInteger(1), E_FAIL);

    ASSERT_EQ(doc->Save(m_dir.Wide("saved.xml").c_str()), S_OK);
    EXPECT_EQ(doc->AfterSave(), S_OK);
    EXPECT_EQ(doc->Save(m_dir.Wide("no folder/saved.xml").c_str()), E_FAIL);

    // A separate document, so that what is read can come only from the file.
    CComPtr<IVekXmlDocument> back = NewDocument();
    ASSERT_EQ(back->Load(m_dir.Wide("saved.xml").c_str()), S_OK);
    CComPtr<IVekXmlNode> backInfo = Only(Root(back), u"info");
    ASSERT_TRUE(backInfo);
    CComPtr<IVekXmlNode> backName, backCount;
    ASSERT_EQ(backInfo->GetValueChild(u"name", &backName), S_OK);
    std::u16string text;
    EXPECT_EQ(ReadText(backName, text), S_OK);
    EXPECT_EQ(text, u"A <\u00e9> & B");
    ASSERT_EQ(backInfo->GetValueChild(u"count", &backCount), S_OK);
    LONG value = 0;
    EXPECT_EQ(backCount->GetInteger(&value), S_OK);
    EXPECT_EQ(value, -42);
}

// A loaded document saved again keeps its elements' namespaces and
// prefixes, so the skin library finds skinsetting:skinsetting in it again
// (found by the settings fuzz target: a saved file had lost them all).
TEST_F(VekSerializerTest, ALoadedDocumentSavedKeepsItsQualifiedNames)
{
    CComPtr<IVekXmlDocument> doc = LoadText("VekGuiSettings.esp", kSettings);
    ASSERT_EQ(doc->Save(m_dir.Wide("saved.esp").c_str()), S_OK);
    CComPtr<IVekXmlDocument> back = NewDocument();
    ASSERT_EQ(back->Load(m_dir.Wide("saved.esp").c_str()), S_OK);
    for (const char16_t* name : { u"skinsetting:skinsetting" }) {
        CComPtr<IVekXmlNodeList> list;
        ASSERT_EQ(Root(back)->SelectNodes(name, &list), S_OK);
        ASSERT_EQ(list->GetCount(), 1);
        CComPtr<IVekXmlNode> settings, kavels;
        ASSERT_EQ(list->GetItem(0, &settings), S_OK);
        CComPtr<IVekXmlNodeList> product, other;
        // The two prefixes are declared in different places, skinsetting on the root and other on
        // the element that uses it, and both must survive the save.
        ASSERT_EQ(settings->SelectNodes(u"skinsetting:Kavel", &product), S_OK);
        EXPECT_EQ(product->GetCount(), 1);
        ASSERT_EQ(settings->SelectNodes(u"other:Kavel", &other), S_OK);
        EXPECT_EQ(other->GetCount(), 1);
    }
    // SelectNodes matches on the prefix as written, so the lookups above would not notice a
    // changed namespace URI. The saved bytes are searched for the declaration itself and for the
    // prefixed root tag.
    const std::string saved = ReadWholeFile(m_dir.Path() / "saved.esp");
    EXPECT_NE(saved.find("xmlns:skinsetting=\"http://www.orvane.com/ns/kavel/skinsetting\""), std::string::npos);
    EXPECT_NE(saved.find("<kavel:kavel"), std::string::npos);
}
