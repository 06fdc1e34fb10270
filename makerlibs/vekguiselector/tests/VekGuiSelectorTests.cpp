/*
 * Drives the skin library as its callers do: loads the module by name, takes DllGetClassObject
 * from it and goes through both factories. The fixture puts one small picture in a temporary
 * folder; the tests write skin files beside it and check names, colours, rectangles and drawn
 * pixels. After each test the count of live library objects must be zero, so a leaked reference
 * fails the test that made it. The applied look is process-wide and is not among the counted
 * objects, so it may outlast a test.
 */
#include "makerlibs/vekguiselector/CVekGuiSkin.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"

#include "platform/base/Rects.h"
#include "platform/com/ComPtr.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Must stay above g_module: globals of one source file are initialised in the order written, and
// the library has to be registered before it is loaded by name.
const HMODULE g_registered = RegisterVekGuiSelectorModule();
const HMODULE g_module = LoadLibraryW(kVekGuiSelectorModuleName);

// A 24-bit picture of one colour, with its top-left pixel in another.
void WritePicture(const CTempDir& dir, const std::string& name, int width, int height, BYTE r, BYTE g, BYTE b)
{
    CImage image;
    // An ASSERT_ macro needs a void function and leaves only this helper, not the test that called
    // it.
    ASSERT_TRUE(image.Create(width, height, 24));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* p = static_cast<BYTE*>(image.GetPixelAddress(x, y));
            const bool corner = x == 0 && y == 0;
            // The bytes of a 24-bit pixel run blue, green, red, so the corner is pure red. Its 0
            // and 255 let one picture show a channel held at either end.
            p[0] = corner ? 0 : b;
            p[1] = corner ? 0 : g;
            p[2] = corner ? 255 : r;
        }
    }
    ASSERT_EQ(image.Save(dir.Wide(name).c_str()), S_OK);
}

// A valid skin with one picture, two colours and two 4 by 4 parts that together fill the 8 by 4
// picture. `extra` goes at the end, so one bad line can be added to an otherwise good file.
std::string SkinText(const std::string& name, const std::string& category, const std::string& extra = "")
{
    return "VekGuiSkin 1\nName " + name + "\nCategory " + category + "\nPicture 1 p.png\nColor 5 #102030\nColor 15 #F0F0F0\n"
        + "Part 3200 1 0 0 4 4\nPart 3201 1 4 0 4 4\n" + extra;
}

class VekGuiSelectorTest : public ::testing::Test {
protected:
    void SetUp() override { WritePicture(m_dir, "p.png", 8, 4, 100, 150, 200); }
    // Runs after the test body's own pointers are gone, so whatever is still counted here was
    // leaked.
    void TearDown() override { EXPECT_EQ(GetVekGuiSelectorObjectCount(), 0); }

