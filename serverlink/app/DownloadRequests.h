#pragma once
// The editor's download requests as the main dialog takes them
// (docs/serverlink-app.md, "Download requests"): the checks of the message,
// the block opened, and the dialogs ended before the task is queued.

#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/engine/SharedMem.h"

#include "platform/ui/MessageBus.h"

#include <boost/shared_ptr.hpp>

#include <optional>
#include <string>

// COPYDATASTRUCT.dwData of a download request.
constexpr ULONG_PTR kDownloadRequestKind = 1;

// Whether the window named as the sender is a top-level window of the
// editor's main window class that belongs to the process that sent the
// message being handled (this process when it came from inside it).
bool IsEditorRequestSender(HWND sender);
// The block's name: kind 1 and a NUL within cbData bytes; nullopt else.
std::optional<std::u16string> RequestBlockName(const COPYDATASTRUCT* copy);
// The existing block of that name with the request's data area; empty when
// there is none (nothing is created) or it cannot be opened whole.
boost::shared_ptr<CSharedMem> OpenRequestBlock(const std::u16string& name);
// Ends as Cancel every dialog ("#32770") of the calling thread other than
// `keep` and the registered windows; how many were ended.
int EndThreadDialogs(HWND keep, CAppWindows& registered);
