/*
 * Tests reading and writing of settings nodes through CVekXMLAccess, and how its objects share one
 * loaded serializer library. Most tests build an access object, get a root by loading a sample
 * document or by creating one, and then check both the result code and the value left in the
 * output. The library is loaded with the first access object and freed with the last, so scopes
 * and destruction order matter here. The last test takes the library away to show that reads fall
 * back to their defaults.
 */
#include "skinlib/CVekXMLAccess.h"

#include "platform/com/Com.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Holds one case for each kind of read: a plain text, a number, a number field with words in it, a
// value that contains an element, and a product that appears twice. SkinColorB is left out on
// purpose.
constexpr char kSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<kavel:kavel xmlns:kavel="http://www.orvane.com/ns/kavel" xmlns:skinsetting="http://www.orvane.com/ns/kavel/skinsetting">
  <skinsetting:skinsetting>
    <skinsetting:Kavel>
      <skinsetting:Skin>Graphite</skinsetting:Skin>
      <skinsetting:SkinColorR>140</skinsetting:SkinColorR>
      <skinsetting:SkinColorG>many</skinsetting:SkinColorG>
      <skinsetting:Broken><skinsetting:Inner/></skinsetting:Broken>
    </skinsetting:Kavel>
    <skinsetting:Brellin/>
    <skinsetting:Brellin/>
  </skinsetting:skinsetting>
</kavel:kavel>
)";

// Registered during static initialisation, before any test runs; the handle is kept so that one
// test can unregister the library.
const HMODULE g_serializer = RegisterVekSerializerModule();

class XmlAccessTest : public ::testing::Test {
protected:
    // The test body's access objects and nodes are destroyed by now, so a library still loaded or
    // an object still counted is a leak.
    void TearDown() override
    {
        EXPECT_EQ(CVekXMLAccess::LibraryHandle(), nullptr);
        EXPECT_EQ(GetVekSerializerObjectCount(), 0);
    }

    // The settings node as the skin selector reaches it.
    CComPtr<IVekXmlNode> LoadSettings(CVekXMLAccess& access, const char16_t* product)
    {
        // Walks from the root through skinsetting to the product's node. Gives an empty pointer
        // when there is no document or the product is not found exactly once.
        WriteWholeFile(m_dir.Path() / "VekGuiSettings.esp", kSettings);
        IVekXmlDocument* doc = access.Document();
        EXPECT_NE(doc, nullptr);
        if (doc == nullptr)
            return {};
        EXPECT_EQ(doc->Load(m_dir.Wide("VekGuiSettings.esp").c_str()), S_OK);
        // Called after Load and before the root is asked for.
        EXPECT_EQ(doc->AfterLoad(), S_OK);
        CComPtr<IVekXmlNode> root, settings, node;
        EXPECT_EQ(doc->GetRootElement(&root), S_OK);
        EXPECT_EQ(access.SelectChild(root, u"skinsetting", &settings), S_OK);
        if (access.SelectChild(settings, product, &node) != S_OK)
            return {};
        return node;
    }

    CTempDir m_dir;
};

TEST_F(XmlAccessTest, TwoObjectsLoadTheLibraryOnce)
{
    // Held by pointer so that the test decides which object dies first.
    auto first = std::make_unique<CVekXMLAccess>();
    const HMODULE library = CVekXMLAccess::LibraryHandle();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetModuleLoadCount(library), 1);
    auto second = std::make_unique<CVekXMLAccess>();
    EXPECT_EQ(GetModuleLoadCount(library), 1);
    EXPECT_NE(first->Document(), nullptr);
    EXPECT_NE(second->Document(), nullptr);
    EXPECT_NE(second->Document(), first->Document());
    // The object that caused the load goes first, and the library must stay for the other.
    first.reset();
    EXPECT_EQ(CVekXMLAccess::LibraryHandle(), library);
    EXPECT_EQ(GetModuleLoadCount(library), 1);
    second.reset();
    EXPECT_EQ(GetModuleLoadCount(library), 0);
}

