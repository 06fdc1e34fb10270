#include "serverlink/app/BGTask.h"

// The path-ID queue the managers use.
template class CBGTask<DWORD>;
