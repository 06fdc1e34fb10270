// Menu pages on their own: button commands by domain, the neighbour rings
// and groups of the highlight record, the button layer's colour mapping
// and picture sizes, the still stream with Pressa3 (and without it), the
// colour conversion, and the read callbacks' answers after a cancel.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvMenuPage.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/pressa3/Pressa3.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/kernel/Modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using Pixel = std::array<BYTE, 3>; // red, green, blue

// Renders pages as 720 x lines bitmaps from a function of the pixel, and
// remembers what it was asked.
class CPageDocument : public IDvdvMenuDocument {
public:
    // The arguments of one render request, in the order of RenderPageBitmap's parameters, so a
    // test can check what a page asked for as well as what it made of the picture.
    struct CCall {
        int title, page, lines, mode;
        BOOL buttonsOnly, software;
    };

    BOOL IsWide() const override { return m_bWide; }
    HBITMAP RenderPageBitmap(int title, int page, int lines, int mode, BOOL buttonsOnly, BOOL software) override
    {
        // Recorded before a failure is decided, so a refused request counts too: a page that falls
        // back to software leaves two entries, the device one first.
        calls.push_back(CCall { title, page, lines, mode, buttonsOnly, software });
        if (!software && failDevice)
            return nullptr;
        if (failAll)
            return nullptr;
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 720;
        // A negative height makes the bitmap top-down, so row y of the loop is line y of the page.
        // With a positive height the tests' checks of the first and last lines would hit the wrong
        // rows.
        info.bmiHeader.biHeight = -lines;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        // The double keeps no handle after returning it, so the bitmap is the caller's to delete.
        const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // 720 x 3 = 2160 is a multiple of four, so the rows of the DIB carry no padding and this
        // stride is exact. Another width would have to be rounded up to four bytes.
        const size_t stride = 720 * 3;
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < 720; ++x) {
                const Pixel p = pixel(x, y, buttonsOnly);
                BYTE* to = static_cast<BYTE*>(bits) + y * stride + 3 * x;
                // A 24-bit DIB holds blue, green, red in that order, the reverse of Pixel.
                to[0] = p[2];
                to[1] = p[1];
                to[2] = p[0];
            }
        return bitmap;
    }

    BOOL m_bWide { FALSE };
    bool failDevice { false };
    bool failAll { false };
    // White by default. The button layer maps white to value 0, so a test that sets no function
    // gets a page with nothing marked on it.
    std::function<Pixel(int, int, BOOL)> pixel = [](int, int, BOOL) { return Pixel { 255, 255, 255 }; };
    std::vector<CCall> calls;
};

class DvdvMenuPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        // Pages get their pictures through the author, so an author made inside a test needs this
        // pointer set by hand as well.
        m_author.m_pMenuDocument = &m_document;
    }

    // A page of `count` buttons (each 10 pixels apart) in the title menu.
    CDvdvMenuPage& AddPage(CDvdvMenu& menu, size_t count)
    {
        // The menu owns the page, and the page itself stays where it is when the vector grows, so
        // the returned reference holds as long as the page is in the menu.
        menu.m_pages.push_back(std::make_unique<CDvdvMenuPage>(&menu));
        auto& page = static_cast<CDvdvMenuPage&>(*menu.m_pages.back());
        // Button i covers x from 10i to 10i + 8 and plays title i + 1. The fifth button therefore
        // runs from 40 to 48 and plays title 5, the numbers the highlight tests look for.
        for (size_t i = 0; i < count; ++i)
            page.m_buttons.push_back(std::make_unique<CDvdvMenuButton>(&page,
                RECT { static_cast<LONG>(10 * i), 20, static_cast<LONG>(10 * i + 8), 40 },
                DVDV_BUTTON_PLAY_TITLE | static_cast<DWORD>(i + 1)));
        // Done after the last button is in, because the rings wrap: with five buttons the first
        // one's upper neighbour is number 5.
        page.SetButtonNeighbours();
        return page;
    }

    CHostTestEnvironment m_environment;
    // Declared before the author, which points to it, and so destroyed after it.
    CPageDocument m_document;
    CDvdvAuthor m_author;
};