TEST_F(XmlAccessTest, ReadsNamedValuesWithDefaults)
{
    CVekXMLAccess access;
    CComPtr<IVekXmlNode> kavel = LoadSettings(access, u"Kavel");
    ASSERT_TRUE(kavel);

    const struct {
        const char16_t* name;
        HRESULT hr;
        const char16_t* text;
    } texts[] = {
        { u"Skin", S_OK, u"Graphite" },
        { u"Missing", E_FAIL, u"default" },
        { u"Broken", E_FAIL, u"default" }, // the value is there, its text read fails
    };
    for (const auto& t : texts) {
        // A leftover value, so a read that fails without writing its default is noticed.
        CString text = u"stale";
        EXPECT_EQ(access.GetValue(kavel, t.name, u"default", text), t.hr);
        EXPECT_EQ(text, CString(t.text));
    }
    // SkinColorG holds "many": the node is found, so the call reports S_OK, yet the value is the
    // default 128. Success therefore does not prove that a number was read.
    const struct {
        const char16_t* name;
        HRESULT hr;
        LONG value;
    } numbers[] = {
        { u"SkinColorR", S_OK, 140 },
        { u"SkinColorB", E_FAIL, 128 },
        { u"SkinColorG", S_OK, 128 }, // not a number: the read's result is not checked
    };
    for (const auto& n : numbers) {
        LONG value = -1;
        EXPECT_EQ(access.GetValue(kavel, n.name, 128, value), n.hr);
        EXPECT_EQ(value, n.value);
    }
    CString text;
    LONG value = 0;
    // For a null node the text read gives E_INVALIDARG and the integer read E_FAIL, but both still
    // store the default.
    EXPECT_EQ(access.GetValue(nullptr, u"Skin", u"d", text), E_INVALIDARG);
    EXPECT_EQ(text, CString(u"d"));
    EXPECT_EQ(access.GetValue(nullptr, u"SkinColorR", 5, value), E_FAIL);
    EXPECT_EQ(value, 5);
}

TEST_F(XmlAccessTest, ADoubledNodeCountsAsAbsent)
{
    CVekXMLAccess access;
    // Brellin occurs twice and Nothing not at all; the caller cannot tell the two apart.
    EXPECT_FALSE(LoadSettings(access, u"Brellin"));
    EXPECT_FALSE(LoadSettings(access, u"Nothing"));
    EXPECT_TRUE(LoadSettings(access, u"Kavel"));
}

TEST_F(XmlAccessTest, CreatesTheRootOfAnEmptyDocument)
{
    CVekXMLAccess access;
    CComPtr<IVekXmlNode> root;
    ASSERT_EQ(access.CreateRoot(&root), S_OK);
    CComPtr<IVekXmlNode> settings;
    // A newly created root has no children, so the first lookup fails and the same lookup succeeds
    // once the child is made.
    EXPECT_EQ(access.SelectChild(root, u"skinsetting", &settings), E_FAIL);
    CComPtr<IVekXmlNode> made;
    ASSERT_EQ(root->CreateChildElement(kVekRootNamespace, u"skinsetting", u"skinsetting", &made), S_OK);
    EXPECT_EQ(access.SelectChild(root, u"skinsetting", &settings), S_OK);

    // A fresh document replaces the one held.
    IVekXmlDocument* held = access.Document();
    held->AddRef();
    EXPECT_EQ(access.CreateDocument(&held), S_OK);
    CComPtr<IVekXmlNode> none;
    // S_FALSE means no root element. The earlier document had one, so this pointer is to the new
    // document.
    EXPECT_EQ(held->GetRootElement(&none), S_FALSE);
    held->Release();
    EXPECT_EQ(access.CreateDocument(nullptr), E_INVALIDARG);
}

