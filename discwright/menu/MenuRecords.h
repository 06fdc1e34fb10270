#pragma once
// The two steps every record of the menu model repeats: a child's record
// as one block of its parent's, in the parent's pass, and the test whether
// an incoming record equals a fresh snapshot of the object.

#include "discwright/engine/CBlobStream.h"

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
