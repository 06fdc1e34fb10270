// Item and item-list records of any bytes (the first byte chooses which and
// the version an item is read with). A refused or damaged record must leave
// the item or list as it was; one that reads must save, read and save
// again to the same bytes.

#include "discwright/menu/CDvdMenuItemList.h"
#include "discwright/menu/fuzz/RecordRoundTrip.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const BYTE choice = data[0];
    if ((choice & 0x80) != 0) {
        CheckRecordRoundTrip(
            data + 1, size - 1,
            [] {
                auto list = std::make_unique<CDvdMenuItemList>();
                list->AddItem(MENU_ROLE_FREE, MENU_INDEX_FREE);
                list->GetAt(0)->SetText(u"kept");
                return list;
            },
            [](CDvdMenuItemList& list, CBlobStream& stream, bool) { return list.LoadFromBlob(&stream) == 1; },
            [](const CDvdMenuItemList& list) {
                CBlobStream s;
                list.SaveToBlob(&s, TRUE);
                return RecordBytes(s);
            });
        return 0;
    }
    const int major = (choice >> 4) & 3;
    const int minor = choice & 0xF;
    CheckRecordRoundTrip(
        data + 1, size - 1,
        [] {
            auto item = std::make_unique<CDvdMenuItem>(nullptr);
            item->SetText(u"before");
            return item;
        },
        // What was read saves in the current version.
        [major, minor](CDvdMenuItem& item, CBlobStream& stream, bool again) {
            return item.LoadFromBlob(&stream, again ? 2 : major, again ? 5 : minor) == 1;
        },
        // Without the source slot, which clears the source-owned flag when
        // read.
        [](const CDvdMenuItem& item) {
            CBlobStream s;
            item.SaveToBlob(&s, FALSE, TRUE, FALSE, TRUE);
            return RecordBytes(s);
        });
    return 0;
}
