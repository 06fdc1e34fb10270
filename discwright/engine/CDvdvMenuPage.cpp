/*
 * Turns one menu page into a VOB: a background still, one or two button layers of 2 bits per
 * pixel, and the highlight table. CreateVob hands Calvex the highlights at once, but for the
 * pictures just registers callbacks with pointers to the page and its contexts, which must
 * therefore outlive the reads. On its first read ReadStill runs EncodeStill, whose encoder calls
 * back OnEncoderFrame for the page bitmap in YUV 4:2:0; ReadSubPicture packs a button layer in the
 * same lazy way. The encoded data stays in the page's own buffers until the next read, and the
 * encoder module is shared by the pages.
 */
#include "discwright/engine/CDvdvMenuPage.h"

#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/MakerLibraries.h"
#include "makerlibs/pressa3/Pressa3.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/kernel/Modules.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Given both to Calvex in CreateVob and to the encoder in EncodeStill, so that the declared and
// the encoded rate agree.
constexpr DWORD kStillBitrate = 8000000;
constexpr DWORD kStillVbvBytes = 0x38000;
constexpr DWORD kSubPictureBuffer = 81920;
constexpr size_t kGroupSlots = 18; // the highlight's room per group of two

// A page bitmap's pixels; the bitmap is deleted with this.
class CBitmapPixels {
public:
    // Takes ownership of the bitmap, and accepts null. If GetObjectW fails, m_info is zeroed and
    // Valid answers false.
    explicit CBitmapPixels(HBITMAP bitmap)
        : m_bitmap(bitmap)
    {
        if (bitmap != nullptr && GetObjectW(bitmap, sizeof m_info, &m_info) == 0)
            m_info = BITMAP {};
    }
    ~CBitmapPixels()
    {
        if (m_bitmap != nullptr)
            DeleteObject(m_bitmap);
    }
    CBitmapPixels(const CBitmapPixels&) = delete;
    CBitmapPixels& operator=(const CBitmapPixels&) = delete;

    // Row may be used just when this holds. bmBits is set for a DIB section but null for a
    // device-dependent bitmap, and the code that reads the rows steps 3 bytes per pixel.
    bool Valid() const { return m_info.bmBits != nullptr && m_info.bmBitsPixel == 24 && m_info.bmWidth > 0; }
    int Width() const { return m_info.bmWidth; }
    int Height() const { return std::abs(m_info.bmHeight); }
    int Pitch() const { return m_info.bmWidthBytes; }
    // Row y from the top: page bitmaps run top-down.
    const BYTE* Row(int y) const
    {
        return static_cast<const BYTE*>(m_info.bmBits) + static_cast<size_t>(y) * m_info.bmWidthBytes;
    }

private:
    HBITMAP m_bitmap;
    BITMAP m_info {};
};

} // namespace

// Pixels lie in memory as blue, green, red, hence the reversed indices. The planes must have room
// for width x height luma samples and a quarter as many of each chroma; the pitches are followed
// separately, as source and planes may pad their rows differently.
void ConvertBgrToYuv420(const BYTE* source, int pitch, int width, int height, const MveFrame& frame)
{
    for (int y = 0; y < height; ++y) {
        const BYTE* row = source + static_cast<size_t>(y) * pitch;
        BYTE* luma = frame.planes[0] + static_cast<size_t>(y) * frame.pitches[0];
        for (int x = 0; x < width; ++x)
            luma[x] = DvdvYCbCrOf(row[3 * x + 2], row[3 * x + 1], row[3 * x])[0];
    }
    for (int y = 0; y + 1 < height; y += 2) {
        BYTE* cb = frame.planes[1] + static_cast<size_t>(y / 2) * frame.pitches[1];
        BYTE* cr = frame.planes[2] + static_cast<size_t>(y / 2) * frame.pitches[2];
        for (int x = 0; x + 1 < width; x += 2) {
            // One chroma sample stands for a 2 x 2 block and is the truncated mean of its four
            // pixels: Cb values 90, 90, 128 and 128 sum to 436 and give 109. An odd last row or
            // column would get luma but no chroma.
            int sumCb = 0, sumCr = 0;
            for (int dy = 0; dy < 2; ++dy) {
                const BYTE* p = source + static_cast<size_t>(y + dy) * pitch + 3 * x;
                for (int dx = 0; dx < 2; ++dx, p += 3) {
                    const std::array<BYTE, 3> ycc = DvdvYCbCrOf(p[2], p[1], p[0]);
                    sumCb += ycc[1];
                    sumCr += ycc[2];
                }
            }
            cb[x / 2] = static_cast<BYTE>(sumCb >> 2);
            cr[x / 2] = static_cast<BYTE>(sumCr >> 2);
        }
    }
}

