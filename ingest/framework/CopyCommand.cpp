/*
 * Copies the clips of an item one after another, each into its own folder. For a clip, CopyClip
 * lists the source files, has CopyFile write each one under a temporary name and check it, and
 * renames them once all have passed. CopyFile overlaps reading and writing through CReadAhead,
 * whose thread fills one buffer while the other is written out. Files that were created are noted
 * in m_createdFiles, under their current name, so that Execute can remove them when any clip fails
 * or the user cancels.
 */
#include "ingest/framework/CopyCommand.h"

#include "ingest/framework/Memory.h"
#include "ingest/framework/PathFunctions.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Threads.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// False for a folder of that name as well as for a missing path.
bool IsFile(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// True for a folder too, so CopyFile notices one that sits where the file should go.
bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The length of the closed copy, once its data are on the disk; -1 when it
// cannot be opened, measured or flushed.
LONGLONG FlushedLength(const CString& path)
{
    // Flushing needs write access. The share mode 0 makes the open fail while another handle is
    // open, so the writer must have closed the copy before.
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size {};
    const bool good = GetFileSizeEx(file, &size) && FlushFileBuffers(file);
    CloseHandle(file);
    return good ? size.QuadPart : -1;
}

// Reads the source's blocks on a thread of its own, one ahead of the block
// being written, in two buffers: the writer takes block k, writes it and
// reports it, then gives its buffer back for block k + 2.
class CReadAhead {
public:
    using Reader = std::function<HRESULT(BYTE* buffer, DWORD* read)>;

    // The buffers stay the caller's and must outlive this object. Reading starts at once, before
    // the first Take.
    CReadAhead(Reader reader, BYTE* first, BYTE* second)
        : m_reader(std::move(reader))
        , m_buffers { first, second }
        , m_thread([this] { Run(); })
    {
    }
    // A read under way is finished before the join returns, so the source file and both buffers
    // must stay valid until then. A thread waiting for a free buffer is woken by the stop flag.
    ~CReadAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    CReadAhead(const CReadAhead&) = delete;
    CReadAhead& operator=(const CReadAhead&) = delete;

    // Block `index`, once read: its buffer, the bytes in it and the result.
    BYTE* Take(std::size_t index, DWORD& read, HRESULT& result)
    {
        // Even blocks use slot 0, odd ones slot 1. Blocks must be taken in order, and none after a
        // failed or empty one: the thread has ended there and the wait would not return.
        CSlot& slot = m_slots[index % 2];
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return slot.ready; });
        read = slot.read;
        result = slot.result;
        return m_buffers[index % 2];
    }
    // The buffer of block `index` may take the block after the next.
    void Give(std::size_t index)
    {
        {
            // From here the thread may overwrite the buffer, so the writer must be done with it.
            std::lock_guard lock(m_mutex);
            m_slots[index % 2].ready = false;
        }
        m_changed.notify_all();
    }

private:
    // `ready` says whose turn it is: false lets the thread fill the buffer, true leaves it to the
    // writer. The fields are touched under the mutex.
    struct CSlot {
        bool ready { false };
        DWORD read { 0 };
        HRESULT result { S_OK };
    };

    void Run()
    {
        for (std::size_t index = 0;; ++index) {
            CSlot& slot = m_slots[index % 2];
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || !slot.ready; });
                if (m_stop)
                    return;
            }
            DWORD read = 0;
            // Read without the lock, so that the writer can take and give back the other buffer
            // meanwhile. Nobody else uses this one while `ready` is false.
            const HRESULT result = m_reader(m_buffers[index % 2], &read);
            {
                std::lock_guard lock(m_mutex);
                slot.read = read;
                slot.result = result;
                slot.ready = true;
            }
            m_changed.notify_all();
            // The failed or empty block is still handed over, since it is what tells the writer to
            // stop.
            if (FAILED(result) || read == 0)
                return;
        }
    }

    Reader m_reader;
    BYTE* m_buffers[2];
    CSlot m_slots[2];
    bool m_stop { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread; // last: it starts once the rest is made
};

} // namespace

CCopyCommand::CCopyCommand(PTypedRefObject<CIngestItem> item, CString destinationRoot)
    : CCommand(std::move(item), std::move(destinationRoot))
{
}

CString CCopyCommand::GetDestinationFolder(const CIngestItem& clip) const
{
    CString gid;
    clip.GetGid(gid);
    // Without an id, clips would share the root itself. The empty result makes Execute and
    // CopyClip fail instead.
    if (gid.IsEmpty() || m_destinationRoot.IsEmpty())
        return CString();
    // The ending separator lets callers append a file name directly.
    return FileLib::EnsureTrailingSeparator(FileLib::AppendToFolder(m_destinationRoot, gid));
}

