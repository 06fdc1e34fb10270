#include "ingest/framework/CopyCommand.h"

#include "ingest/framework/Memory.h"
#include "ingest/framework/PathFunctions.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Threads.h"

namespace {

bool IsFile(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The length of the closed copy, once its data are on the disk; -1 when it
// cannot be opened, measured or flushed.
LONGLONG FlushedLength(const CString& path)
{
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size {};
    const bool good = GetFileSizeEx(file, &size) && FlushFileBuffers(file);
    CloseHandle(file);
    return good ? size.QuadPart : -1;
}

} // namespace

CCopyCommand::CCopyCommand(PTypedRefObject<CIngestItem> item, CString destinationRoot)
    : CCommand(std::move(item), std::move(destinationRoot))
{
}

CString CCopyCommand::GetDestinationFolder(const CIngestItem& clip) const
{
    CString gid;
    clip.GetGid(gid);
    if (gid.IsEmpty() || m_destinationRoot.IsEmpty())
        return CString();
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
        const PTypedRefObject<CIngestItem> clip(m_item->GetClip(i, nullptr, nullptr));
        const CString folder = clip ? GetDestinationFolder(*clip) : CString();
        if (folder.IsEmpty() || !FileLib::EnsureFolderExists(folder) || !CopyClip(*clip)) {
            DeleteCreatedFiles();
            return false;
        }
    }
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
    const bool wasWhole = IsFile(info);
    if (!BuildFileLists(clip))
        return false;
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
        if (!IsFile(source))
            continue;
        const LONGLONG size = FileLib::GetFileSize64(source);
        if (size < 0)
            return false;
        m_sourceFiles.push_back(source);
        m_destinationFiles.push_back(folder + name);
        m_sourceSizes.push_back(size);
    }
    return true;
}

bool CCopyCommand::CopyFile(const CString& source, const CString& destination, CString& written)
{
    written.Empty();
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
    const LONGLONG sourceSize = FileLib::GetFileSize64(source);
    const CString temporary = destination + kCopyTemporarySuffix;
    FileLib::CFileIO out;
    if (sourceSize < 0 || FAILED(out.Open(GENERIC_WRITE, temporary, CREATE_ALWAYS)))
        return false;
    m_createdFiles.push_back(temporary);
    cmlib::CMemory buffer;
    if (FAILED(buffer.Allocate()))
        return false;

    ULONGLONG copied = 0;
    bool good = true;
    for (;;) {
        DWORD read = 0;
        if (FAILED(ReadBlock(in, buffer.Buffer(), &read))) {
            good = false;
            break;
        }
        if (read == 0)
            break;
        DWORD put = 0;
        if (FAILED(WriteBlock(out, buffer.Buffer(), read, &put)) || put != read) {
            good = false;
            break;
        }
        copied += read;
        if (!ReportProgress(read)) {
            good = false;
            break;
        }
        Sleep(0);
    }
    in.Close();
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
        if (!MoveFileExW(temporary, destination, 0))
            return false;
        for (CString& created : m_createdFiles) {
            if (created == temporary)
                created = destination;
        }
    }
    return true;
}
