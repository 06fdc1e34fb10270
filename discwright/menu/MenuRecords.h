#pragma once
// The two steps every record of the menu model repeats: a child's record
// as one block of its parent's, in the parent's pass, and the test whether
// an incoming record equals a fresh snapshot of the object; and the
// restore of a menu's pages.

#include "discwright/engine/CBlobStream.h"

#include <memory>
#include <vector>

template <class T>
void WriteChildRecord(CBlobStream& parent, const T& child, BOOL write)
{
    CBlobStream block(write);
    child.SaveToBlob(&block, write);
    parent.WriteBlock(block);
}

template <class T>
bool MatchesLiveRecord(const T& object, const CBlobStream& stream)
{
    CBlobStream live(TRUE);
    object.SaveToBlob(&live, TRUE);
    return live.IsEqual(&stream) != FALSE;
}

// Each page record is read by the page at its position, or by a new one
// (`make()`) appended first, so that it knows its place; pages past the
// records go.
template <class Page, class Make>
void RestorePages(std::vector<std::unique_ptr<Page>>& pages,
    const std::vector<std::unique_ptr<CBlobStream>>& records, Make make)
{
    for (size_t i = 0; i < records.size(); ++i) {
        if (i >= pages.size())
            pages.push_back(make());
        pages[i]->LoadFromBlob(records[i].get());
    }
    if (pages.size() > records.size())
        pages.resize(records.size());
}
