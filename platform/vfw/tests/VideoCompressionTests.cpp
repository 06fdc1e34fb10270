// The compression manager over codec doubles: which codec a lookup finds,
// what an instance is told, and what an unknown handle answers.
#include "platform/vfw/VideoCompression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr FOURCC kType = mmioFOURCC('V', 'I', 'D', 'C');

// What the logging double was told; `messages` and `ids` grow together, so one index describes one
// call. It is global because a driver procedure is a plain function pointer with no context of its
// own.
struct CDoubleLog {
    std::vector<UINT> messages;
    std::vector<DWORD_PTR> ids;
    int opens { 0 };
    WORD openMode { 0 };
};
CDoubleLog g_log;

// Takes 32-bit input of any size; opens refused for ICMODE_QUERY.
LRESULT TakesThirtyTwoBits(DWORD_PTR id, HDRVR, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    // Logged before the switch, so refused opens and unsupported messages are recorded too.
    g_log.messages.push_back(message);
    g_log.ids.push_back(id);
    switch (message) {
    case DRV_OPEN: {
        const auto* open = reinterpret_cast<ICOPEN*>(lParam2);
        g_log.openMode = static_cast<WORD>(open->dwFlags);
        // The first accepted open answers 101, the next 102; a refused one answers 0 and does not
        // advance the count.
        return open->dwFlags == ICMODE_QUERY ? 0 : 100 + ++g_log.opens;
    }
    case ICM_COMPRESS_QUERY:
        return reinterpret_cast<const BITMAPINFOHEADER*>(lParam1)->biBitCount == 32 ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_GETINFO: {
        // The size is checked before anything is written, so a short buffer stays untouched.
        if (static_cast<DWORD>(lParam2) < sizeof(ICINFO))
            return 0;
        auto* info = reinterpret_cast<ICINFO*>(lParam1);
        *info = ICINFO {};
        info->fccType = ICTYPE_VIDEO;
        // Copies six characters without a terminator; the zeroed ICINFO supplies it.
        std::u16string(u"Double").copy(info->szDescription, 6);
        return sizeof(ICINFO);
    }
    case DRV_CLOSE:
        return 1;
    default:
        return ICERR_UNSUPPORTED;
    }
}

// Opens in any mode but refuses every format, which forces ICLocate to go on to the next codec. It
// logs nothing, so g_log holds the other double's calls alone.
LRESULT TakesNothing(DWORD_PTR, HDRVR, UINT message, LPARAM, LPARAM)
{
    return message == DRV_OPEN ? 7 : message == DRV_CLOSE ? 1 : ICERR_BADFORMAT;
}

class VideoCompression : public testing::Test {
protected:
    void SetUp() override { g_log = {}; }
    // The codec table outlives each test, so both pairs are removed here; for a pair that was not
    // installed ICRemove just answers FALSE.
    void TearDown() override
    {
        ICRemove(kType, mmioFOURCC('T', 'E', 'S', 'T'), 0);
        ICRemove(kType, mmioFOURCC('N', 'O', 'N', 'E'), 0);
    }
    static BITMAPINFOHEADER Input(WORD bits)
    {
        BITMAPINFOHEADER input {};
        input.biWidth = 1920;
        input.biHeight = 1080;
        input.biBitCount = bits;
        return input;
    }
};