TEST(DvdvMenuButton, CommandsByKindAndDomain)
{
    // The word carries the kind of button in its high bits and a title or chapter number in its
    // low bits; vmg says whether the button sits in the title menu's domain or in a title set's.
    struct Case {
        DWORD word;
        BOOL vmg;
        DvdvCommand command;
    };
    const DvdvCommand none {};
    // A button with no use in its domain gives the all-zero command, as does an unknown kind:
    // titles play only from the vmg side here, chapters only from a title set. A chapter number is
    // split high byte first, so 0x2A5 becomes 0x02, 0xA5. The chapter menu's number, 4, goes into
    // the command on the vmg side and is left 0 in a title set.
    for (const Case& c : {
             Case { DVDV_BUTTON_NEXT_PAGE, TRUE, { 0x20, 0x01, 0, 0, 0, 0, 0, 0x06 } },
             Case { DVDV_BUTTON_PREVIOUS_PAGE, FALSE, { 0x20, 0x01, 0, 0, 0, 0, 0, 0x07 } },
             Case { DVDV_BUTTON_FIRST_PAGE, FALSE, { 0x20, 0x01, 0, 0, 0, 0, 0, 0x09 } },
             Case { DVDV_BUTTON_PLAY_TITLE | 7, TRUE, { 0x30, 0x02, 0, 0, 0, 7, 0, 0 } },
             Case { DVDV_BUTTON_PLAY_TITLE | 7, FALSE, none },
             Case { DVDV_BUTTON_PLAY_CHAPTER | 3, FALSE, { 0x30, 0x05, 0, 3, 0, 0x01, 0, 0 } },
             Case { DVDV_BUTTON_PLAY_CHAPTER | 0x2A5, FALSE, { 0x30, 0x05, 0x02, 0xA5, 0, 0x01, 0, 0 } },
             Case { DVDV_BUTTON_PLAY_CHAPTER | 3, TRUE, none },
             Case { DVDV_BUTTON_TITLE_MENU, FALSE, { 0x30, 0x06, 0, 0, 0, 0x42, 0, 0 } },
             Case { DVDV_BUTTON_CHAPTER_MENU | 4, TRUE, { 0x30, 0x06, 0, 0x01, 4, 0x87, 0, 0 } },
             Case { DVDV_BUTTON_CHAPTER_MENU | 4, FALSE, { 0x30, 0x06, 0, 0x01, 0, 0x87, 0, 0 } },
             Case { 0x40000000, TRUE, none },
         })
        EXPECT_EQ(CDvdvMenuButton::CommandOf(c.word, c.vmg), c.command) << std::hex << c.word << " vmg " << c.vmg;
}

