#pragma once
// The window layer in one include: window classes and objects, their tree
// and placement, focus and activation, properties, messages, timers,
// registered messages, painting and drawing, dialogs and controls.

#include "platform/base/WinTypes.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/Icons.h"
#include "platform/gdi/Regions.h"
#include "platform/gdi/Text.h"
#include "platform/ui/Caret.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowHandles.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowProperties.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/WindowTypes.h"