    // The module-level factory, as the skin library reaches it.
    static CComPtr<IClassFactory> ModuleFactory()
    {
        const auto getClassObject = EntryAs<LPFNGETCLASSOBJECT>(GetProcAddress(g_module, "DllGetClassObject"));
        // The class object is released on return; the factory it made stands on its own reference.
        CComPtr<IClassFactory> classObject, factory;
        EXPECT_EQ(getClassObject(CLSID_VekGuiSelector, IID_IClassFactory, classObject.ReceiveVoid()), S_OK);
        // The class object is a factory that makes a factory, hence the same interface id in both
        // calls.
        EXPECT_EQ(classObject->CreateInstance(nullptr, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
        return factory;
    }

    CComPtr<IVekGuiSkinSet> LoadSet(const char16_t* category)
    {
        CComPtr<IVekGuiSkinSet> set;
        EXPECT_EQ(ModuleFactory()->CreateInstance(nullptr, IID_IVekGuiSkinSet, set.ReceiveVoid()), S_OK);
        set->SetVersion(VEKGUI_SKINSET_VERSION);
        // Set before the load, since LoadFolder filters by it. A null category leaves it unset,
        // and the set then takes skins of every category.
        if (category)
            set->SetCategory(category);
        EXPECT_EQ(set->LoadFolder(m_dir.Wide().c_str()), S_OK);
        return set;
    }

    static std::vector<std::u16string> Names(IVekGuiSkinSet* set)
    {
        std::vector<std::u16string> names;
        CComPtr<IVekGuiSkinItem> item;
        // Compares with S_OK because the end of the walk, S_FALSE, is a success code too.
        for (HRESULT hr = set->GetFirstItem(item.ReceiveAddress()); hr == S_OK; hr = set->GetNextItem(item.ReceiveAddress()))
            names.emplace_back(item->GetName());
        // The call that ends the walk must also have cleared the pointer.
        EXPECT_FALSE(item);
        return names;
    }

    CTempDir m_dir;
};

TEST_F(VekGuiSelectorTest, ASetHoldsItsCategoryInFileNameOrder)
{
    // Written before the file that sorts ahead of it, so the order expected below cannot come from
    // the order of creation.
    WriteWholeFile(m_dir.Path() / "20-b.vgskin", SkinText("Bravo", "common"));
    WriteWholeFile(m_dir.Path() / "10-a.vgskin", SkinText("Alpha", "common"));
    WriteWholeFile(m_dir.Path() / "15-s.vgskin", SkinText("Server", "SERVERLINK"));
    WriteWholeFile(m_dir.Path() / "30-a.vgskin", SkinText("Alpha", "common")); // a second "Alpha"
    // The extension matches in upper case, but the category does not: "COMMON" is not "common", so
    // Charlie shows up only in the set without a category.
    WriteWholeFile(m_dir.Path() / "40-c.VGSKIN", SkinText("Charlie", "COMMON"));
    WriteWholeFile(m_dir.Path() / "notes.txt", SkinText("Ignored", "common"));

    EXPECT_EQ(Names(LoadSet(u"common")), (std::vector<std::u16string> { u"Alpha", u"Bravo" }));
    EXPECT_EQ(Names(LoadSet(u"SERVERLINK")), (std::vector<std::u16string> { u"Server" }));
    CComPtr<IVekGuiSkinSet> all = LoadSet(nullptr);
    // Six files give four skins: notes.txt does not match the pattern and the second Alpha is
    // dropped.
    EXPECT_EQ(all->GetCount(), 4u);
    EXPECT_EQ(Names(all), (std::vector<std::u16string> { u"Alpha", u"Server", u"Bravo", u"Charlie" }));

    CComPtr<IVekGuiSkinSet> missing;
    ASSERT_EQ(ModuleFactory()->CreateInstance(nullptr, IID_IVekGuiSkinSet, missing.ReceiveVoid()), S_OK);
    // A set that has never loaded anything stays empty after the failed load.
    EXPECT_EQ(missing->LoadFolder(m_dir.Wide("none").c_str()), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(missing->GetCount(), 0u);
    CComPtr<IVekGuiSkinItem> item;
    EXPECT_EQ(missing->GetFirstItem(item.ReceiveAddress()), S_FALSE);
}

// Each damaged skin is left out whole; the good one beside it loads.
TEST_F(VekGuiSelectorTest, ADamagedSkinIsLeftOut)
{
    // 2049 by 1 pixels: a real picture, one pixel wider than the bound.
    WritePicture(m_dir, "huge.png", kMaxSkinPictureSide + 1, 1, 0, 0, 0);
    WriteWholeFile(m_dir.Path() / "not-a-picture.png", "plain text");
    // `why` names the case in a failure's trace. Most texts are the valid skin plus one offending
    // line. "Part 1 1 6 0 4 4", for one, starts at x 6 and is 4 wide, so it ends at 10 in a
    // picture 8 wide.
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        { "no signature", "Name X\nCategory common\n" },
        { "another version", "VekGuiSkin 2\nName X\nCategory common\n" },
        { "no category", "VekGuiSkin 1\nName X\n" },
        { "name twice", SkinText("X", "common", "Name Y\n") },
        { "unknown keyword", SkinText("X", "common", "Sound 1 beep.wav\n") },
        { "part outside its picture", SkinText("X", "common", "Part 1 1 6 0 4 4\n") },
        { "part far outside", SkinText("X", "common", "Part 1 1 2048 2048 2048 2048\n") },
        { "empty part", SkinText("X", "common", "Part 1 1 0 0 0 4\n") },
        { "part of no picture", SkinText("X", "common", "Part 1 2 0 0 1 1\n") },
        { "part twice", SkinText("X", "common", "Part 3200 1 0 0 1 1\n") },
        { "negative part", SkinText("X", "common", "Part 1 1 -1 0 1 1\n") },
        { "bad colour", SkinText("X", "common", "Color 7 #12345\n") },
        { "colour id out of range", SkinText("X", "common", "Color 70000 #123456\n") },
        { "picture above the bound", SkinText("X", "common", "Picture 2 huge.png\n") },
        { "picture not a picture", SkinText("X", "common", "Picture 2 not-a-picture.png\n") },
        { "picture missing", SkinText("X", "common", "Picture 2 gone.png\n") },
        { "picture outside the folder", SkinText("X", "common", "Picture 2 ../p.png\n") },
        { "picture by path", SkinText("X", "common", "Picture 2 /tmp/p.png\n") },
        { "picture number too high", SkinText("X", "common", "Picture 9 p.png\n") },
        { "control character in name", "VekGuiSkin 1\nName A\x01" "B\nCategory common\n" },
        { "name too long", "VekGuiSkin 1\nName " + std::string(kMaxSkinNameLength + 1, 'n') + "\nCategory common\n" },
        { "not UTF-8", "VekGuiSkin 1\nName \xFF\nCategory common\n" },
        { "larger than the bound", SkinText("X", "common", std::string(kMaxSkinFileBytes, ';') + "\n") },
    };
    // Stays in the folder for every case, so the checks also show that a bad neighbour does not
    // stop the load.
    WriteWholeFile(m_dir.Path() / "00-good.vgskin", SkinText("Good", "common"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Overwrites the same file each time, so one bad skin is present at once.
        WriteWholeFile(m_dir.Path() / "50-bad.vgskin", c.text);
        EXPECT_EQ(Names(LoadSet(u"common")), std::vector<std::u16string> { u"Good" });
    }
    // Many colours past the bound.
    std::string colours;
    // Runs up to and including the bound: 257 colours with ids 1000 to 1256, and the two from
    // SkinText make 259 against 256. The ids differ, so no repeated id is involved.
    for (size_t i = 0; i <= kMaxSkinColors; ++i)
        colours += "Color " + std::to_string(1000 + i) + " #000000\n";
    WriteWholeFile(m_dir.Path() / "50-bad.vgskin", SkinText("X", "common", colours));
    EXPECT_EQ(Names(LoadSet(u"common")), std::vector<std::u16string> { u"Good" });

    // A FIFO where a skin file should be is refused without waiting on it.
    std::filesystem::remove(m_dir.Path() / "50-bad.vgskin");
    // Nothing opens the other end, so an ordinary blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(m_dir.Narrow("60-fifo.vgskin").c_str(), 0600), 0);
    EXPECT_EQ(Names(LoadSet(u"common")), std::vector<std::u16string> { u"Good" });
}

TEST_F(VekGuiSelectorTest, ApplyTintsColoursAndPartsHeldToTheRange)
{
    WriteWholeFile(m_dir.Path() / "10-a.vgskin", SkinText("Alpha", "common"));
    WriteWholeFile(m_dir.Path() / "20-s.vgskin", SkinText("Server", "SERVERLINK"));
    CComPtr<IVekGuiSelector> selector;
    ASSERT_EQ(ModuleFactory()->CreateInstance(nullptr, IID_IVekGuiSelector, selector.ReceiveVoid()), S_OK);
    CComPtr<IVekGuiSkinControl> control;
    // Taken from the selector, not from the factory, so that both pointers reach one object and
    // its look.
    ASSERT_EQ(selector.QueryInterface(&control), S_OK);

    // Starting values that show how the two calls differ on failure: the colour must be left as it
    // is, the rectangle must be emptied.
    COLORREF color = 0x123456;
    RECT rect { 1, 1, 1, 1 };
    EXPECT_EQ(selector->GetColor(5, &color), E_UNEXPECTED);
    EXPECT_EQ(color, 0x123456u);
    EXPECT_EQ(selector->GetPartRect(3200, &rect), E_UNEXPECTED);
    EXPECT_TRUE(IsRectEmpty(&rect));

    // The test's own pointer to the set goes at the end of this statement; the selector's
    // reference keeps the set alive.
    EXPECT_EQ(control->AddSkinSet(LoadSet(u"SERVERLINK")), S_OK);
    EXPECT_EQ(control->AddSkinSet(LoadSet(u"common")), S_OK);
    EXPECT_EQ(control->ApplySkin(u"Alpha", 20, -40, 100), S_OK);
    ASSERT_EQ(selector->GetColor(5, &color), S_OK);
    EXPECT_EQ(color, RGB(0x10 + 20, 0, 0x30 + 100)); // green 0x20 - 40 held at 0
    ASSERT_EQ(selector->GetColor(15, &color), S_OK);
    // From #F0F0F0: red 240 + 20 is held at 255, green 240 - 40 is 200, blue 240 + 100 is held at
    // 255.
    EXPECT_EQ(color, RGB(0xFF, 0xF0 - 40, 0xFF));
    EXPECT_EQ(selector->GetColor(7, &color), E_INVALIDARG);
    ASSERT_EQ(selector->GetPartRect(3201, &rect), S_OK);
    // The part is written "4 0 4 4": left, top, width and height, so right is 4 + 4.
    EXPECT_EQ(rect.left, 4);
    EXPECT_EQ(rect.right, 8);
    EXPECT_EQ(selector->GetPartRect(99, &rect), E_INVALIDARG);
    // `rect` still held part 3201 before the failed call, so this shows it was emptied.
    EXPECT_TRUE(IsRectEmpty(&rect));

    // The applied look is VekGui's too.
    const auto look = VekGuiAppliedSkin();
    ASSERT_TRUE(look);
    EXPECT_EQ(look->Name(), u"Alpha");

    // Skin part 3200, drawn twice its size: each source pixel tinted.
    CImage target;
    // A 4 by 4 part drawn to 8 by 8 turns each source pixel into a 2 by 2 block. Pixel (1, 1)
    // therefore shows the red corner (0, 0), and (6, 6) shows the body pixel (3, 3).
    ASSERT_TRUE(target.Create(8, 8, 32));
    const HDC dc = target.GetDC();
    EXPECT_EQ(selector->DrawPart(dc, 0, 0, 8, 8, 3200, 0, 0, SRCCOPY), S_OK);
    EXPECT_EQ(selector->DrawPart(dc, 0, 0, 8, 8, 99, 0, 0, SRCCOPY), E_INVALIDARG);
    target.ReleaseDC();
    const auto* corner = static_cast<const BYTE*>(target.GetPixelAddress(1, 1));
    EXPECT_EQ(corner[2], 255); // red 255 + 20 held at 255
    EXPECT_EQ(corner[1], 0);   // green 0 - 40 held at 0
    EXPECT_EQ(corner[0], 100); // blue 0 + 100
    const auto* body = static_cast<const BYTE*>(target.GetPixelAddress(6, 6));
    // The body is 100, 150, 200: red 100 + 20 is 120, green 150 - 40 is 110, blue 200 + 100 is
    // held at 255.
    EXPECT_EQ(body[2], 120);
    EXPECT_EQ(body[1], 110);
    EXPECT_EQ(body[0], 255);

    // An unknown name keeps what is applied.
    EXPECT_EQ(control->ApplySkin(u"alpha", 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(control->ApplySkin(u"", 0, 0, 0), E_INVALIDARG);
    // The refused calls asked for offsets of 0, which would have given the plain #102030.
    ASSERT_EQ(selector->GetColor(5, &color), S_OK);
    EXPECT_EQ(color, RGB(0x10 + 20, 0, 0x30 + 100));
    // The second set's skins are applied by name too; offsets far past the
    // range only hold the channels at their ends.
    EXPECT_EQ(control->ApplySkin(u"Server", -2147483647 - 1, 2147483647, 0), S_OK);
    ASSERT_EQ(selector->GetColor(5, &color), S_OK);
    // Red 0x10 plus the lowest LONG ends at 0. Green 0x20 plus the highest is a sum too big for 32
    // bits and must still end at 0xFF, not wrap. Blue keeps its 0x30.
    EXPECT_EQ(color, RGB(0, 0xFF, 0x30));
    EXPECT_EQ(VekGuiAppliedSkin()->Name(), u"Server");
}

TEST_F(VekGuiSelectorTest, TheFactoriesMakeOnlyTheirObjects)
{
    const auto getClassObject = EntryAs<LPFNGETCLASSOBJECT>(GetProcAddress(g_module, "DllGetClassObject"));
    CComPtr<IClassFactory> classObject;
    // An interface id passed as the class id names no class of the module.
    EXPECT_EQ(getClassObject(IID_IVekGuiSelector, IID_IClassFactory, classObject.ReceiveVoid()), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(CLSID_VekGuiSelector, IID_IClassFactory, classObject.ReceiveVoid()), S_OK);
    CComPtr<IVekGuiSelector> selector;
    // The outer class object makes nothing but the module factory; the selector has to be asked of
    // that one.
    EXPECT_EQ(classObject->CreateInstance(nullptr, IID_IVekGuiSelector, selector.ReceiveVoid()), E_NOINTERFACE);
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(ModuleFactory()->CreateInstance(nullptr, IID_IUnknown, unknown.ReceiveVoid()), E_NOINTERFACE);
    // Any non-null outer object is refused; the class object merely serves as one here.
    EXPECT_EQ(ModuleFactory()->CreateInstance(classObject, IID_IVekGuiSelector, selector.ReceiveVoid()), CLASS_E_NOAGGREGATION);
    // `classObject` is still held at this point, which shows that class objects are counted as
    // well.
    EXPECT_NE(GetVekGuiSelectorObjectCount(), 0);
    classObject = nullptr;
}

} // namespace
