#pragma once
// Everything a COM caller includes.

#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/Dispatch.h"
#include "platform/com/InprocServer.h"
#include "platform/com/Unknown.h"
#include "platform/com/UnknownImpl.h"
#include "platform/com/Variant.h"