TEST_F(DvdvMenuPageTest, AFourThreePageIsOneRingInOneGroup)
{
    // The neighbour fields count buttons from 1. Up and left both lead to the previous button,
    // down and right to the next, so of five buttons the first goes up to 5 and the last goes down
    // to 1.
    CDvdvMenuPage& page = AddPage(m_author.m_vmgMenu, 5);
    EXPECT_EQ(page.m_buttons[0]->m_nUp, 5);
    EXPECT_EQ(page.m_buttons[0]->m_nLeft, 5);
    EXPECT_EQ(page.m_buttons[0]->m_nDown, 2);
    EXPECT_EQ(page.m_buttons[4]->m_nDown, 1);
    EXPECT_EQ(page.m_buttons[4]->m_nRight, 1);
    // -1 sets no limit of its own: the record then gives the page's full count, 5.
    page.m_nNumericSelectable = -1;
    DvdvHighlightInfo h;
    page.FillHighlightInfo(h);
    EXPECT_EQ(h.groups, 1);
    EXPECT_EQ(h.displayType[0], 0);
    EXPECT_EQ(h.displayType[1], 0);
    EXPECT_EQ(h.buttonsPerGroup, 5);
    EXPECT_EQ(h.numericSelectable, 5);
    EXPECT_EQ(h.forceSelected, 1);
    EXPECT_EQ(h.forceActivated, 0);
    EXPECT_EQ(h.times[0], 0xFFFFFFFFu);
    // The record's buttons are indexed from 0, so the fifth is at 4. Its edges are 10 x 4 = 40 and
    // 48, and its way down wraps to button 1.
    const DvdvButton& last = h.buttons[4];
    EXPECT_EQ(last.colourScheme, 1u);
    EXPECT_EQ(last.left, 40u);
    EXPECT_EQ(last.right, 48u);
    EXPECT_EQ(last.top, 20u);
    EXPECT_EQ(last.bottom, 40u);
    EXPECT_EQ(last.up, 4);
    EXPECT_EQ(last.down, 1);
    EXPECT_EQ(last.command, (DvdvCommand { 0x30, 0x02, 0, 0, 0, 5, 0, 0 }));
    // The selected and activated schemes, in all three copies.
    for (const DvdvColourScheme& scheme : h.schemes) {
        EXPECT_EQ(scheme.selectedColour, 0x0000000Bu);
        EXPECT_EQ(scheme.selectedContrast, 0x0F0F000Fu);
        EXPECT_EQ(scheme.activatedColour, 0x00000009u);
        EXPECT_EQ(scheme.activatedContrast, 0x0F0F000Fu);
    }
}

TEST_F(DvdvMenuPageTest, AWidePageHasTwoGroupsEachItsOwnRing)
{
    // Set before AddPage, which works out the neighbours at once; a change of width afterwards
    // would leave the rings as they were.
    m_document.m_bWide = TRUE;
    CDvdvMenuPage& page = AddPage(m_author.m_vmgMenu, 8);
    // The fifth button opens group 2: its neighbours are the group's.
    EXPECT_EQ(page.m_buttons[4]->m_nUp, 8);
    // The fields on the page still count across the whole page: button 5 leads to 6, and 8 wraps
    // back to 5, not to 1.
    EXPECT_EQ(page.m_buttons[4]->m_nDown, 6);
    EXPECT_EQ(page.m_buttons[7]->m_nDown, 5);
    page.m_nNumericSelectable = 9;
    DvdvHighlightInfo h;
    page.FillHighlightInfo(h);
    EXPECT_EQ(h.groups, 2);
    EXPECT_EQ(h.displayType[0], 1);
    EXPECT_EQ(h.displayType[1], 2);
    EXPECT_EQ(h.buttonsPerGroup, 4);
    EXPECT_EQ(h.numericSelectable, 4); // at most the buttons of a group
    // Group 2 starts at slot 18 of the record, whatever the number of buttons in group 1. Inside
    // the record neighbours count within the group, so the page's 8 becomes 8 - 4 = 4 and its 6
    // becomes 2.
    const DvdvButton& fifth = h.buttons[18];
    EXPECT_EQ(fifth.left, 40u);
    EXPECT_EQ(fifth.up, 4);
    EXPECT_EQ(fifth.down, 2);
    EXPECT_EQ(h.buttons[0].up, 4);
    EXPECT_EQ(h.buttons[4].left, 0u); // nothing between the groups
    // A button left without neighbours points to itself within its group.
    page.m_buttons[6]->m_nUp = 0;
    // Filled again because the record does not follow later changes to the page. Index 6 is the
    // seventh button, third of its group, so it lands in slot 18 + 2 and its missing neighbour
    // becomes 3.
    page.FillHighlightInfo(h);
    EXPECT_EQ(h.buttons[18 + 2].up, 3);
}