// Maps a rendered pixel to the nearest of the four button colours: 0 white, 1 green, 2 blue, 3
// red. Exact matching would not do for blended edge pixels: (128, 255, 128) is 32258 from white
// and 32768 from green in squared distance, so it becomes 0. On a tie the lower value stays.
BYTE ButtonLayerValue(BYTE red, BYTE green, BYTE blue)
{
    static constexpr int kColours[4][3] = { { 255, 255, 255 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 0, 0 } };
    BYTE best = 0;
    long bestDistance = -1;
    for (BYTE value = 0; value < 4; ++value) {
        const long dr = red - kColours[value][0], dg = green - kColours[value][1], db = blue - kColours[value][2];
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = value;
            bestDistance = distance;
        }
    }
    return best;
}

// ---- buttons ---------------------------------------------------------------------

DvdvCommand CDvdvMenuButton::CommandOf(DWORD word, BOOL vmg)
{
    // The high 16 bits select the action and the low 16 carry its title or chapter number. A kind
    // that is unknown, or not available in this menu domain, falls out of the switch and gives
    // eight zero bytes, which the virtual machine takes as no operation.
    const DWORD kind = word & 0xFFFF0000;
    const DWORD n = word & 0xFFFF;
    const BYTE low = static_cast<BYTE>(n & 0xFF);
    switch (kind) {
    case DVDV_BUTTON_NEXT_PAGE:
        // Moves to the next program, which is the next page because BuildMenuPgc gives each page a
        // program of its own. The two cases below link to the previous program and to the start of
        // the PGC.
        return { 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06 };
    case DVDV_BUTTON_PREVIOUS_PAGE:
        return { 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07 };
    case DVDV_BUTTON_FIRST_PAGE:
        return { 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09 };
    case DVDV_BUTTON_PLAY_TITLE:
        if (vmg)
            return { 0x30, 0x02, 0x00, 0x00, 0x00, low, 0x00, 0x00 };
        break;
    case DVDV_BUTTON_PLAY_CHAPTER:
        // Chapter numbers take 10 bits, split over two bytes: chapter 300 is 0x12C, so 1 goes into
        // byte 2 and 0x2C into byte 3.
        if (!vmg)
            return { 0x30, 0x05, static_cast<BYTE>((n >> 8) & 3), low, 0x00, 0x01, 0x00, 0x00 };
        break;
    case DVDV_BUTTON_TITLE_MENU:
        return { 0x30, 0x06, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00 };
    case DVDV_BUTTON_CHAPTER_MENU:
        // From the VMG the command must name the title set, so n goes in; a chapter menu leaves it
        // 0, as kJumpChapterMenu does.
        return { 0x30, 0x06, 0x00, 0x01, static_cast<BYTE>(vmg ? low : 0), 0x87, 0x00, 0x00 };
    default:
        break;
    }
    return {};
}

// ---- the still encoder -----------------------------------------------------------

CVideoEncoderDll& CVideoEncoderDll::Instance()
{
    static CVideoEncoderDll binding;
    return binding;
}

CVideoEncoderDll::~CVideoEncoderDll() { Free(); }