LONGLONG CCopyCommand::GetTotalSize() const
{
    LONGLONG total = 0;
    const int clips = m_item ? m_item->GetClipCount() : 0;
    for (int i = 0; i < clips; ++i) {
        if (const CIngestItem* clip = m_item->GetClip(i, nullptr, nullptr))
            total += clip->GetTotalSize();
    }
    return total;
}

bool CCopyCommand::GetDestinationFiles(std::vector<CString>& files) const
{
    files.clear();
    const int clips = m_item ? m_item->GetClipCount() : 0;
    for (int i = 0; i < clips; ++i) {
        const CIngestItem* clip = m_item->GetClip(i, nullptr, nullptr);
        if (clip == nullptr)
            continue;
        const CString copy = GetDestinationFolder(*clip) + clip->GetInfoFileName();
        // Decided clip by clip, so the list can mix copies and sources.
        files.push_back(IsFile(copy) ? copy : clip->GetClipFolder() + clip->GetInfoFileName());
    }
    return !files.empty();
}

bool CCopyCommand::CheckDestination() const
{
    const int clips = m_item ? m_item->GetClipCount() : 0;
    for (int i = 0; i < clips; ++i) {
        const CIngestItem* clip = m_item->GetClip(i, nullptr, nullptr);
        if (clip == nullptr)
            continue;
        const CString folder = GetDestinationFolder(*clip);
        std::vector<CString> names;
        clip->GetCopyFileNames(names);
        for (const CString& name : names) {
            // A file missing on either side is no conflict: it is either still to be copied or not
            // part of this clip. A folder under the file's name is compared too, since Exists
            // accepts it.
            const CString source = clip->GetClipFolder() + name;
            if (IsFile(source) && Exists(folder + name)
                && FileLib::GetFileSize64(folder + name) != FileLib::GetFileSize64(source))
                return false;
        }
        if (IsFile(folder + clip->GetInfoFileName()) && !clip->IsSameItemAt(folder))
            return false;
    }
    return true;
}

bool CCopyCommand::Execute()
{
    const int clips = m_item ? m_item->GetClipCount() : 0;
    for (int i = 0; i < clips; ++i) {
        // Holds a reference to the clip for as long as it is being copied.
        const PTypedRefObject<CIngestItem> clip(m_item->GetClip(i, nullptr, nullptr));
        const CString folder = clip ? GetDestinationFolder(*clip) : CString();
        if (folder.IsEmpty() || !FileLib::EnsureFolderExists(folder) || !CopyClip(*clip)) {
            // Covers the clips finished earlier in this run too, since their files are still in
            // the list of created ones.
            DeleteCreatedFiles();
            return false;
        }
    }
    // Reached only when every clip is in place, so a command that failed queues no renames.
    QueueRenames();
    return true;
}

bool CCopyCommand::CopyClip(const CIngestItem& clip)
{
    m_sourceFiles.clear();
    m_destinationFiles.clear();
    m_sourceSizes.clear();
    CString name;
    clip.GetColumnText(name, 0, false);
    SetCurrentClipName(name);
    Post(COPY_STATUS_FILE);

    const CString folder = GetDestinationFolder(clip);
    if (folder.IsEmpty())
        return false;
    // What an earlier copy that was cut short left.
    std::vector<CString> names;
    clip.GetCopyFileNames(names);
    for (const CString& file : names) {
        if (IsFile(folder + file + kCopyTemporarySuffix))
            DeleteFileW(folder + file + kCopyTemporarySuffix);
    }
    const CString info = folder + clip.GetInfoFileName();
    // Must be asked before PlaceFiles, which may put the information file there itself.
    const bool wasWhole = IsFile(info);
    if (!BuildFileLists(clip))
        return false;
    // No file takes its final name until all files of the clip are copied and checked. Files found
    // already in place are not in this list.
    std::vector<std::pair<CString, CString>> written;
    for (std::size_t i = 0; i < m_sourceFiles.size(); ++i) {
        CString temporary;
        if (!CopyFile(m_sourceFiles[i], m_destinationFiles[i], temporary))
            return false;
        if (!temporary.IsEmpty())
            written.emplace_back(temporary, m_destinationFiles[i]);
    }
    if (!PlaceFiles(written))
        return false;
    // A clip whose information file was there from the start is not reported as completed. The
    // finish dialog leaves out commands that completed none.
    if (!wasWhole)
        m_completedClips.push_back(info);
    return true;
}

