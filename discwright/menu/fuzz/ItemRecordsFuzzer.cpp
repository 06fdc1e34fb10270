// Item and item-list records of any bytes (the first byte chooses which and
// the version an item is read with). A refused or damaged record must leave
// the item or list as it was; one that reads must save, read and save
// again to the same bytes.

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/menu/CDvdMenuItemList.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<BYTE> Bytes(const CBlobStream& s)
{
    return s.GetData() != nullptr ? std::vector<BYTE>(s.GetData(), s.GetData() + s.GetSize()) : std::vector<BYTE>();
}

std::vector<BYTE> Saved(const CDvdMenuItem& item)
{
    CBlobStream s;
    item.SaveToBlob(&s, TRUE, TRUE, FALSE, TRUE);
    return Bytes(s);
}

std::vector<BYTE> Saved(const CDvdMenuItemList& list)
{
    CBlobStream s;
    list.SaveToBlob(&s, TRUE);
    return Bytes(s);
}

void AttachBytes(CBlobStream& stream, const BYTE* data, size_t size)
{
    std::vector<BYTE> framed(4 + size);
    const DWORD n = static_cast<DWORD>(size);
    std::memcpy(framed.data(), &n, 4);
    if (size != 0)
        std::memcpy(framed.data() + 4, data, size);
    stream.Attach(framed.data(), static_cast<DWORD>(framed.size()));
}

void DriveItem(const BYTE* data, size_t size, int major, int minor)
{
    CBlobStream stream(TRUE);
    AttachBytes(stream, data, size);
    CDvdMenuItem item(nullptr);
    item.SetText(u"before");
    const std::vector<BYTE> before = Saved(item);
    try {
        if (item.LoadFromBlob(&stream, major, minor) == 0) {
            if (Saved(item) != before)
                std::abort();
            return;
        }
    } catch (CException* e) {
        e->Delete();
        if (Saved(item) != before)
            std::abort();
        return;
    }
    // What was read saves in the current version and reads back the same.
    const std::vector<BYTE> first = Saved(item);
    CBlobStream again(TRUE);
    AttachBytes(again, first.data(), first.size());
    CDvdMenuItem back(nullptr);
    try {
        if (back.LoadFromBlob(&again, 2, 5) != 1)
            std::abort();
    } catch (CException* e) {
        e->Delete();
        std::abort();
    }
    if (Saved(back) != first)
        std::abort();
}

void DriveList(const BYTE* data, size_t size)
{
    CBlobStream stream(TRUE);
    AttachBytes(stream, data, size);
    CDvdMenuItemList list;
    list.AddItem(0, 1);
    list.GetAt(0)->SetText(u"kept");
    const std::vector<BYTE> before = Saved(list);
    try {
        list.LoadFromBlob(&stream);
    } catch (CException* e) {
        e->Delete();
        if (Saved(list) != before)
            std::abort();
        return;
    }
    const std::vector<BYTE> first = Saved(list);
    CBlobStream again(TRUE);
    AttachBytes(again, first.data(), first.size());
    CDvdMenuItemList back;
    try {
        back.LoadFromBlob(&again);
    } catch (CException* e) {
        e->Delete();
        std::abort();
    }
    if (Saved(back) != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const BYTE choice = data[0];
    if ((choice & 0x80) != 0)
        DriveList(data + 1, size - 1);
    else
        DriveItem(data + 1, size - 1, (choice >> 4) & 3, choice & 0xF);
    return 0;
}