BOOL CVideoEncoderDll::Load(CString& failure)
{
    // The lock lets pages on different threads ask at the same time while the module is loaded
    // once. After a failure m_hModule is still null, so the next call tries again.
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_hModule != nullptr)
        return TRUE;
    // Names and slots are matched by position, so both lists must keep the same order; the null
    // ends the names.
    static const char* const kNames[] = { kMveInitializeName, kMveEncodeName, kMveDeinitializeName, nullptr };
    FARPROC* const slots[] = { &m_pfnInitialize, &m_pfnEncode, &m_pfnDeinitialize };
    try {
        m_hModule = LoadMakerLibrary(kPressa3ModuleName, kNames, slots, MAKERLIB_PROGRAM_FOLDER | MAKERLIB_SHARED_FOLDER);
    } catch (CException* exception) {
        failure = ExceptionText(exception);
        exception->Delete();
    }
    if (m_hModule != nullptr)
        return TRUE;
    // Without a module no entry address may remain.
    m_pfnInitialize = m_pfnEncode = m_pfnDeinitialize = nullptr;
    if (failure.IsEmpty())
        failure = u"the module gave no entries";
    return FALSE;
}

void CVideoEncoderDll::Free()
{
    // Must not run while a page is encoding: EncodeStill copies the entry addresses and calls them
    // after Load has released the lock.
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_hModule != nullptr)
        FreeLibrary(m_hModule);
    m_hModule = nullptr;
    m_pfnInitialize = m_pfnEncode = m_pfnDeinitialize = nullptr;
}

// ---- the page --------------------------------------------------------------------

CDvdvMenuPage::CDvdvMenuPage(CDvdvMenu* owner)
    : m_pOwner(owner)
{
}

CDvdvMenuPage::~CDvdvMenuPage() = default;

CDvdvAuthor* CDvdvMenuPage::GetAuthor() const { return m_pOwner != nullptr ? m_pOwner->GetAuthor() : nullptr; }

BOOL CDvdvMenuPage::IsNtsc() const { return m_pOwner == nullptr || m_pOwner->IsNtsc(); }

BOOL CDvdvMenuPage::IsWide() const
{
    const CDvdvAuthor* author = GetAuthor();
    return author != nullptr && author->m_pMenuDocument != nullptr && author->m_pMenuDocument->IsWide();
}

// Finds the title by the address of its menu, since a VTS menu page knows its owner but not its
// number. The result -1 stands for the title menu, and also comes back when there is no author or
// no title owns the menu; RenderPage passes it on as it is.
int CDvdvMenuPage::GetTitleIndex() const
{
    const CDvdvAuthor* author = GetAuthor();
    if (author == nullptr || m_pOwner->IsVmg())
        return -1;
    for (size_t i = 0; i < author->m_titles.size(); ++i) {
        if (&author->m_titles[i]->m_vtsMenu == m_pOwner)
            return static_cast<int>(i);
    }
    return -1;
}

int CDvdvMenuPage::GetPageIndex() const
{
    if (m_pOwner == nullptr)
        return 0;
    // The position in the owner's list is the page number that the document renders by, so the
    // list and the document must keep the same page order. A page not in the list counts as page
    // 0.
    for (size_t i = 0; i < m_pOwner->m_pages.size(); ++i) {
        if (m_pOwner->m_pages[i].get() == this)
            return static_cast<int>(i);
    }
    return 0;
}

CString CDvdvMenuPage::Describe() const
{
    CString text;
    const int title = GetTitleIndex();
    if (title < 0)
        text.Format(u"title menu page %d", GetPageIndex() + 1);
    else
        text.Format(u"chapter menu page %d of title %d", GetPageIndex() + 1, title + 1);
    return text;
}

void CDvdvMenuPage::Fail(const CString& reason) const
{
    // The reason is stored with the author because the library callbacks that end up here can
    // return no more than a BOOL. Without an author it is dropped.
    if (CDvdvAuthor* author = GetAuthor())
        author->StoreBuildFailure(new CPinoException(Describe() + u": " + reason));
}

