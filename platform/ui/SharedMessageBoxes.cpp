/*
 * Passes message box records and answers between processes through two files in one folder. Taking
 * an answer reads the whole queue, cuts off its first line and writes the rest back under a single
 * lock, so processes asking at once get different lines. Recording builds its line first and locks
 * only for the append. Nothing is cached between calls: each one looks up the folder and opens its
 * file anew, and does nothing when either is missing.
 */
#include "platform/ui/SharedMessageBoxes.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::optional<std::string> Folder()
{
    const char* folder = std::getenv(kSharedMessageBoxFolderVariable);
    if (folder == nullptr || folder[0] == 0)
        return std::nullopt;
    return std::string(folder);
}

// An open file held under an exclusive lock for as long as it lives.
class CLockedFile {
public:
    // Blocks until other holders let go. A failed open and a failed lock both leave -1, so callers
    // test only Fd(). O_CLOEXEC matters for the lock too: a descriptor inherited by a started
    // program would keep it held after our close.
    CLockedFile(const std::string& path, int flags)
        : m_fd(open(path.c_str(), flags | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~CLockedFile()
    {
        if (m_fd >= 0)
            close(m_fd); // also drops the lock
    }
    CLockedFile(const CLockedFile&) = delete;
    CLockedFile& operator=(const CLockedFile&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from `done`.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string EscapeSharedBoxField(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string UnescapeSharedBoxField(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has no partner and stays as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::optional<CSharedAnswer> TakeSharedMessageBoxAnswer()
{
    const std::optional<std::string> folder = Folder();
    if (!folder)
        return std::nullopt;
    // Without O_CREAT, a missing file simply means no answer.
    CLockedFile file(*folder + "/answers", O_RDWR);
    if (file.Fd() < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    for (ssize_t n; (n = read(file.Fd(), buffer, sizeof(buffer))) > 0;)
        content.append(buffer, static_cast<size_t>(n));
    const size_t end = content.find('\n');
    if (content.empty())
        return std::nullopt;
    const std::string line = content.substr(0, end);
    const std::string rest = end == std::string::npos ? std::string() : content.substr(end + 1);
    // Reading left the offset at the old end, so without the seek the rest would land behind a gap
    // of zero bytes. "1\n6 /tmp/go\n" gives the line "1" and leaves "6 /tmp/go\n".
    if (ftruncate(file.Fd(), 0) != 0 || lseek(file.Fd(), 0, SEEK_SET) != 0 || !WriteAll(file.Fd(), rest))
        return std::nullopt;
    CSharedAnswer answer;
    // Only the first blank splits, so a path may contain blanks.
    const size_t blank = line.find(' ');
    answer.answer = std::atoi(line.substr(0, blank).c_str());
    if (blank != std::string::npos)
        answer.gate = line.substr(blank + 1);
    return answer;
}

void RecordSharedMessageBox(const CMessageBoxRecord& record)
{
    const std::optional<std::string> folder = Folder();
    if (!folder)
        return;
    std::string caption;
    std::string text;
    record.caption.ToUtf8(caption);
    record.text.ToUtf8(text);
    const std::string line = std::to_string(getpid()) + "\t" + std::to_string(record.flags) + "\t"
        + std::to_string(record.answer) + "\t" + EscapeSharedBoxField(caption) + "\t" + EscapeSharedBoxField(text)
        + "\n";
    CLockedFile file(*folder + "/boxes", O_WRONLY | O_APPEND | O_CREAT);
    if (file.Fd() >= 0)
        WriteAll(file.Fd(), line);
}

void WaitForSharedAnswerGate(const std::string& gate)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::error_code error;
    // With `error` passed, a failed check does not throw but counts as not there yet.
    while (!std::filesystem::exists(gate, error) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
