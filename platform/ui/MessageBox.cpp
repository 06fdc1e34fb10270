/*
 * Settles the answer for a message box, records the box and hands both to RunMessageBoxWindow. An
 * answer queued in this process comes first, then one shared by the program that started it, then
 * the default button. The queue and the records share one mutex, which is released before the box
 * runs.
 */
#include "platform/ui/MessageBox.h"

#include "platform/ui/DisplayBackend.h"
#include "platform/ui/MessageBoxWindow.h"
#include "platform/ui/SharedMessageBoxes.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace {

// Answers are used up first in, first out. Records pile up until Take empties them.
struct CHeadlessState {
    std::mutex mutex;
    std::deque<int> answers;
    std::vector<CMessageBoxRecord> shown;
};

CHeadlessState& State()
{
    static CHeadlessState state;
    return state;
}

// Atomic because it is set and read without the state's mutex.
std::atomic<SkinnedMessageBoxDecorator> g_skinnedDecorator { nullptr };

} // namespace

SkinnedMessageBoxDecorator SetSkinnedMessageBoxDecorator(SkinnedMessageBoxDecorator decorator)
{
    return g_skinnedDecorator.exchange(decorator);
}

// The low four bits pick the row and the default-button bits the column. MB_YESNO | MB_DEFBUTTON2
// is 0x104: row 4, column 1, so IDNO.
int DefaultMessageBoxAnswer(UINT flags)
{
    static constexpr int kButtons[][3] = {
        { IDOK, IDOK, IDOK },              // MB_OK
        { IDOK, IDCANCEL, IDOK },          // MB_OKCANCEL
        { IDABORT, IDRETRY, IDIGNORE },    // MB_ABORTRETRYIGNORE
        { IDYES, IDNO, IDCANCEL },         // MB_YESNOCANCEL
        { IDYES, IDNO, IDYES },            // MB_YESNO
        { IDRETRY, IDCANCEL, IDRETRY },    // MB_RETRYCANCEL
    };
    const UINT type = flags & MB_TYPEMASK;
    // The mask lets through types up to 15, but the table has six rows; the rest answer like a
    // plain OK box.
    if (type >= std::size(kButtons))
        return IDOK;
    const UINT button = ((flags & MB_DEFMASK) >> 8) % 3;
    return kButtons[type][button];
}

int ShowMessageBox(MessageBoxKind kind, HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags, UINT helpId)
{
    CHeadlessState& state = State();
    std::unique_lock lock(state.mutex);
    CMessageBoxRecord record;
    record.kind = kind;
    record.text = text;
    record.caption = caption != nullptr ? caption : u"Error";
    record.flags = flags;
    record.owner = owner;
    record.helpId = helpId;
    // On a display the user answers, unless a test has queued the answer.
    bool answerNow = DisplayBackend() == nullptr;
    std::string gate;
    if (!state.answers.empty()) {
        record.answer = state.answers.front();
        state.answers.pop_front();
        answerNow = true;
    } else if (const std::optional<CSharedAnswer> shared = TakeSharedMessageBoxAnswer()) {
        // A test that started this program answered for it.
        record.answer = shared->answer;
        answerNow = true;
        gate = shared->gate;
    } else {
        // With a display this is not pressed for the user; it is what the call returns if the
        // box's window cannot be made.
        record.answer = DefaultMessageBoxAnswer(flags);
    }
    state.shown.push_back(record);
    // The box runs a message loop, in which another box or QueueAnswer may need this mutex;
    // holding it would deadlock. The record is already stored, so Take can see a box that is still
    // open.
    lock.unlock();
    RecordSharedMessageBox(record);
    if (!gate.empty())
        WaitForSharedAnswerGate(gate);
    return RunMessageBoxWindow(owner, record.text, record.caption, flags, record.answer,
        kind == MessageBoxKind::Skinned ? g_skinnedDecorator.load() : nullptr, answerNow);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    return ShowMessageBox(MessageBoxKind::System, owner, text, caption, type, 0);
}

void CHeadlessMessageBoxes::QueueAnswer(int answer)
{
    CHeadlessState& state = State();
    std::lock_guard lock(state.mutex);
    state.answers.push_back(answer);
}

// Swapping with an empty vector hands over the records and clears the list in one step under the
// lock.
std::vector<CMessageBoxRecord> CHeadlessMessageBoxes::Take()
{
    CHeadlessState& state = State();
    std::lock_guard lock(state.mutex);
    std::vector<CMessageBoxRecord> shown;
    shown.swap(state.shown);
    return shown;
}
