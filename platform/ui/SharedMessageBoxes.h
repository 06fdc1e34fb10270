#pragma once
// Headless message boxes across processes. When SUITE_MESSAGE_BOX_DIR
// names a folder, every process that inherits it appends each box it
// shows to "boxes" in that folder, one line of tab-separated fields (the
// process id, the flags, the answer, the caption, the text; '\\', tab and
// line ends escaped as \\, \t, \n), and takes its answers from the first
// line of "answers" there before its own queue is empty, so that a test
// sees and answers the boxes of every program it started. An answer line
// is "ANSWER" or "ANSWER PATH": with a path, the box is recorded at once
// and held until that file exists (at most two minutes), as a user who
// answers late. Both files are locked while read or written.

#include "platform/ui/MessageBox.h"

#include <optional>
#include <string>

inline constexpr char kSharedMessageBoxFolderVariable[] = "SUITE_MESSAGE_BOX_DIR";

struct CSharedAnswer {
    int answer { 0 };
    std::string gate; // empty: answer at once
};

// The next answer queued for any process; none without the folder or when
// no line is left.
std::optional<CSharedAnswer> TakeSharedMessageBoxAnswer();
// Appends the box to the folder's record (nothing without the folder).
void RecordSharedMessageBox(const CMessageBoxRecord& record);
// Waits until the gate's file exists, or two minutes passed.
void WaitForSharedAnswerGate(const std::string& gate);

// The escapes of a record's field, and back.
std::string EscapeSharedBoxField(const std::string& text);
std::string UnescapeSharedBoxField(const std::string& text);
