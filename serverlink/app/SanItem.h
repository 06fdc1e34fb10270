#pragma once
// The SAN document's items: every bin, clip and other entry of the shared
// storage that the SAN manager has seen, with the record of its data, and
// the texts the SAN list shows for a clip. The records are filled from the
// storage server's listings (SanListing.h). Like every item, records are
// read and written only under the manager's lock.

#include "serverlink/app/Q7ConnConnMan.h"

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <boost/make_shared.hpp>

// One bit per element name of the listings; 0 for any other element.
enum SanItemKind : int {
    kSanOther = 0,
    kSanBin = 0x1,
    kSanSmartBin = 0x2,
    kSanMasterClip = 0x4,
    kSanSubClip = 0x8,
    kSanGraphic = 0x10,
    kSanSequence = 0x20,
};

// Bins are shown in the tree, clips in the list; the other kinds live only
// as children.
constexpr bool IsSanBin(int kind) { return (kind & (kSanBin | kSanSmartBin)) != 0; }
constexpr bool IsSanClip(int kind) { return (kind & (kSanMasterClip | kSanSubClip)) != 0; }

// The field orders' names in the string table.
constexpr UINT IDS_SAN_TOP_FIELD_FIRST = 232;
constexpr UINT IDS_SAN_BOTTOM_FIELD_FIRST = 233;
constexpr UINT IDS_SAN_PROGRESSIVE = 234;

struct tagSANBINDATA {
    CString Name;       // "/" for the root
    CString RevisionID; // the server's revision text of the bin
    CString Folder;     // the server's folder text, not used here
    CString Path;       // the bin's server path, "\" for the root
};

struct SANGRAPHICDATA { };
struct SANSEQUENCEDATA { };

struct SanClipProperties {
    CString ModifiedDate; // as the server gives it
    CString Description;
    CString Creator;
    CString Keywords;
    BOOL UnderConstruction { FALSE }; // still being recorded
};

// The clip texts the SAN list shows, by column.
enum SanColumnId : int {
    kSanColumnNone = 0,
    kSanColumnSummary = 1, // columns 10 to 20, one line each
    kSanColumnName = 10,
    kSanColumnDescription = 11,
    kSanColumnModified = 12,
    kSanColumnDuration = 13,
    kSanColumnStartTimecode = 14,
    kSanColumnVideoFormat = 15,
    kSanColumnFrameSize = 16,
    kSanColumnFrameRate = 17,
    kSanColumnFieldOrder = 18,
    kSanColumnAspect = 19,
    kSanColumnKeywords = 20,
    kSanColumnAudioRate = 21,
    kSanColumnAudioChannels = 22,
};

constexpr int kSanFieldTopFirst = 0;
constexpr int kSanFieldBottomFirst = 1;
constexpr int kSanFieldProgressive = 2;

struct tagSANCLIPDATA {
    CString Name;
    // The clip's media folder as a POSIX path on the storage volume; empty
    // when the server named one outside it (then the clip is not sent).
    CString Folder;
    DWORD StartTimecode { 0 }; // BCD word, 0x40 drop frame
    DWORD Duration { 0 };      // BCD word of Length
    CString VideoFormat;       // the first two VideoSettings tokens
    int Width { 0 };
    int Height { 0 };
    int FieldOrder { 0 }; // kSanField...
    int RateNumerator { 0 };
    int RateDenominator { 0 };
    int AspectX { 0 };
    int AspectY { 0 };
    CString Unused;
    int AudioRate { 0 }; // Hz, 48000 or 0
    int AudioChannels { 0 };
    BOOL HasVideo { FALSE };
    BOOL HasAudio { FALSE };
    BOOL PropertiesRead { FALSE };
    SanClipProperties Properties;
    CString HeaderFile;    // Folder and "/header.hdr"; empty without a Folder
    CString Path;          // the clip's server path
    CString ThumbnailFile; // POSIX path of the thumbnail picture, or empty
    CString CachedText;
    int CachedColumn { kSanColumnNone };
    FILETIME Modified {}; // UTC, from Properties.ModifiedDate
    int Length { 0 };     // frames

    // The cached text when `column` is the cached one; else built, and
    // cached only for the summary.
    CString& GetColumnText(CString& out, int column);
    // The column's text; with `store` it also becomes the cache.
    CString& BuildColumnText(CString& out, int column, BOOL store);
};

// An entry without data (elements the program does not know); the base of
// the other kinds.
class CSanItem : public CQ7ConnManItem {
public:
    CSanItem(const CString& virtualPath, int kind, DWORD id) : CQ7ConnManItem(kind, virtualPath, id) { }
    ~CSanItem() override = default;

    // Set once the bin's contents were listed.
    BOOL m_bListed { FALSE };
};

// An item with a record of its own, made with empty texts and zero numbers.
template <class Record>
class TSanItem : public CSanItem {
public:
    TSanItem(const CString& virtualPath, int kind, DWORD id) : CSanItem(virtualPath, kind, id)
    {
        m_spData = boost::make_shared<Record>();
    }
    ~TSanItem() override = default;

    Record* GetRecord() const { return GetData<Record>(); }
};

class CSanBinItem : public TSanItem<tagSANBINDATA> {
public:
    using TSanItem::TSanItem;
    ~CSanBinItem() override = default;
};

class CSanClipItem : public TSanItem<tagSANCLIPDATA> {
public:
    using TSanItem::TSanItem;
    ~CSanClipItem() override = default;
};

class CSanGraphicItem : public TSanItem<SANGRAPHICDATA> {
public:
    using TSanItem::TSanItem;
    ~CSanGraphicItem() override = default;
};

class CSanSequenceItem : public TSanItem<SANSEQUENCEDATA> {
public:
    using TSanItem::TSanItem;
    ~CSanSequenceItem() override = default;
};

// The item of the kind's class, for the listings.
CQ7ConnManItem::Ptr MakeSanItem(const CString& virtualPath, int kind, DWORD id);
