#pragma once
// MFC's base of the exceptions that carry no data of their own. None here
// has a message: the base's GetErrorMessage (FALSE) stands.

#include "platform/ui/CException.h"

class CSimpleException : public CException {
    DECLARE_DYNAMIC(CSimpleException)

public:
    explicit CSimpleException(BOOL autoDelete = TRUE)
        : CException(autoDelete)
    {
    }
};
