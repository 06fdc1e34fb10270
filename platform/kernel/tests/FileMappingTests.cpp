/*
 * Tests shared memory made with CreateFileMappingW, between processes and among views in one
 * process. A mapping is created or opened by name, and views are then mapped from its handle.
 * Handles and views each keep the memory and its name alive, so the order in which the tests
 * release them matters. CHandle and CView release them on scope exit, or earlier through reset,
 * while the forked children use raw handles that end with their process.
 */
#include "platform/base/WinError.h"
#include "platform/kernel/Events.h"
#include "platform/kernel/FileMapping.h"

#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct CCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using CHandle = std::unique_ptr<void, CCloser>;

struct CUnmapper {
    void operator()(void* view) const { UnmapViewOfFile(view); }
};
using CView = std::unique_ptr<char, CUnmapper>;

// Two units of 64 KiB, the step that view offsets must keep to, so a view can also start in the
// middle, at 65536.
constexpr DWORD kSize = 128 * 1024;

// The process id keeps test runs at the same time from sharing a name. A child has a different id,
// so it must use the name its parent built before the fork.
std::u16string Name(const std::string& tag)
{
    const std::string name = "kmap-" + std::to_string(getpid()) + "-" + tag;
    return u"Local\\" + std::u16string(name.begin(), name.end());
}

// INVALID_HANDLE_VALUE asks for memory that no file of the caller's backs. An empty name is passed
// on as null, which makes the mapping unnamed.
HANDLE Create(const std::u16string& name, DWORD size = kSize, DWORD protect = PAGE_READWRITE)
{
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name.empty() ? nullptr : name.c_str());
}

// With 0 bytes the view runs from the offset to the end of the mapping. A failed call gives an
// empty CView, whose deleter is then not run.
CView Map(HANDLE mapping, DWORD access = FILE_MAP_ALL_ACCESS, DWORD offset = 0, SIZE_T bytes = 0)
{
    return CView(static_cast<char*>(MapViewOfFile(mapping, access, 0, offset, bytes)));
}

bool AllZero(const char* bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](char c) { return c == 0; });
}


} // namespace

TEST(FileMappings, WrittenInOneProcessIsReadInTheOther)
{
    const std::u16string name = Name("shared");
    // A made-up error code is set first, so that a new mapping is seen to reset it. Callers tell a
    // new name from an existing one by this value, as both give a valid handle.
    SetLastError(1234);
    CHandle mapping(Create(name));
    ASSERT_TRUE(mapping);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CView view = Map(mapping.get());
    ASSERT_TRUE(view);
    EXPECT_TRUE(AllZero(view.get(), kSize));
    std::strcpy(view.get(), "request");
    std::strcpy(view.get() + 65536 + 10, "far");

    const pid_t child = ForkChild([&] {
        // The smaller size has no effect on a mapping that already exists: the child later maps
        // 4096 bytes at offset 65536 through this same handle.
        HANDLE again = Create(name, 4096);
        if (!again || GetLastError() != ERROR_ALREADY_EXISTS)
            return 1;
        HANDLE reader = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
        const char* whole = static_cast<const char*>(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0));
        if (!whole || std::strcmp(whole, "request") != 0 || std::strcmp(whole + 65536 + 10, "far") != 0)
            return 2;
        char* upper = static_cast<char*>(MapViewOfFile(again, FILE_MAP_WRITE, 0, 65536, 4096));
        if (!upper)
            return 3;
        // The reply takes 6 bytes with its terminator, at the start of the upper half. The parent
        // reads it through the view it mapped before the fork.
        std::strcpy(upper, "reply");
        return 0;
    });
    EXPECT_EQ(JoinChild(child), 0);
    EXPECT_STREQ(view.get() + 65536, "reply");
}

