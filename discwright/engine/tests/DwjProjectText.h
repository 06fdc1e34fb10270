#pragma once
// Edit-list projects written by a test: a mark or chapter section, and the
// text loaded into a title's model the way the program opens a project.

#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/MessageBox.h"

#include <filesystem>
#include <string>

// A mark section: the frame, and its time stamp 3003 ticks a frame from
// `firstPts`; `extra` lines follow.
inline std::string DwjMarkSection(const std::string& section, int frame, int firstPts, const std::string& extra = "")
{
    return "[" + section + "]\nFRAME=" + std::to_string(frame) + "\nPTS=" + std::to_string(firstPts + frame * 3003)
        + "\n" + extra;
}

// Writes the project to `path` and loads it; a movie that went missing is
// not searched for.
inline void LoadDwjProjectText(CPinoDocModel& model, const std::filesystem::path& path, const std::string& text)
{
    WriteWholeFile(path, text);
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    model.LoadDwjProject(WidePath(path));
    CHeadlessMessageBoxes::Take();
}