// Links the buttons of each group into a ring, with up and left going back and down and right
// going forward. m_buttons holds the groups one after the other with n buttons each, and
// neighbours are numbered from 1 over the whole list. With two groups of 3, the first button of
// the second group is number 4: its previous is 6 and its next is 5. A lone button is its own
// neighbour.
void CDvdvMenuPage::SetButtonNeighbours()
{
    const size_t groups = static_cast<size_t>(Groups());
    const size_t n = m_buttons.size() / groups;
    if (n == 0)
        return;
    for (size_t group = 0; group < groups; ++group) {
        const size_t b = group * n;
        for (size_t k = 0; k < n; ++k) {
            CDvdvMenuButton& button = *m_buttons[b + k];
            const BYTE previous = static_cast<BYTE>(k == 0 ? b + n : b + k);
            const BYTE next = static_cast<BYTE>(k + 1 == n ? b + 1 : b + k + 2);
            button.m_nUp = button.m_nLeft = previous;
            button.m_nDown = button.m_nRight = next;
        }
    }
}

void CDvdvMenuPage::FillHighlightInfo(DvdvHighlightInfo& h) const
{
    h = DvdvHighlightInfo();
    const bool wide = IsWide() != FALSE;
    const size_t groups = wide ? 2 : 1;
    h.groups = static_cast<BYTE>(groups);
    // The two display types are the two groups in order, wide then letterbox, and must match the
    // order of the subpicture streams in CreateVob.
    h.displayType = { static_cast<BYTE>(wide ? DVDV_DISPLAY_WIDE : DVDV_DISPLAY_4_3),
        static_cast<BYTE>(wide ? DVDV_DISPLAY_LETTERBOX : DVDV_DISPLAY_4_3) };
    h.buttonOffset = m_nButtonOffset;
    // A group's records stay within its room in the record.
    const size_t room = groups == 1 ? h.buttons.size() : kGroupSlots;
    // Buttons beyond the room are left out of the table: 40 buttons on a wide page are 20 per
    // group, of which 18 are written.
    const size_t perGroup = std::min(m_buttons.size() / groups, room);
    h.buttonsPerGroup = static_cast<BYTE>(perGroup);
    // A negative setting makes all buttons selectable by number. The cap below is needed because
    // the size counts both groups of a wide page.
    const size_t numeric = m_nNumericSelectable < 0 ? m_buttons.size() : static_cast<size_t>(m_nNumericSelectable);
    h.numericSelectable = static_cast<BYTE>(std::min(numeric, perGroup));
    h.forceSelected = m_nForceSelected;
    h.forceActivated = m_nForceActivated;
    // Each scheme gets the same values, from colour entries 1 and 2. Entry 0 goes out with the
    // button layer in ReadSubPicture.
    for (DvdvColourScheme& scheme : h.schemes)
        scheme = { m_colours[1].colour, m_colours[1].contrast, m_colours[2].colour, m_colours[2].contrast };
    const BOOL vmg = m_pOwner != nullptr && m_pOwner->IsVmg();
    for (size_t group = 0; group < groups; ++group) {
        // The start in m_buttons counts the full group, not perGroup, so that cut buttons are
        // skipped: with 20 per group the second group is read from index 20, yet written from
        // record 18.
        const size_t b = group * (m_buttons.size() / groups);
        for (size_t k = 0; k < perGroup; ++k) {
            const CDvdvMenuButton& button = *m_buttons[b + k];
            DvdvButton& record = h.buttons[group * kGroupSlots + k];
            record.colourScheme = 1;
            record.left = static_cast<DWORD>(button.m_rect.left);
            record.right = static_cast<DWORD>(button.m_rect.right);
            record.top = static_cast<DWORD>(button.m_rect.top);
            record.bottom = static_cast<DWORD>(button.m_rect.bottom);
            // Within the group; a button without that neighbour is its own.
            const auto within = [&](BYTE neighbour) {
                // Turns a number over the whole list into one within the group: with b = 3,
                // neighbour 6 becomes 3. If the group was cut from 20 to 18, a link to its button
                // 20 would point at no record, so the button takes its own number k + 1.
                const long relative = static_cast<long>(neighbour) - static_cast<long>(b);
                return static_cast<BYTE>(neighbour == 0 || relative < 1 || relative > static_cast<long>(perGroup)
                        ? k + 1 : relative);
            };
            record.up = within(button.m_nUp);
            record.down = within(button.m_nDown);
            record.leftNeighbour = within(button.m_nLeft);
            record.rightNeighbour = within(button.m_nRight);
            record.autoAction = button.m_bAutoAction ? 1 : 0;
            record.command = CDvdvMenuButton::CommandOf(button.m_dwCommand, vmg);
        }
    }
}

