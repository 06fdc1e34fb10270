#include "makerlibs/scribewell/Scribewell.h"