// Texts and integers written below a node: added when missing, replaced
// when there; an empty text adds nothing; no node is refused.
TEST_F(XmlAccessTest, WritesTextAndIntegerChildren)
{
    CVekXMLAccess access;
    CComPtr<IVekXmlNode> root;
    ASSERT_EQ(access.CreateRoot(&root), S_OK);

    EXPECT_EQ(access.AddChildText(root, u"name", u"first"), S_OK);
    // S_FALSE is a success code, so SUCCEEDED does not reveal that nothing was added; the read of
    // "empty" further down shows it.
    EXPECT_EQ(access.AddChildText(root, u"empty", u""), S_FALSE);
    EXPECT_EQ(access.AddChildText(root, u"null", nullptr), S_FALSE);
    EXPECT_EQ(access.SetValue(root, u"name", u"second"), S_OK);
    // A single space is not an empty text: it is stored and later read back unchanged.
    EXPECT_EQ(access.SetValue(root, u"style", u" "), S_OK);
    EXPECT_EQ(AddChildInteger(root, u"count", 7), S_OK);
    EXPECT_EQ(SetChildInteger(root, u"count", 9), S_OK);
    EXPECT_EQ(SetChildInteger(root, u"paper", 1), S_OK);

    // The calls run while this table is being filled. Only AddChildText answers a null node with
    // E_INVALIDARG; the other three give E_FAIL.
    const struct {
        HRESULT got;
        HRESULT want;
    } refused[] = {
        { access.AddChildText(nullptr, u"x", u"y"), E_INVALIDARG },
        { access.SetValue(nullptr, u"x", u"y"), E_FAIL },
        { SetChildInteger(nullptr, u"x", 1), E_FAIL },
        { AddChildInteger(nullptr, u"x", 1), E_FAIL },
    };
    for (const auto& r : refused)
        EXPECT_EQ(r.got, r.want);

    CString text;
    EXPECT_EQ(access.GetValue(root, u"style", u"-", text), S_OK);
    EXPECT_EQ(std::u16string(text.GetString()), u" ");
    EXPECT_EQ(access.GetValue(root, u"empty", u"missing", text), E_FAIL);
    LONG value = 0;
    // The 9 replaced the 7 written before it, while "paper" had no earlier child and was added by
    // the set call.
    EXPECT_EQ(access.GetValue(root, u"count", 0, value), S_OK);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(access.GetValue(root, u"paper", 0, value), S_OK);
    EXPECT_EQ(value, 1);
    CComPtr<IVekXmlNodeList> names;
    ASSERT_EQ(root->SelectNodes(u"name", &names), S_OK);
    // One node after an add and a set shows that the set replaced the text and did not append a
    // second "name".
    EXPECT_EQ(names->GetCount(), 1);
    // A child that holds elements takes no text.
    CComPtr<IVekXmlNode> parent;
    ASSERT_EQ(root->GetValueChild(u"name", &parent), S_OK);
    CComPtr<IVekXmlNode> inner;
    ASSERT_EQ(parent->CreateChildElement(nullptr, nullptr, u"inner", &inner), S_OK);
    EXPECT_EQ(access.SetValue(root, u"name", u"third"), E_FAIL);
    EXPECT_EQ(SetChildInteger(root, u"name", 3), E_FAIL);
}

// Without the library the program still runs: no document, every read its
// default.
TEST_F(XmlAccessTest, WithoutTheLibraryEveryReadGivesItsDefault)
{
    // Must come before the access object is built, since a library already loaded would hide the
    // case.
    UnregisterModule(g_serializer);
    {
        CVekXMLAccess access;
        EXPECT_EQ(access.Document(), nullptr);
        CComPtr<IVekXmlNode> root;
        EXPECT_EQ(access.CreateRoot(&root), E_FAIL);
        IVekXmlDocument* doc = nullptr;
        EXPECT_EQ(access.CreateDocument(&doc), E_FAIL);
        EXPECT_EQ(doc, nullptr);
        CString text;
        // The root is still null because CreateRoot failed, hence the code for a null node.
        EXPECT_EQ(access.GetValue(root, u"Skin", u"", text), E_INVALIDARG);
        // A later object does not try again while one is alive.
        RegisterVekSerializerModule();
        // Built while the first object lives, so the failed load still stands although the library
        // is registered again.
        CVekXMLAccess later;
        EXPECT_EQ(later.Document(), nullptr);
    }
    // Both earlier objects have left their scope, so this one tries the load anew and gets a
    // document.
    CVekXMLAccess again;
    EXPECT_NE(again.Document(), nullptr);
}

} // namespace
