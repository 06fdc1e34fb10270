/*
 * Saves small element trees with SaveXmlFile and checks what lands on disk, both as raw bytes and
 * by parsing the file again with libxml2. The other concern is what a save leaves behind: a failed
 * one must keep the old file's content, and no extra file may remain in the folder. Hence the
 * tests compare the content before and after and count the directory entries.
 */
#include "platform/xml/XmlWriter.h"

#include "platform/base/WinError.h"
#include "platform/testing/SmallVolume.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Widens byte by byte, which is right for ASCII only; a temporary path with other characters would
// come out wrong.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// libxml2 keeps the prefix apart from the name, so the root a:a gives "a".
std::string Name(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

std::string Content(xmlNodePtr node)
{
    // xmlNodeGetContent returns an allocated copy, which is freed once `out` has taken its text.
    xmlChar* text = xmlNodeGetContent(node);
    std::string out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return out;
}

xmlNodePtr FirstElement(xmlNodePtr node)
{
    for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE)
            return c;
    }
    return nullptr;
}

} // namespace

TEST(XmlWriterTests, WritesTheTreeWithItsNamespaceAndEscapedTexts)
{
    CTempDir dir;
    CXmlWriteElement root;
    root.namespaceUri = u"http://example.org/ns/a";
    root.prefix = u"a";
    root.localName = u"a";
    // The reference points to the child held by `root`. It is not used again once `root` receives
    // its next child, so the test does not need it to survive that.
    CXmlWriteElement& info = root.AppendChild(u"info");
    // "<" and "&" must be escaped, and so must the ">" of "]]>", which may not appear literally in
    // character data.
    info.AppendChild(u"name", u"<Disc & \"\u00e9t\u00e9\"> ]]>");
    info.AppendChild(u"count", u"3");
    root.AppendChild(u"empty");

    const std::filesystem::path file = dir.Path() / "out.xml";
    ASSERT_TRUE(SaveXmlFile(Wide(file.string()).c_str(), u"UTF-8", root));
    EXPECT_TRUE(ReadAll(file).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    // NOBLANKS drops indentation, so the `next` pointers below lead from element to element
    // whether or not the writer indents.
    xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr top = xmlDocGetRootElement(doc);
    EXPECT_EQ(Name(top), "a");
    ASSERT_NE(top->ns, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(top->ns->href), "http://example.org/ns/a");
    EXPECT_STREQ(reinterpret_cast<const char*>(top->ns->prefix), "a");
    xmlNodePtr infoNode = FirstElement(top);
    ASSERT_NE(infoNode, nullptr);
    EXPECT_EQ(Name(infoNode), "info");
    // The root's namespace is bound to a prefix, so a child without that prefix is in no
    // namespace.
    EXPECT_EQ(infoNode->ns, nullptr);
    xmlNodePtr name = FirstElement(infoNode);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(Content(name), "<Disc & \"\xc3\xa9t\xc3\xa9\"> ]]>");
    EXPECT_EQ(Name(name->next), "count");
    EXPECT_EQ(Content(name->next), "3");
    EXPECT_EQ(Name(infoNode->next), "empty");
    EXPECT_EQ(infoNode->next->children, nullptr);
    xmlFreeDoc(doc);
}

TEST(XmlWriterTests, AFailedSaveLeavesWhatWasThere)
{
    CTempDir dir;
    CXmlWriteElement root;
    root.localName = u"r";
    EXPECT_FALSE(SaveXmlFile(Wide((dir.Path() / "no such folder" / "x.xml").string()).c_str(), u"", root));

    const std::filesystem::path file = dir.Path() / "kept.xml";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the save begins.
    std::ofstream(file) << "before";
    EXPECT_FALSE(SaveXmlFile(Wide(file.string()).c_str(), u"no-such-encoding", root));
    CXmlWriteElement unnamed;
    unnamed.localName = u"r";
    unnamed.AppendChild(u"");
    EXPECT_FALSE(SaveXmlFile(Wide(file.string()).c_str(), u"UTF-8", unnamed));
    EXPECT_EQ(ReadAll(file), "before");
    // Just kept.xml: the failed saves left no partial file and did not create the missing folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Links planted where a save might stage (the old "<file>.part-<pid>" and
// hidden names beside the file) are left alone, and the saved file is a
// plain file; on a full disk the old file stays.
TEST(XmlWriterTests, ASaveFollowsNoPlantedLinkAndKeepsTheOldFileOnAFullDisk)
{
    CTempDir dir;
    const std::filesystem::path file = dir.Path() / "Param.xml", victim = dir.Path() / "victim";
    std::ofstream(victim) << "victim";
    // Four links, the victim and Param.xml make up the six entries counted below.
    for (const std::string& name : { "Param.xml.part-" + std::to_string(getpid()), std::string(".Param.xml.XXXXXX"),
             std::string(".Param.xml.tmp"), std::string("Param.xml.tmp") })
        std::filesystem::create_symlink(victim, dir.Path() / name);
    CXmlWriteElement root;
    root.localName = u"Param";
    root.AppendChild(u"Value", u"1");
    // The first save creates the file; the other 19 replace an existing one.
    for (int save = 0; save < 20; ++save)
        ASSERT_TRUE(SaveXmlFile(Wide(file.string()).c_str(), u"", root)) << GetLastError();
    EXPECT_EQ(ReadAll(victim), "victim");
    // symlink_status does not follow links, so a link in the file's place would be seen as one.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_NE(ReadAll(file).find("<Value>1</Value>"), std::string::npos);
    // Only the file and what was planted: no staged file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 6);

    CSmallVolume volume(64);
    // Skipping ends the test here, but the checks above have already run and still count.
    if (!volume.IsMounted())
        GTEST_SKIP() << "a small volume cannot be mounted here";
    const std::filesystem::path full = volume.Path() / "Param.xml";
    ASSERT_TRUE(SaveXmlFile(Wide(full.string()).c_str(), u"", root));
    const std::string before = ReadAll(full);
    ASSERT_TRUE(volume.Fill());
    // 200 values of 200 characters make 40,000 characters of text, far more than the file saved
    // before.
    for (int i = 0; i < 200; ++i)
        root.AppendChild(u"Value", std::u16string(200, u'x'));
    EXPECT_FALSE(SaveXmlFile(Wide(full.string()).c_str(), u"", root));
    // Read before the next file access, which could change the last error.
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(ReadAll(full), before);
    // Takes the filler away, so the single entry left to count is Param.xml.
    volume.Unfill();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(volume.Path()), {}), 1);
}
