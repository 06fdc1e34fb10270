/*
 * Supplies the run-time class record that lets IsKindOf recognise CSimpleException.
 */
#include "platform/ui/CSimpleException.h"

IMPLEMENT_DYNAMIC(CSimpleException, CException)
