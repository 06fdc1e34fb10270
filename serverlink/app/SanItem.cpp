/*
 * Turns a clip's record into the texts shown and searched, and makes the item object that fits a
 * kind. GetColumnText answers from the record's one-entry cache when it can and otherwise calls
 * BuildColumnText, which formats one column or joins several into the summary. Whoever changes a
 * field of the record has to reset CachedColumn, or the old summary is given out again.
 */
#include "serverlink/app/SanItem.h"

#include "serverlink/engine/TextFormats.h"

#include <array>

namespace {

struct CNamedRate {
    int numerator;
    int denominator;
    const char16_t* text;
};

constexpr std::array<CNamedRate, 6> kNamedRates { {
    { 30000, 1001, u"29.97" },
    { 60000, 1001, u"59.94" },
    { 60, 1, u"60" },
    { 50, 1, u"50" },
    { 30, 1, u"30" },
    { 25, 1, u"25" },
} };

// The broadcast rates by name, any other as whole frames per second. The
// denominator comes from the server: 0 gives no text.
CString FrameRateText(int numerator, int denominator)
{
    // Both numbers must match the table, so an unreduced or unlisted rate takes the division,
    // which drops the fraction: 24000/1001 gives "23".
    for (const CNamedRate& rate : kNamedRates)
        if (rate.numerator == numerator && rate.denominator == denominator)
            return rate.text;
    CString text;
    if (denominator != 0)
        text.Format(u"%d", numerator / denominator);
    return text;
}

CString FieldOrderText(int fieldOrder)
{
    UINT id = 0;
    switch (fieldOrder) {
    case kSanFieldTopFirst: id = IDS_SAN_TOP_FIELD_FIRST; break;
    case kSanFieldBottomFirst: id = IDS_SAN_BOTTOM_FIELD_FIRST; break;
    case kSanFieldProgressive: id = IDS_SAN_PROGRESSIVE; break;
    default: return {};
    }
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

CString& tagSANCLIPDATA::GetColumnText(CString& out, int column)
{
    if (CachedColumn == column) {
        out = CachedText;
        return out;
    }
    return BuildColumnText(out, column, column == kSanColumnSummary);
}

CString& tagSANCLIPDATA::BuildColumnText(CString& out, int column, BOOL store)
{
    out.Empty();
    switch (column) {
    case kSanColumnSummary:
        // Each part needs a text of its own, because the call empties the one it is given. FALSE
        // keeps the parts out of the cache, and the call goes one level deep since 10 to 20 does
        // not include the summary. An empty column still adds its line break, so there are eleven
        // lines.
        for (int part = kSanColumnName; part <= kSanColumnKeywords; ++part) {
            CString line;
            out += BuildColumnText(line, part, FALSE);
            out += u'\n';
        }
        break;
    case kSanColumnName: out = Name; break;
    case kSanColumnDescription: out = Properties.Description; break;
    case kSanColumnModified: out = FormatFileTime(Modified); break;
    case kSanColumnDuration: out = FormatBcdTimecode(Duration); break;
    case kSanColumnStartTimecode: out = FormatBcdTimecode(StartTimecode); break;
    case kSanColumnVideoFormat: out = VideoFormat; break;
    case kSanColumnFrameSize:
        if (HasVideo)
            out.Format(u"%d x %d", Width, Height);
        break;
    case kSanColumnFrameRate:
        if (HasVideo)
            out = FrameRateText(RateNumerator, RateDenominator);
        break;
    case kSanColumnFieldOrder:
        if (HasVideo)
            out = FieldOrderText(FieldOrder);
        break;
    case kSanColumnAspect:
        if (HasVideo)
            out.Format(u"%d:%d", AspectX, AspectY);
        break;
    case kSanColumnKeywords: out = Properties.Keywords; break;
    case kSanColumnAudioRate: out.Format(u"%d", AudioRate); break;
    case kSanColumnAudioChannels: out.Format(u"%d", AudioChannels); break;
    default: break;
    }
    if (store) {
        CachedText = out;
        CachedColumn = column;
    }
    return out;
}

CQ7ConnManItem::Ptr MakeSanItem(const CString& virtualPath, int kind, DWORD id)
{
    // kind is compared as a whole, so a value with two bits set ends as a plain CSanItem. Code
    // that reads a record has to check the kind or the class first, as the plain item is made
    // without one.
    switch (kind) {
    case kSanBin:
    case kSanSmartBin: return CQ7ConnManItem::Ptr(new CSanBinItem(virtualPath, kind, id));
    case kSanMasterClip:
    case kSanSubClip: return CQ7ConnManItem::Ptr(new CSanClipItem(virtualPath, kind, id));
    case kSanGraphic: return CQ7ConnManItem::Ptr(new CSanGraphicItem(virtualPath, kind, id));
    case kSanSequence: return CQ7ConnManItem::Ptr(new CSanSequenceItem(virtualPath, kind, id));
    default: return CQ7ConnManItem::Ptr(new CSanItem(virtualPath, kind, id));
    }
}
