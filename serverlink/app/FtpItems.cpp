/*
 * Finds the typed record behind a connection item and turns a file's record into cell text.
 * GetFtpCellText answers from the one text cached in the record or has FormatFtpCellText build it.
 * Records are handed out as raw pointers into shared items, so the manager's lock has to cover
 * their use.
 */
#include "serverlink/app/FtpItems.h"

#include "serverlink/app/LocalConnMan.h"
#include "serverlink/engine/TextFormats.h"

tagFTPFILEDATA* FtpFileData(const CQ7ConnManItem* item)
{
    // The item holds its record as an untyped pointer, so kind and class are both checked before
    // GetData casts it.
    return item != nullptr && item->m_nKind == kConnItemFile && dynamic_cast<const CFtpFileItem*>(item) != nullptr
        ? item->GetData<tagFTPFILEDATA>()
        : nullptr;
}

tagFTPFOLDERDATA* FtpFolderData(const CQ7ConnManItem* item)
{
    return item != nullptr && item->m_nKind == kConnItemFolder && dynamic_cast<const CFtpFolderItem*>(item) != nullptr
        ? item->GetData<tagFTPFOLDERDATA>()
        : nullptr;
}

CString FormatFtpCellText(tagFTPFILEDATA& record, int metadataId, BOOL keep)
{
    CString text;
    switch (metadataId) {
    case kFtpTextName:
        text = record.name;
        break;
    case kFtpTextTime:
        text = FormatFileTime(record.lastWrite);
        break;
    case kFtpTextSize:
        // Empty while the size is unknown (all ones), as a local file's.
        text = LocalSizeText(record.size);
        break;
    case kFtpTextAll:
        // Parts are built with `keep` FALSE, so they leave the cache alone; an unknown size still
        // adds its line break.
        for (const int part : { kFtpTextName, kFtpTextTime, kFtpTextSize }) {
            text += FormatFtpCellText(record, part, FALSE);
            text += u"\n";
        }
        break;
    default:
        break;
    }
    if (keep) {
        record.cachedText = text;
        record.cachedId = metadataId;
    }
    return text;
}

CString GetFtpCellText(tagFTPFILEDATA& record, int metadataId)
{
    if (record.cachedId != 0 && record.cachedId == metadataId)
        return record.cachedText;
    return FormatFtpCellText(record, metadataId, metadataId == kFtpTextAll ? TRUE : FALSE);
}