TEST(FileMappings, NewCreatorGetsZeroedMemoryOnceTheHoldersAreGone)
{
    // Earlier holders in this process close everything.
    {
        const std::u16string name = Name("closed");
        CHandle first(Create(name));
        CView firstView = Map(first.get());
        ASSERT_TRUE(firstView);
        // Filling with a nonzero byte makes the later zero check meaningful, since leftover memory
        // would show.
        std::memset(firstView.get(), 0x5A, kSize);
        CHandle second(Create(name));
        ASSERT_TRUE(second);
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        CView secondView = Map(second.get(), FILE_MAP_READ);
        EXPECT_EQ(secondView.get()[kSize - 1], 0x5A);

        first.reset();
        second.reset();
        EXPECT_EQ(firstView.get()[0], 0x5A) << "the views keep the mapping";
        CHandle opened(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
        EXPECT_TRUE(opened) << "and its name";
        // This handle is a holder as well. If it stayed open, the next Create would find the old
        // mapping and its 0x5A bytes.
        opened.reset();
        firstView.reset();
        secondView.reset();

        SetLastError(1234);
        CHandle fresh(Create(name));
        ASSERT_TRUE(fresh);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        CView freshView = Map(fresh.get());
        EXPECT_TRUE(AllZero(freshView.get(), kSize));
    }
    // The only holder is killed, handles and view still open.
    {
        const std::u16string name = Name("killed");
        CPipe written;
        const pid_t child = ForkChild([&] {
            HANDLE mapping = Create(name);
            char* bytes = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
            if (!bytes)
                return 1;
            std::memset(bytes, 0x5A, kSize);
            // Signalled after the fill, so the parent cannot kill the child before the memory is
            // dirty. pause then keeps the handle and the view open until the kill.
            written.Signal();
            pause();
            return 0;
        });
        ASSERT_TRUE(written.Wait(5000));
        kill(child, SIGKILL);
        // JoinChild reports a death by signal as 128 plus the signal number, which shows that the
        // child did not exit by itself.
        EXPECT_EQ(JoinChild(child), 128 + SIGKILL);

        SetLastError(1234);
        CHandle fresh(Create(name));
        ASSERT_TRUE(fresh);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        CView freshView = Map(fresh.get());
        EXPECT_TRUE(AllZero(freshView.get(), kSize));
    }
}

TEST(FileMappings, UnnamedMappingSharesItsMemoryAmongItsViews)
{
    CHandle mapping(Create(u""));
    ASSERT_TRUE(mapping);
    CView whole = Map(mapping.get());
    CView upper = Map(mapping.get(), FILE_MAP_READ, 65536, 100);
    ASSERT_TRUE(whole && upper);
    // The handle goes before the write, so the two views alone must keep the memory shared. The
    // second covers 100 bytes from 65536.
    mapping.reset();
    std::strcpy(whole.get() + 65536, "same page");
    EXPECT_STREQ(upper.get(), "same page");
}

TEST(FileMappings, RefusedCallsAndTheirErrors)
{
    const std::u16string name = Name("rules");
    CHandle mapping(Create(name));
    CHandle readOnly(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    CHandle readOnlyPages(Create(u"", 4096, PAGE_READONLY));
    CHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(mapping && readOnly && readOnlyPages && event);
    const std::u16string missing = Name("missing");
    // Each call must return null and set its own error. For the view past the end, 65536 + 65537
    // is 131073, one byte more than the mapping's 131072. An offset equal to the size leaves
    // nothing to map, even with a length of 0.
    const struct {
        const char* what;
        std::function<void*()> call;
        DWORD error;
    } cases[] = {
        { "open a missing name", [&] { return OpenFileMappingW(FILE_MAP_READ, FALSE, missing.c_str()); },
            ERROR_FILE_NOT_FOUND },
        { "size 0", [&] { return Create(u"", 0); }, ERROR_INVALID_PARAMETER },
        { "no such protection", [&] { return Create(u"", 4096, 0x40); }, ERROR_INVALID_PARAMETER },
        { "offset not a multiple of 64 KiB", [&] { return MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 4096, 0); },
            ERROR_MAPPED_ALIGNMENT },
        { "view past the end", [&] { return MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 65536, 65537); },
            ERROR_ACCESS_DENIED },
        { "offset at the end", [&] { return MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, kSize, 0); },
            ERROR_ACCESS_DENIED },
        { "write through a read handle", [&] { return MapViewOfFile(readOnly.get(), FILE_MAP_WRITE, 0, 0, 0); },
            ERROR_ACCESS_DENIED },
        { "write on read-only pages",
            [&] { return MapViewOfFile(readOnlyPages.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0); }, ERROR_ACCESS_DENIED },
        { "not a mapping", [&] { return MapViewOfFile(event.get(), FILE_MAP_READ, 0, 0, 0); }, ERROR_INVALID_HANDLE },
    };
    for (const auto& c : cases) {
        // Clearing the error keeps one case's code from passing for the next one's, as several
        // expect the same value.
        SetLastError(0);
        EXPECT_EQ(c.call(), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    CView view = Map(readOnly.get(), FILE_MAP_READ);
    ASSERT_TRUE(view);
    SetLastError(0);
    // A view is released by its start address only; an address inside it is refused. The view
    // stays mapped, and CView releases it at the end.
    EXPECT_FALSE(UnmapViewOfFile(view.get() + 4096));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}