TEST(DvdvMenuPageColours, ButtonLayerValuesAndTheConversion)
{
    // Each colour takes the value of the nearest of four: white 0, green 1, blue 2, red 3. An
    // exact match is not needed, since rendered buttons may have slightly different shades.
    EXPECT_EQ(ButtonLayerValue(255, 255, 255), 0);
    EXPECT_EQ(ButtonLayerValue(0, 255, 0), 1);
    EXPECT_EQ(ButtonLayerValue(0, 0, 255), 2);
    EXPECT_EQ(ButtonLayerValue(255, 0, 0), 3);
    EXPECT_EQ(ButtonLayerValue(250, 10, 10), 3);
    EXPECT_EQ(ButtonLayerValue(0, 0, 0), 1);       // as near green as blue: the lower value
    // The channels are 55, 25 and 45 away from white but 200, 25 and 210 away from green, so this
    // greenish grey counts as white.
    EXPECT_EQ(ButtonLayerValue(200, 230, 210), 0);

    // Two rows of white, red; blue, black; then Y per pixel and the 2 x 2 averages.
    const BYTE bgr[2][6] = { { 255, 255, 255, 0, 0, 255 }, { 255, 0, 0, 0, 0, 0 } };
    BYTE y[2][2] {}, cb = 0, cr = 0;
    MveFrame frame;
    frame.planes[0] = &y[0][0];
    frame.pitches[0] = 2;
    frame.planes[1] = &cb;
    frame.planes[2] = &cr;
    frame.pitches[1] = frame.pitches[2] = 1;
    // The source rows are 6 bytes apart, two pixels of three bytes without padding. Each pixel
    // gets its own Y, while the four together share one Cb and one Cr, hence chroma pitches of 1.
    ConvertBgrToYuv420(&bgr[0][0], 6, 2, 2, frame);
    // Y stays in the video range, so white gives 235 and black 16 instead of 255 and 0.
    EXPECT_EQ(y[0][0], 235);
    EXPECT_EQ(y[0][1], 81);
    EXPECT_EQ(y[1][0], 40);
    EXPECT_EQ(y[1][1], 16);
    // Cb of the four: 128, 90, 239, 128 (each truncated) -> 585 >> 2.
    EXPECT_EQ(cb, (128 + 90 + 239 + 128) >> 2);
    // The same four pixels sum to 604 here, and 604 >> 2 = 151; for Cb, 585 >> 2 drops the
    // remainder and gives 146.
    EXPECT_EQ(cr, (128 + 239 + 109 + 128) >> 2);
}