// Needs an owner with an author. The library keeps pointers to this page and its contexts, so
// neither may be destroyed or replaced until it has finished reading.
DVDVHANDLE CDvdvMenuPage::CreateVob(CDvdvMenu& owner, DVDVHANDLE menu)
{
    m_pOwner = &owner;
    CCalvexLibrary& calvex = owner.GetAuthor()->Library();
    DVDVHANDLE vob = 0;
    CheckCalvex(calvex.MenuAddVob(menu, &vob));
    const bool ntsc = IsNtsc() != FALSE;
    const bool wide = IsWide() != FALSE;
    // Size, frame rate, aspect and bitrate here must agree with what EncodeStill asks of the
    // encoder, as the same stream is described twice.
    DvdvVideoDescription video;
    video.streamId = 0;
    video.width = 720;
    video.height = ntsc ? 480 : 576;
    video.bitrate = kStillBitrate;
    video.frameTicks = ntsc ? 3003 : 3600;
    video.aspectX = wide ? 16 : 4;
    video.aspectY = wide ? 9 : 3;
    video.profile = 2;
    video.level = 2;
    video.fieldOrder = 1;
    // A page built a second time must encode its still again, so the state of an earlier read is
    // reset.
    m_bStillSent = FALSE;
    m_still.clear();
    CheckCalvex(calvex.VobSetVideoStream(vob, &ReadStill, this, &video));

    m_subPictures.clear();
    const std::vector<LONG> modes = wide ? std::vector<LONG> { DVDV_DISPLAY_WIDE, DVDV_DISPLAY_LETTERBOX }
                                         : std::vector<LONG> { DVDV_DISPLAY_4_3 };
    for (const LONG mode : modes) {
        auto context = std::make_unique<CSubPictureContext>();
        context->displayMode = mode;
        context->page = this;
        DvdvSubPictureDescription description;
        description.size = sizeof description;
        description.bufferSize = kSubPictureBuffer;
        CheckCalvex(calvex.VobAddSubPictureStream(vob, &ReadSubPicture, context.get(), &description));
        // Moving the pointer into the list leaves the context at the address already given to the
        // library, even when the vector grows.
        m_subPictures.push_back(std::move(context));
    }
    DvdvHighlightInfo highlight;
    FillHighlightInfo(highlight);
    CheckCalvex(calvex.VobAddHighlightInfo(vob, &highlight));
    return vob;
}

// The caller owns the bitmap. The second attempt asks for software rendering; null comes back if
// that fails too, or if there is no menu document.
HBITMAP CDvdvMenuPage::RenderPage(int displayMode, BOOL buttonsOnly) const
{
    const CDvdvAuthor* author = GetAuthor();
    if (author == nullptr || author->m_pMenuDocument == nullptr)
        return nullptr;
    IDvdvMenuDocument& document = *author->m_pMenuDocument;
    const int title = GetTitleIndex(), page = GetPageIndex(), lines = GetLines();
    HBITMAP bitmap = document.RenderPageBitmap(title, page, lines, displayMode, buttonsOnly, FALSE);
    if (bitmap == nullptr)
        bitmap = document.RenderPageBitmap(title, page, lines, displayMode, buttonsOnly, TRUE);
    return bitmap;
}

