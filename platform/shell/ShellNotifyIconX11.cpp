#include "platform/shell/ShellNotifyIcon.h"

INotifyAreaBackend* X11NotifyArea() { return nullptr; }