TEST_F(VideoCompression, LocateFindsTheCodecThatTakesTheInputAndClosesTheOthers)
{
    // Installed first, so the search with handler 0 meets the refusing codec before the one that
    // fits.
    ASSERT_TRUE(ICInstall(kType, mmioFOURCC('N', 'O', 'N', 'E'), reinterpret_cast<LPARAM>(&TakesNothing), nullptr,
        ICINSTALL_FUNCTION));
    ASSERT_TRUE(ICInstall(mmioFOURCC('v', 'i', 'd', 'c'), mmioFOURCC('t', 'e', 's', 't'),
        reinterpret_cast<LPARAM>(&TakesThirtyTwoBits), nullptr, ICINSTALL_FUNCTION));
    BITMAPINFOHEADER input = Input(32);
    // The codes match without regard to case; handler 0 tries every codec.
    for (const FOURCC handler : { mmioFOURCC('T', 'E', 'S', 'T'), FOURCC { 0 } }) {
        const HIC hic = ICLocate(kType, handler, &input, nullptr, ICMODE_COMPRESS);
        ASSERT_NE(hic, nullptr);
        EXPECT_EQ(g_log.openMode, ICMODE_COMPRESS);
        ICINFO info;
        EXPECT_EQ(ICGetInfo(hic, &info, sizeof info), static_cast<LRESULT>(sizeof(ICINFO)));
        EXPECT_EQ(std::u16string(info.szDescription), u"Double");
        EXPECT_EQ(ICSendMessage(hic, ICM_CONFIGURE, static_cast<DWORD_PTR>(-1), 0), ICERR_UNSUPPORTED);
        EXPECT_EQ(ICClose(hic), ICERR_OK);
        // Every message after the open carried the id the open answered.
        ASSERT_GE(g_log.ids.size(), 2u);
        EXPECT_EQ(g_log.messages.back(), DRV_CLOSE);
        // One pass logs the ids 0, 101, 101, 101, 101 for open, query, info, configure and close.
        // Index 0 is the open, which had no id yet, so index 1 is the first to carry it.
        EXPECT_EQ(g_log.ids.back(), g_log.ids[1]);
        // Cleared so that the exact message list checked after the loop holds the 24-bit lookup
        // alone.
        g_log = {};
    }
    // 24 bits: the codec is opened, refuses the format and is closed again.
    BITMAPINFOHEADER other = Input(24);
    EXPECT_EQ(ICLocate(kType, mmioFOURCC('T', 'E', 'S', 'T'), &other, nullptr, ICMODE_COMPRESS), nullptr);
    EXPECT_EQ(g_log.messages, (std::vector<UINT> { DRV_OPEN, ICM_COMPRESS_QUERY, DRV_CLOSE }));
    // No codec of that handler, another type, a mode without a query.
    EXPECT_EQ(ICLocate(kType, mmioFOURCC('X', 'X', 'X', 'X'), &input, nullptr, ICMODE_COMPRESS), nullptr);
    // Handler 0 would accept any codec, so only the type can rule them out here.
    EXPECT_EQ(ICLocate(mmioFOURCC('a', 'u', 'd', 'c'), 0, &input, nullptr, ICMODE_COMPRESS), nullptr);
    EXPECT_EQ(ICLocate(kType, mmioFOURCC('T', 'E', 'S', 'T'), &input, nullptr, ICMODE_QUERY), nullptr);
}

TEST_F(VideoCompression, RemovedCodecsAndUnknownHandlesAnswerNothing)
{
    EXPECT_FALSE(ICInstall(kType, mmioFOURCC('T', 'E', 'S', 'T'), 0, nullptr, ICINSTALL_FUNCTION));
    ASSERT_TRUE(ICInstall(kType, mmioFOURCC('T', 'E', 'S', 'T'), reinterpret_cast<LPARAM>(&TakesThirtyTwoBits),
        nullptr, ICINSTALL_FUNCTION));
    EXPECT_EQ(ICOpen(kType, mmioFOURCC('T', 'E', 'S', 'T'), ICMODE_QUERY), nullptr) << "the codec refused the open";
    const HIC hic = ICOpen(kType, mmioFOURCC('T', 'E', 'S', 'T'), ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    // Removed in lower case after an upper-case install, so ICRemove must fold the codes as well.
    EXPECT_TRUE(ICRemove(kType, mmioFOURCC('t', 'e', 's', 't'), 0));
    EXPECT_EQ(ICOpen(kType, mmioFOURCC('T', 'E', 'S', 'T'), ICMODE_COMPRESS), nullptr);
    // The open instance keeps its codec until it is closed.
    ICINFO info;
    // One byte short of ICINFO: the call still reaches the removed codec through the instance's
    // own copy of the procedure, and the double answers 0.
    EXPECT_EQ(ICGetInfo(hic, &info, sizeof info - 1), 0);
    EXPECT_EQ(ICClose(hic), ICERR_OK);
    EXPECT_EQ(ICClose(hic), ICERR_BADPARAM);
    // The null buffer is never read, because the lookup fails before any procedure is called.
    EXPECT_EQ(ICSendMessage(hic, ICM_GETINFO, 0, 0), ICERR_BADPARAM);
    EXPECT_EQ(ICGetInfo(hic, &info, sizeof info), 0);
}

} // namespace