// Leaves the finished MPEG-2 picture in m_still and answers TRUE, or reports the reason through
// Fail with m_still empty. The page bitmap is not passed in: the encoder fetches it through
// OnEncoderFrame during the encode call.
BOOL CDvdvMenuPage::EncodeStill()
{
    m_still.clear();
    CVideoEncoderDll& encoder = CVideoEncoderDll::Instance();
    CString failure;
    if (!encoder.Load(failure)) {
        Fail(CString(u"the still encoder Pressa3.dll cannot be loaded: ") + failure);
        return FALSE;
    }
    const auto initialize = EntryAs<PfnMveInitialize>(encoder.m_pfnInitialize);
    const auto encode = EntryAs<PfnMveEncode>(encoder.m_pfnEncode);
    const auto deinitialize = EntryAs<PfnMveDeinitialize>(encoder.m_pfnDeinitialize);
    MveOptions options;
    options.quality = 100;
    options.reserved1 = 0;
    options.quantiserStep = 4;
    options.dcPrecision = 8;
    options.progressive = 1;
    options.intraVlc = 1;
    options.nonLinearQuant = 1;
    options.alternateScan = 0;
    options.attempts = 8;
    const bool ntsc = IsNtsc() != FALSE;
    MveParams params;
    params.identification = MVE_IDENTIFICATION;
    params.options = &options;
    params.width = 720;
    params.height = ntsc ? 480 : 576;
    // These are the aspect codes of an MPEG-2 sequence header, 3 for 16:9 and 2 for 4:3.
    params.aspectCode = IsWide() ? 3 : 2;
    params.vbvBytes = kStillVbvBytes;
    params.bitrate = kStillBitrate;
    // Codes 4 and 3 are 29.97 and 25 frames per second, the rates CreateVob states as 3003 and
    // 3600 ticks.
    params.frameRateCode = ntsc ? 4 : 3;
    params.pictures = 1;
    params.frameCallback = &OnEncoderFrame;
    MveHandle* handle = initialize(&params);
    if (handle == nullptr) {
        Fail(u"the still encoder refused the picture's parameters");
        return FALSE;
    }
    // Both must be set before encode, which calls OnEncoderFrame: it finds the page through user
    // and delivers a picture just while the flag is clear.
    handle->user = this;
    m_bFrameDelivered = FALSE;
    const DWORD status = encode(handle);
    // The result is copied while the handle still exists, as deinitialize below ends it whether or
    // not the encoding worked.
    if (status == MVE_OK && handle->resultData != nullptr && handle->resultSize != 0)
        m_still.assign(handle->resultData, handle->resultData + handle->resultSize);
    deinitialize(handle);
    if (m_still.empty()) {
        CString text;
        text.Format(u"the background picture could not be encoded (still encoder result %u)", status);
        Fail(text);
        return FALSE;
    }
    return TRUE;
}

// Supplies the single picture and answers FALSE to a further request. The flag is set before
// rendering, so a failed page is not rendered again. MFC exceptions and lack of memory are caught
// here, because they must not pass through the encoder's own frames.
BOOL CDvdvMenuPage::OnEncoderFrame(MveHandle* handle, MveFrame* frame)
{
    auto* page = static_cast<CDvdvMenuPage*>(handle->user);
    if (page->m_bFrameDelivered)
        return FALSE;
    page->m_bFrameDelivered = TRUE;
    try {
        const CBitmapPixels pixels(page->RenderPage(0, FALSE));
        // The planes are laid out for the encoder's picture size, so a larger bitmap would be
        // written past their end.
        if (!pixels.Valid() || pixels.Width() != static_cast<int>(frame->width)
            || pixels.Height() != static_cast<int>(frame->height)) {
            page->Fail(u"the page could not be rendered");
            return FALSE;
        }
        ConvertBgrToYuv420(pixels.Row(0), pixels.Pitch(), pixels.Width(), pixels.Height(), *frame);
        return TRUE;
    } catch (CException* exception) {
        page->Fail(ExceptionText(exception));
        exception->Delete();
    } catch (const std::bad_alloc&) {
        page->Fail(u"out of memory");
    }
    return FALSE;
}

