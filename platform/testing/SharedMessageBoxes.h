#pragma once
// The message boxes of the programs a test starts: a folder of the test's
// own named in SUITE_MESSAGE_BOX_DIR (platform/ui/SharedMessageBoxes.h),
// which every child inherits (link platform_ui); the old value comes back when it goes.

#include "platform/testing/TempDir.h"
#include "platform/ui/SharedMessageBoxes.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

struct CSharedBoxLine {
    int pid { 0 };
    unsigned flags { 0 };
    int answer { 0 };
    std::string caption;
    std::string text;
};

class CSharedMessageBoxFolder {
public:
    CSharedMessageBoxFolder()
    {
        if (const char* old = std::getenv(kSharedMessageBoxFolderVariable))
            m_old = old;
        setenv(kSharedMessageBoxFolderVariable, m_folder.Narrow().c_str(), 1);
    }
    ~CSharedMessageBoxFolder()
    {
        if (m_old)
            setenv(kSharedMessageBoxFolderVariable, m_old->c_str(), 1);
        else
            unsetenv(kSharedMessageBoxFolderVariable);
    }
    CSharedMessageBoxFolder(const CSharedMessageBoxFolder&) = delete;
    CSharedMessageBoxFolder& operator=(const CSharedMessageBoxFolder&) = delete;

    // The next box of any process is answered with `answer`; with a gate,
    // only once that file exists.
    void QueueAnswer(int answer, const std::string& gate = {})
    {
        const std::string line = std::to_string(answer) + (gate.empty() ? "" : " " + gate) + "\n";
        const int fd = open((m_folder.Narrow() + "/answers").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        flock(fd, LOCK_EX);
        if (write(fd, line.data(), line.size()) < 0) {
        }
        close(fd);
    }

    // Every box recorded so far, oldest first.
    std::vector<CSharedBoxLine> Boxes() const
    {
        std::vector<CSharedBoxLine> boxes;
        std::ifstream in(m_folder.Narrow() + "/boxes");
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, '\t');)
                fields.push_back(field);
            if (fields.size() < 5)
                continue;
            boxes.push_back({ std::atoi(fields[0].c_str()), static_cast<unsigned>(std::stoul(fields[1])),
                std::atoi(fields[2].c_str()), UnescapeSharedBoxField(fields[3]), UnescapeSharedBoxField(fields[4]) });
        }
        return boxes;
    }

    const CTempDir& Folder() const { return m_folder; }

private:
    CTempDir m_folder;
    std::optional<std::string> m_old;
};
