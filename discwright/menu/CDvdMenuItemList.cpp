/*
 * Keeps a menu page's items in one owning vector and turns the whole page into a record and back.
 * Adding an item refuses a second one of the same role and index, except for free and fixed items.
 * Loading works in two passes: every block is parsed into a pending record first, then the vector
 * is brought to the record's count and the records are applied in order. A throw while parsing
 * therefore finds the list still unchanged.
 */
#include "discwright/menu/CDvdMenuItemList.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/EngineExceptions.h"

#include <new>
#include <optional>

namespace {

std::unique_ptr<CDvdMenuItem> NewItem(IDvdMenuItemDocument* document)
{
    try {
        return std::make_unique<CDvdMenuItem>(document);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

int CDvdMenuItemList::AddItem(int role, int index)
{
    // Role 1 with index 2 does not count as fixed and is looked up like any other pair: AddItem(1,
    // 5) gives a position the first time and -1 the second.
    const bool always = index == MENU_INDEX_FREE || (role == MENU_ROLE_FREE && index == MENU_INDEX_FIXED);
    if (!always && FindPosition(0, role, index) >= 0)
        return -1;
    std::unique_ptr<CDvdMenuItem> item = NewItem(m_pDocument);
    if (item == nullptr)
        return -1;
    item->SetRole(role);
    item->SetIndex(index);
    try {
        m_items.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return GetCount() - 1;
}

int CDvdMenuItemList::FindPosition(int n, int role, int index) const
{
    // n counts matches, not positions: with roles 1, 0, 1 in the list, FindPosition(1, 1, -1)
    // passes over the match at 0 and returns 2.
    int seen = 0;
    for (int i = 0; i < GetCount(); ++i) {
        const CDvdMenuItem& item = *m_items[static_cast<size_t>(i)];
        if ((role < 0 || item.GetRole() == role) && (index < 0 || item.GetIndex() == index)) {
            if (seen == n)
                return i;
            ++seen;
        }
    }
    return -1;
}

BOOL CDvdMenuItemList::RemoveItem(CDvdMenuItem* item)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->get() == item) {
            // Erasing destroys the item, so the caller's pointer is dead afterwards, and the items
            // behind it move down one position.
            m_items.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

void CDvdMenuItemList::DeleteAll() { m_items.clear(); }

CDvdMenuItem* CDvdMenuItemList::GetAt(int position) const
{
    return position >= 0 && position < GetCount() ? m_items[static_cast<size_t>(position)].get() : nullptr;
}

DWORD CDvdMenuItemList::SaveToBlob(CBlobStream* stream, BOOL allocate) const
{
    auto writes = [this](CBlobStream& s) {
        s.WriteUInt(MENU_ITEM_LIST_RECORD_TAG);
        s.WriteUInt(MENU_ITEM_LIST_VERSION);
        s.WriteUInt(static_cast<DWORD>(m_items.size()));
        for (const auto& item : m_items) {
            CBlobStream block;
            item->SaveToBlob(&block, TRUE, TRUE, FALSE, TRUE);
            s.WriteBlock(block);
        }
    };
    if (stream == nullptr) {
        CBlobStream sizing;
        return CBlobStream::SaveRecord(&sizing, FALSE, writes);
    }
    return CBlobStream::SaveRecord(stream, allocate, writes);
}

int CDvdMenuItemList::LoadFromBlob(CBlobStream* stream)
{
    if (stream == nullptr)
        return 0;
    CBlobStream& s = *stream;
    s.Rewind();
    // The whole record is read and checked before any item changes.
    if (s.ReadUInt() != MENU_ITEM_LIST_RECORD_TAG)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);
    const LONG version = s.ReadInt();
    // 0x205 splits into major 2 and minor 5; the minor number is not checked here but goes on to
    // ParseRecord.
    const int major = version >> 8;
    const int minor = version & 0xFF;
    if (major != 1 && major != 2)
        ThrowPinoException(IDS_DVD_MENU_PROJECT_VERSION);
    const DWORD count = s.ReadUInt();
    // Every block takes at least its length word.
    const BOOL storing = s.IsStoring();
    s.SetStoring(TRUE);
    const ULONGLONG size = s.GetSize();
    s.SetStoring(storing);
    const ULONGLONG left = size >= 12 ? size - 12 : 0;
    // The 12 bytes are the tag, version and count. A stream of 52 bytes leaves 40, room for at
    // most 10 blocks. The product is taken in 64 bits, so a huge count cannot wrap past the test
    // and size the vector below.
    if (ULONGLONG { count } * 4 > left)
        ThrowPinoException(IDS_NOT_DVD_MENU_PROJECT);

    struct CPending {
        std::unique_ptr<CBlobStream> block;
        std::optional<CDvdMenuItem::ParsedRecord> record;
    };
    std::vector<CPending> pending(count);
    // A stand-in reads the records of items the list does not hold yet.
    const std::unique_ptr<CDvdMenuItem> fresh = NewItem(m_pDocument);
    if (fresh == nullptr)
        return 0;
    for (DWORD i = 0; i < count; ++i) {
        CPending& p = pending[i];
        p.block = std::make_unique<CBlobStream>(TRUE);
        p.block->ReadBlock(s);
        // An item already in the list reads its own successor record, so effect colours the record
        // leaves out are taken from that item.
        const CDvdMenuItem* reader = i < m_items.size() ? m_items[i].get() : fresh.get();
        p.record = reader->ParseRecord(*p.block, major, minor);
    }

    // New items first, so that running out of memory changes nothing.
    std::vector<std::unique_ptr<CDvdMenuItem>> added;
    for (size_t i = m_items.size(); i < count; ++i) {
        std::unique_ptr<CDvdMenuItem> item = NewItem(m_pDocument);
        if (item == nullptr)
            return 0;
        added.push_back(std::move(item));
    }
    try {
        // With the capacity in hand the push_backs below need no new memory, so the list cannot
        // fail halfway through growing.
        m_items.reserve(count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (auto& item : added)
        m_items.push_back(std::move(item));
    while (m_items.size() > count)
        m_items.pop_back();
    for (DWORD i = 0; i < count; ++i) {
        // An item whose record was refused keeps what it has; one just added stays as constructed.
        if (pending[i].record.has_value())
            m_items[i]->ApplyRecord(*pending[i].record, *pending[i].block);
    }
    return 1;
}