// Packs the page's buttons at 2 bits per pixel, leaving out the top two lines: a 480-line page
// gives 478 lines, and a bitmap needs at least 3 to leave one.
BOOL CDvdvMenuPage::MakeButtonLayer(CSubPictureContext& context, DWORD& width, DWORD& lines) const
{
    const CBitmapPixels pixels(RenderPage(context.displayMode, TRUE));
    if (!pixels.Valid() || pixels.Height() < 3)
        return FALSE;
    width = static_cast<DWORD>(pixels.Width());
    lines = static_cast<DWORD>(pixels.Height() - 2);
    const size_t bytesPerLine = (width + 3) / 4;
    // Must start as zeros, since pixels are merged in with OR. 720 pixels take 180 bytes per line.
    context.picture.assign(bytesPerLine * lines, 0);
    for (DWORD line = 0; line < lines; ++line) {
        const BYTE* row = pixels.Row(static_cast<int>(line) + 2);
        BYTE* out = context.picture.data() + line * bytesPerLine;
        for (DWORD x = 0; x < width; ++x) {
            const BYTE value = ButtonLayerValue(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            // The leftmost pixel goes into the top two bits: values 0, 1, 2, 3 make the byte 0x1B.
            out[x / 4] |= static_cast<BYTE>(value << (6 - 2 * (x % 4)));
        }
    }
    return TRUE;
}

// The first read delivers the encoded still, later ones no data but an end time. The data belongs
// to the page and is released on entry to the next read, so the reader must be done with it by
// then. A cancelled build answers FALSE.
BOOL CDvdvMenuPage::ReadStill(DvdvReadRecord* record)
{
    auto* page = static_cast<CDvdvMenuPage*>(record->user);
    record->data = nullptr;
    record->size = 0;
    record->pts = record->dts = DVDV_NO_TIME;
    page->m_still.clear();
    page->m_still.shrink_to_fit();
    const CDvdvAuthor* author = page->GetAuthor();
    if (author != nullptr && author->IsCancelled())
        return FALSE;
    // Times count at 27 MHz, 300 per 90 kHz tick, so an NTSC frame lasts 900900.
    const LONGLONG period = (page->IsNtsc() ? 3003LL : 3600LL) * 300;
    if (!page->m_bStillSent) {
        page->m_bStillSent = TRUE;
        // If encoding fails the read still succeeds, without data; the reason has already gone to
        // the author through Fail.
        if (page->EncodeStill()) {
            record->data = page->m_still.data();
            record->size = static_cast<DWORD>(page->m_still.size());
        }
        record->dts = 0;
        record->pts = period;
        return TRUE;
    }
    // Lies about one second after the start: 90090 ticks are 30 frames of 3003, and 90000 are 25
    // frames of 3600.
    record->dts = (page->IsNtsc() ? 90090LL : 90000LL) * 300;
    record->pts = record->dts + period;
    return TRUE;
}

BOOL CDvdvMenuPage::ReadSubPicture(DvdvSubPictureReadRecord* record)
{
    auto* context = static_cast<CSubPictureContext*>(record->user);
    CDvdvMenuPage& page = *context->page;
    // The buffer handed out by the previous read of this stream ends here, so it is valid until
    // then and no longer.
    context->picture.clear();
    record->data = nullptr;
    record->size = 0;
    const CDvdvAuthor* author = page.GetAuthor();
    if (author != nullptr && author->IsCancelled())
        return FALSE;
    record->reserved1 = 0;
    record->pts = 0;
    record->dts = -1;
    record->bitsPerPixel = 2;
    record->colour = page.m_colours[0].colour;
    record->contrast = page.m_colours[0].contrast;
    if (context->sent)
        return TRUE;
    // Set before the attempt, so a layer that cannot be made is not tried again. Such a read
    // returns TRUE without data, and unlike the still it reports nothing through Fail.
    context->sent = TRUE;
    DWORD width = 0, lines = 0;
    try {
        if (!page.MakeButtonLayer(*context, width, lines))
            return TRUE;
    } catch (CException* exception) {
        exception->Delete();
        context->picture.clear();
        return TRUE;
    } catch (const std::bad_alloc&) {
        context->picture.clear();
        return TRUE;
    }
    record->data = context->picture.data();
    record->size = static_cast<DWORD>(context->picture.size());
    record->lines = lines;
    record->width = width;
    // The same rounding up to whole bytes as in MakeButtonLayer; the two must change together or
    // the lines would be read askew.
    record->bytesPerLine = (width + 3) / 4;
    record->reserved11 = 0;
    return TRUE;
}
