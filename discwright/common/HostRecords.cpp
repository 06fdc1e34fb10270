#include "discwright/common/HostRecords.h"

HostFrameRequest* FreeHostDataRecord(HostFrameRequest* record)
{
    // The records cross PostMessage as raw pointers; this is where they end.
    delete record;
    return record;
}
