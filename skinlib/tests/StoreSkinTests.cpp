#include "skinlib/CVekGuiStoreSkin.h"

#include "platform/com/UnknownImpl.h"

#include <gtest/gtest.h>

namespace {

// A selector that only counts its references.
class CCountedSelector final : public CUnknownImpl<IVekGuiSelector> {
public:
    HRESULT GetColor(LONG, COLORREF*) override { return E_NOTIMPL; }
    HRESULT GetPartRect(LONG, RECT*) override { return E_NOTIMPL; }
    HRESULT DrawPart(HDC, int, int, int, int, LONG, LONG, LONG, DWORD) override { return E_NOTIMPL; }
};

ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

TEST(StoreSkinTest, SetInterfaceKeepsOneInterface)
{
    CComPtr<CCountedSelector> first = MakeComObject<CCountedSelector>();
    CComPtr<CCountedSelector> second = MakeComObject<CCountedSelector>();
    {
        CVekGuiStoreSkin store;
        EXPECT_EQ(store.SetInterface(nullptr), E_POINTER);
        EXPECT_EQ(store.SetInterface(first), S_OK);
        EXPECT_EQ(References(first), 2u);
        EXPECT_EQ(store.SetInterface(second), E_INVALIDARG);
        EXPECT_EQ(References(second), 1u);
        EXPECT_EQ(store.Interface(), first.p);
    }
    EXPECT_EQ(References(first), 1u);
}

// The first apply publishes; the store lives as long as its users, and no
// second one is made once they are gone.
TEST(StoreSkinTest, TheStoreLivesAsLongAsItsUsers)
{
    CComPtr<CCountedSelector> selector = MakeComObject<CCountedSelector>();
    CVekGuiStoreSkinState state;
    std::shared_ptr<CVekGuiStoreSkin> loader = state.GetStoreSkin(selector);
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->Interface(), selector.p);
    EXPECT_EQ(loader.use_count(), 1); // the creator let go

    std::shared_ptr<CVekGuiStoreSkin> drawing = state.GetStoreSkin(nullptr);
    EXPECT_EQ(drawing, loader);
    EXPECT_EQ(References(selector), 2u);

    loader.reset();
    EXPECT_EQ(drawing->Interface(), selector.p);
    drawing.reset();
    EXPECT_EQ(References(selector), 1u);
    EXPECT_FALSE(state.GetStoreSkin(selector));
    EXPECT_EQ(References(selector), 1u);
}

TEST(StoreSkinTest, ADrawingObjectBeforeAnyApplyGetsAStoreWithoutInterface)
{
    CComPtr<CCountedSelector> selector = MakeComObject<CCountedSelector>();
    CVekGuiStoreSkinState state;
    std::shared_ptr<CVekGuiStoreSkin> drawing = state.GetStoreSkin(nullptr);
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->Interface(), nullptr);
    // The apply that follows fills that store.
    std::shared_ptr<CVekGuiStoreSkin> loader = state.GetStoreSkin(selector);
    EXPECT_EQ(loader, drawing);
    EXPECT_EQ(drawing->Interface(), selector.p);

    // With no user left before the apply, the apply finds no store.
    CVekGuiStoreSkinState early;
    early.GetStoreSkin(nullptr);
    EXPECT_FALSE(early.GetStoreSkin(selector));
}

} // namespace