TEST_F(DvdvMenuPageTest, SubPicturesCarryTheButtonLayerOfTheirMode)
{
    m_document.m_bWide = TRUE;
    m_document.failDevice = true; // every page is asked for again in software
    m_document.pixel = [](int x, int y, BOOL) {
        if (y < 2)
            return Pixel { 255, 0, 0 }; // lines 0 and 1 are not shown
        if (y == 479)
            return Pixel { 0, 0, 255 };
        return x >= 100 && x < 104 ? Pixel { 10, 240, 10 } : x == 200 ? Pixel { 250, 10, 10 } : Pixel { 255, 255, 255 };
    };
    // A PAL title set: the title menu follows the first title.
    CDvdvMenuPage& page = AddPage(m_author.m_vmgMenu, 2);
    page.m_subPictures.push_back(std::make_unique<CDvdvMenuPage::CSubPictureContext>());
    // The page owns the context. A sub-picture read gets the context as its user pointer, because
    // it needs the display mode besides the page; a still read gets the page itself.
    auto& context = *page.m_subPictures.back();
    context.page = &page;
    context.displayMode = DVDV_DISPLAY_LETTERBOX;
    DvdvSubPictureReadRecord record;
    record.user = &context;
    ASSERT_TRUE(CDvdvMenuPage::ReadSubPicture(&record));
    ASSERT_NE(record.data, nullptr);
    EXPECT_EQ(record.width, 720u);
    EXPECT_EQ(record.lines, 478u); // no title: NTSC
    // 720 pixels at 2 bits each make 180 bytes a line, and 478 lines make 86,040 bytes.
    EXPECT_EQ(record.bytesPerLine, 180u);
    EXPECT_EQ(record.size, 180u * 478);
    EXPECT_EQ(record.bitsPerPixel, 2u);
    EXPECT_EQ(record.dts, -1);
    EXPECT_EQ(record.colour, 0x0000000Fu);
    EXPECT_EQ(record.contrast, 0x0F0F0000u);
    EXPECT_EQ(record.data[0], 0x00);
    // Four pixels share a byte, the leftmost in the highest bits. Pixels 100 to 103 fill byte 25
    // with the value 1 four times, 01010101. Pixel 200 opens byte 50 with a 3 followed by three
    // zeros, 11000000, and a blue line repeats the value 2, 10101010.
    EXPECT_EQ(record.data[25], 0x55);      // pixels 100-103, green
    EXPECT_EQ(record.data[50], 0xC0);      // pixel 200 nearest red
    EXPECT_EQ(record.data[180 * 477], 0xAA); // the last line, blue
    // The device request was refused and the software one answered. The second must repeat the
    // first's mode and ask for the full 480 lines, although only 478 are used.
    ASSERT_EQ(m_document.calls.size(), 2u);
    EXPECT_EQ(m_document.calls[1].mode, DVDV_DISPLAY_LETTERBOX);
    EXPECT_TRUE(m_document.calls[1].buttonsOnly);
    EXPECT_TRUE(m_document.calls[1].software);
    EXPECT_EQ(m_document.calls[1].title, -1);
    EXPECT_EQ(m_document.calls[1].lines, 480);
    // Then the stream ends; after a cancel every read answers 0.
    ASSERT_TRUE(CDvdvMenuPage::ReadSubPicture(&record));
    EXPECT_EQ(record.size, 0u);
    m_author.Cancel();
    EXPECT_FALSE(CDvdvMenuPage::ReadSubPicture(&record));
    // This page's still was never read before the cancel, so its first read already answers 0.
    // That differs from the end of a stream, which answers 1 with size 0.
    DvdvReadRecord still;
    still.user = &page;
    EXPECT_FALSE(CDvdvMenuPage::ReadStill(&still));
}

TEST_F(DvdvMenuPageTest, TheStillStreamIsOnePictureThenItsEnd)
{
    RegisterPressa3Module();
    // The binding is a single shared instance, so an earlier test may have left it loaded. Freeing
    // it makes the read below bind to the module just registered.
    CVideoEncoderDll::Instance().Free();
    // 719 / 3 = 239, so the red ramp stays within a byte across the whole line.
    m_document.pixel = [](int x, int, BOOL) { return Pixel { static_cast<BYTE>(x / 3), 80, 160 }; };
    CDvdvMenuPage& page = AddPage(m_author.m_vmgMenu, 1);
    DvdvReadRecord record;
    record.user = &page;
    ASSERT_TRUE(CDvdvMenuPage::ReadStill(&record));
    ASSERT_GT(record.size, 1000u);
    // These four bytes are the start code of an MPEG video sequence header: the stream begins with
    // a header a decoder can start from. Byte 7 of that header holds the aspect ratio in its high
    // half and the frame rate in its low half.
    EXPECT_EQ(std::vector<BYTE>(record.data, record.data + 4), (std::vector<BYTE> { 0, 0, 1, 0xB3 }));
    EXPECT_EQ(record.data[7], 0x24); // 4:3, 29.97 frames/s
    EXPECT_EQ(record.dts, 0);
    // Times are in 27 MHz units. A frame lasts 3003 ticks of 90 kHz, times 300, and the picture is
    // shown one frame after it is decoded.
    EXPECT_EQ(record.pts, 3003LL * 300);
    ASSERT_EQ(m_document.calls.size(), 1u);
    EXPECT_EQ(m_document.calls[0].mode, 0);
    EXPECT_FALSE(m_document.calls[0].buttonsOnly);
    ASSERT_TRUE(CDvdvMenuPage::ReadStill(&record));
    EXPECT_EQ(record.size, 0u);
    // 90090 / 3003 = 30, so the end record lies 30 frames after the picture and gives the still
    // its length of about one second. Its pts keeps the same lead of one frame over its dts.
    EXPECT_EQ(record.dts, 90090LL * 300);
    EXPECT_EQ(record.pts, 90090LL * 300 + 3003LL * 300);
}

