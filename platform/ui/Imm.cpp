/*
 * Keeps one input context per thread and turns the input method's events into window messages. The
 * calls of CInputMethodFeed go through Feed, which changes the context under the table's lock,
 * then finds the thread's target window and posts the messages. Text does not travel in them: the
 * window reads it back with ImmGetCompositionStringW, which gives the context as it is at that
 * moment, not as it was when the message was posted. DefaultImeMessage serves windows that leave
 * these messages alone. The window lock and the table's lock are taken one after the other, not
 * nested; keep it so, to rule out a deadlock between them.
 */
#include "platform/ui/Imm.h"

#include "platform/ui/MessageQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct CInputContext {
    HIMC handle { nullptr };
    DWORD threadId { 0 };
    // Kept apart from the text because a composition may be under way with empty text.
    bool composing { false };
    std::u16string composition;
    // One entry for each unit of `composition`; the two are set and cleared together.
    std::vector<BYTE> attributes;
    // Stays after the composition ends, since the window reads it only when it takes the posted
    // message; the next result replaces it.
    std::u16string result;
};

// The contexts by thread, made on first use. A context outlives its thread
// (a handle a window kept stays readable).
struct CContextTable {
    std::mutex mutex;
    std::map<DWORD, CInputContext> byThread;
    std::uintptr_t next { 0x40000 };

    // The caller holds `mutex`, and uses the pointer no longer than that. The handle is compared
    // and not followed, so a stale one just finds nothing.
    CInputContext* Find(HIMC handle)
    {
        for (auto& [thread, context] : byThread) {
            if (context.handle == handle)
                return &context;
        }
        return nullptr;
    }
};

CContextTable& Contexts()
{
    static CContextTable table;
    return table;
}

// Where the context's messages go: the focus window of its thread, else its
// active window.
HWND TargetOf(DWORD threadId)
{
    std::lock_guard lock(WindowLock());
    const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(threadId);
    if (!queue)
        return nullptr;
    // The window may go away once the lock is released, so a later post to it can still fail.
    return queue->focus != nullptr ? queue->focus : queue->active;
}