bool CCopyCommand::BuildFileLists(const CIngestItem& clip)
{
    m_sourceFiles.clear();
    m_destinationFiles.clear();
    m_sourceSizes.clear();
    const CString folder = GetDestinationFolder(clip);
    std::vector<CString> names;
    clip.GetCopyFileNames(names);
    for (const CString& name : names) {
        const CString source = clip.GetClipFolder() + name;
        // A name the clip lists but has no file for is skipped, while a file whose size cannot be
        // read fails the clip.
        if (!IsFile(source))
            continue;
        const LONGLONG size = FileLib::GetFileSize64(source);
        if (size < 0)
            return false;
        // The three lists run in step: entry i of each belongs to the same file.
        m_sourceFiles.push_back(source);
        m_destinationFiles.push_back(folder + name);
        m_sourceSizes.push_back(size);
    }
    return true;
}

bool CCopyCommand::CopyFile(const CString& source, const CString& destination, CString& written)
{
    written.Empty();
    // Copying a clip onto itself succeeds with `written` empty, so nothing is renamed or listed as
    // created.
    if (NormalizeCopyPath(source) == NormalizeCopyPath(destination))
        return true;
    // A file of that name counts only when it is as long as the source; it
    // is never replaced.
    if (Exists(destination)) {
        const LONGLONG size = FileLib::GetFileSize64(source);
        return IsFile(destination) && size >= 0 && FileLib::GetFileSize64(destination) == size;
    }
    if (!FileLib::EnsureFolderExists(FileLib::GetParentFolder(destination)))
        return false;
    FileLib::CFileIO in;
    if (FAILED(in.Open(GENERIC_READ, source, OPEN_EXISTING)))
        return false;
    // Taken once the source is open and compared again after the copy, to notice a file that grew
    // or shrank meanwhile.
    const LONGLONG sourceSize = FileLib::GetFileSize64(source);
    const CString temporary = destination + kCopyTemporarySuffix;
    FileLib::CFileIO out;
    if (sourceSize < 0 || FAILED(out.Open(GENERIC_WRITE, temporary, CREATE_ALWAYS)))
        return false;
    // Noted as soon as the file exists, so that every failure below leaves it for the cleanup.
    m_createdFiles.push_back(temporary);
    cmlib::CMemory first;
    cmlib::CMemory second;
    if (FAILED(first.Allocate()) || FAILED(second.Allocate()))
        return false;

    ULONGLONG copied = 0;
    bool good = true;
    {
        // The block ends the reader, and with it the thread that uses `in`, before `in` is closed.
        // A source of two and a half blocks gives blocks 0 and 1 full, block 2 half full and block
        // 3 empty, which ends the loop; they use the first, second, first and second buffer.
        CReadAhead reader([&](BYTE* buffer, DWORD* read) { return ReadBlock(in, buffer, read); }, first.Buffer(),
            second.Buffer());
        for (std::size_t index = 0;; ++index) {
            DWORD read = 0;
            HRESULT result = S_OK;
            const BYTE* block = reader.Take(index, read, result);
            if (FAILED(result)) {
                good = false;
                break;
            }
            if (read == 0)
                break;
            DWORD put = 0;
            if (FAILED(WriteBlock(out, block, read, &put)) || put != read) {
                good = false;
                break;
            }
            copied += read;
            // False stops the copy here, between two blocks, and is handled like a failed write.
            if (!ReportProgress(read)) {
                good = false;
                break;
            }
            reader.Give(index);
            Sleep(0);
        }
    }
    in.Close();
    // Close comes first in the test so that it also runs after a failure. FlushedLength below
    // needs the file closed, as it opens it without sharing.
    if (FAILED(out.Close()) || !good)
        return false;
    // Whole: all that was read went out, the source is still as long as when
    // it was opened, and so is the copy, on the disk.
    if (copied != static_cast<ULONGLONG>(sourceSize) || FileLib::GetFileSize64(source) != sourceSize
        || FlushedLength(temporary) != sourceSize)
        return false;
    written = temporary;
    return true;
}

bool CCopyCommand::PlaceFiles(const std::vector<std::pair<CString, CString>>& written)
{
    for (const auto& [temporary, destination] : written) {
        // Without the replace flag the move fails if a file of that name has appeared since
        // CopyFile looked, so that file is kept.
        if (!MoveFileExW(temporary, destination, 0))
            return false;
        // The cleanup must find the file under its new name if a later file or clip fails.
        for (CString& created : m_createdFiles) {
            if (created == temporary)
                created = destination;
        }
    }
    return true;
}