// The binding says whether the encoder can be used: without its module, or
// with a module that lacks an entry, it answers FALSE with the loader's
// reason and keeps no entry; a later load with the module there binds it.
TEST_F(DvdvMenuPageTest, TheEncoderBindingReportsAModuleItCannotUse)
{
    CVideoEncoderDll& encoder = CVideoEncoderDll::Instance();
    // One pass has no module at all, the other a module that is there but lacks its encode entry.
    for (const char* missing : { "", kMveEncodeName }) {
        SCOPED_TRACE(missing);
        // Without this, Load could answer from the binding of an earlier pass or test and never
        // meet the missing piece.
        encoder.Free();
        const HMODULE module = RegisterPressa3Module();
        if (*missing == '\0')
            UnregisterModule(module);
        else
            ASSERT_TRUE(RemoveModuleExport(module, missing));
        CString failure;
        EXPECT_FALSE(encoder.Load(failure));
        EXPECT_FALSE(failure.IsEmpty());
        EXPECT_EQ(encoder.m_hModule, nullptr);
        EXPECT_EQ(encoder.m_pfnEncode, nullptr);
        // The first pass has already removed its module. The second one's has to go too, or the
        // registration after the loop would follow a module without its encode entry.
        if (*missing != '\0')
            UnregisterModule(module);
    }
    RegisterPressa3Module();
    CString failure;
    EXPECT_TRUE(encoder.Load(failure));
    EXPECT_NE(encoder.m_pfnInitialize, nullptr);
    EXPECT_NE(encoder.m_pfnEncode, nullptr);
    EXPECT_NE(encoder.m_pfnDeinitialize, nullptr);
    // The instance outlives the test, so it is left unbound for the next one.
    encoder.Free();
}

TEST_F(DvdvMenuPageTest, WithoutPressa3OrAPictureTheStillIsEmptyAndTheBuildFails)
{
    // Registered only to get the handle that UnregisterModule needs. The binding is freed before
    // the module goes, so no entry points into a module that is no longer there.
    HMODULE module = RegisterPressa3Module();
    CVideoEncoderDll::Instance().Free();
    UnregisterModule(module);
    CDvdvMenuPage& page = AddPage(m_author.m_vmgMenu, 1);
    DvdvReadRecord record;
    record.user = &page;
    // The read itself still answers TRUE, with an empty stream; the failure is told through the
    // author instead. No page was rendered, so the encoder is tried before the document is asked
    // for a picture.
    ASSERT_TRUE(CDvdvMenuPage::ReadStill(&record));
    EXPECT_EQ(record.size, 0u);
    EXPECT_TRUE(m_author.HasBuildFailure());
    EXPECT_TRUE(m_document.calls.empty());

    RegisterPressa3Module();
    // A second author, because the first already carries a failure and its HasBuildFailure would
    // pass whatever the second half did.
    CDvdvAuthor second;
    second.m_pMenuDocument = &m_document;
    m_document.failAll = true;
    CDvdvMenuPage& unrendered = AddPage(second.m_vmgMenu, 1);
    DvdvReadRecord again;
    again.user = &unrendered;
    ASSERT_TRUE(CDvdvMenuPage::ReadStill(&again));
    EXPECT_EQ(again.size, 0u);
    EXPECT_TRUE(second.HasBuildFailure());
    EXPECT_EQ(m_document.calls.size(), 2u); // the device, then software
}

} // namespace