struct CPost {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Changes the context under the table's lock, then posts what `change`
// asked for (outside the lock).
template <class Change>
BOOL Feed(HIMC handle, Change change)
{
    std::vector<CPost> posts;
    DWORD threadId = 0;
    {
        CContextTable& table = Contexts();
        std::lock_guard lock(table.mutex);
        CInputContext* context = table.Find(handle);
        if (context == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // `change` runs with the table locked and must not call the Imm functions, which take the
        // same lock; it only edits the context and lists its messages.
        change(*context, posts);
        threadId = context->threadId;
    }
    const HWND target = TargetOf(threadId);
    // With no window to post to, the call fails only if there was something to post. The change to
    // the context is not undone.
    if (target == nullptr)
        return posts.empty() ? TRUE : FALSE;
    for (const CPost& post : posts) {
        // Messages posted before a failing one stay in the queue.
        if (!PostMessageW(target, post.message, post.wParam, post.lParam))
            return FALSE;
    }
    return TRUE;
}

LONG Copy(const void* data, DWORD bytes, DWORD unit, LPVOID buffer, DWORD bufferBytes)
{
    if (buffer == nullptr || bufferBytes == 0)
        return static_cast<LONG>(bytes);
    // Rounds the buffer down to whole units: 5 bytes of UTF-16 take 5 / 2 * 2 = 4. No terminator
    // is added, so the caller must go by the returned length.
    const DWORD copied = std::min(bytes, bufferBytes / unit * unit);
    if (copied > 0)
        std::memcpy(buffer, data, copied);
    return static_cast<LONG>(copied);
}

} // namespace

HIMC ImmGetContext(HWND hwnd)
{
    DWORD threadId = 0;
    {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        threadId = window->threadId;
    }
    CContextTable& table = Contexts();
    std::lock_guard lock(table.mutex);
    // A thread seen for the first time gets an empty entry here, and its null handle marks it as
    // new.
    CInputContext& context = table.byThread[threadId];
    if (context.handle == nullptr) {
        context.handle = reinterpret_cast<HIMC>(table.next++);
        context.threadId = threadId;
    }
    return context.handle;
}

BOOL ImmReleaseContext(HWND, HIMC context)
{
    CContextTable& table = Contexts();
    std::lock_guard lock(table.mutex);
    // Nothing is counted or freed; the answer only tells whether the handle is known.
    return table.Find(context) != nullptr ? TRUE : FALSE;
}

LONG ImmGetCompositionStringW(HIMC handle, DWORD index, LPVOID buffer, DWORD bufferBytes)
{
    CContextTable& table = Contexts();
    std::lock_guard lock(table.mutex);
    const CInputContext* context = table.Find(handle);
    if (context == nullptr)
        return IMM_ERROR_GENERAL;
    switch (index) {
    case GCS_COMPSTR:
        return Copy(context->composition.data(), static_cast<DWORD>(context->composition.size() * sizeof(char16_t)),
            sizeof(char16_t), buffer, bufferBytes);
    case GCS_COMPATTR:
        return Copy(context->attributes.data(), static_cast<DWORD>(context->attributes.size()), 1, buffer, bufferBytes);
    case GCS_RESULTSTR:
        return Copy(context->result.data(), static_cast<DWORD>(context->result.size() * sizeof(char16_t)),
            sizeof(char16_t), buffer, bufferBytes);
    default:
        return IMM_ERROR_GENERAL;
    }
}

BOOL CInputMethodFeed::SetComposition(HIMC context, std::u16string_view text, std::span<const BYTE> attributes)
{
    if (attributes.size() != text.size()
        || std::any_of(attributes.begin(), attributes.end(), [](BYTE a) { return a > ATTR_INPUT_ERROR; })) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Feed(context, [&](CInputContext& c, std::vector<CPost>& posts) {
        // Tested before the flag is set below, so later changes to the same composition do not
        // announce a start again.
        if (!c.composing)
            posts.push_back(CPost { WM_IME_STARTCOMPOSITION, 0, 0 });
        c.composing = true;
        c.composition.assign(text);
        c.attributes.assign(attributes.begin(), attributes.end());
        // The message carries the last unit of the text, or 0 when it is empty; SetResult sends
        // the first unit instead.
        posts.push_back(CPost { WM_IME_COMPOSITION, text.empty() ? 0 : static_cast<WPARAM>(text.back()),
            static_cast<LPARAM>(GCS_COMPSTR | GCS_COMPATTR) });
    });
}

BOOL CInputMethodFeed::SetResult(HIMC context, std::u16string_view text)
{
    return Feed(context, [&](CInputContext& c, std::vector<CPost>& posts) {
        // A result that comes with no composition under way still gives the window the full
        // sequence of start, result and end.
        if (!c.composing)
            posts.push_back(CPost { WM_IME_STARTCOMPOSITION, 0, 0 });
        c.composing = false;
        c.composition.clear();
        c.attributes.clear();
        c.result.assign(text);
        posts.push_back(CPost { WM_IME_COMPOSITION, text.empty() ? 0 : static_cast<WPARAM>(text.front()),
            static_cast<LPARAM>(GCS_RESULTSTR) });
        posts.push_back(CPost { WM_IME_ENDCOMPOSITION, 0, 0 });
    });
}

BOOL CInputMethodFeed::EndComposition(HIMC context)
{
    return Feed(context, [&](CInputContext& c, std::vector<CPost>& posts) {
        // Leaves the list of messages empty, so Feed answers TRUE even when the thread has no
        // window to post to.
        if (!c.composing)
            return;
        c.composing = false;
        c.composition.clear();
        c.attributes.clear();
        posts.push_back(CPost { WM_IME_ENDCOMPOSITION, 0, 0 });
    });
}

BOOL CInputMethodFeed::Notify(HIMC context, WPARAM command, LPARAM data)
{
    return Feed(context, [&](CInputContext&, std::vector<CPost>& posts) {
        posts.push_back(CPost { WM_IME_NOTIFY, command, data });
    });
}

bool DefaultImeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer)
{
    answer = 0;
    switch (message) {
    case WM_IME_COMPOSITION: {
        if (!(static_cast<DWORD>(lParam) & GCS_RESULTSTR))
            return true;
        const HIMC context = ImmGetContext(hwnd);
        const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
        // Covers an empty result and also the negative error that comes back when the window has
        // no context.
        if (bytes <= 0)
            return true;
        std::u16string text(static_cast<size_t>(bytes) / sizeof(char16_t), u'\0');
        ImmGetCompositionStringW(context, GCS_RESULTSTR, text.data(), static_cast<DWORD>(bytes));
        ImmReleaseContext(hwnd, context);
        // `text` is a copy, so no lock is held while the window handles each character. A
        // character outside the basic plane goes as two messages, one for each surrogate.
        for (const char16_t unit : text)
            SendMessageW(hwnd, WM_IME_CHAR, static_cast<WPARAM>(unit), 1);
        return true;
    }
    case WM_IME_CHAR:
        // Posted rather than sent, so the character passes through the message loop as a typed one
        // does.
        PostMessageW(hwnd, WM_CHAR, wParam, lParam);
        return true;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_NOTIFY:
        return true;
    default:
        return false;
    }
}
