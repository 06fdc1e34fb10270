#pragma once
// The stream records belong to the stream parser library, which fills them
// for files; the engine reads them from there.
#include "makerlibs/flowkit/MpegRecords.h"
