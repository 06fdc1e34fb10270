#pragma once
// Counts the times a file is opened or read, through inotify: the tests of
// readers of outside input show with it that nothing beyond the input
// itself is touched.

#include <filesystem>

class COpenWatch {
public:
    explicit COpenWatch(const std::filesystem::path& file);
    ~COpenWatch();
    COpenWatch(const COpenWatch&) = delete;
    COpenWatch& operator=(const COpenWatch&) = delete;

    // Whether the watch is in place.
    bool IsWatching() const { return m_watch >= 0; }
    // Events since the last call.
    int Take();

private:
    int m_fd { -1 };
    int m_watch { -1 };
};
