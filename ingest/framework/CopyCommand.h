#pragma once
// The copy command: every file of one item's clips into a folder per clip
// below the destination root. A file is written under a temporary name
// beside its destination and takes its own name, without replacing
// anything, only once it is verified whole; a clip's information file,
// whose presence marks a whole copy, comes last.

#include "ingest/framework/CopyWorker.h"
#include "ingest/framework/FileIO.h"

#include <utility>
#include <vector>

// The temporary name of a destination file while it is written: the name
// with this ending, in the same folder.
inline constexpr char16_t kCopyTemporarySuffix[] = u".~copy";

class CCopyCommand : public CCopyWorker::CCommand {
public:
    CCopyCommand(PTypedRefObject<CIngestItem> item, CString destinationRoot);

    int GetKind() const override { return 0; }
    // For each clip its information file at the destination when it is
    // there, else at its source.
    bool GetDestinationFiles(std::vector<CString>& files) const override;
    // False when a clip's information at the destination does not load or
    // is another clip's, or a file of the clip's names there is not as
    // long as its source. Reads XML: the thread has called CoInitialize.
    bool CheckDestination() const override;
    LONGLONG GetTotalSize() const override;
    // True when every clip is in place; a failure or a cancel removes what
    // the command created.
    bool Execute() override;

    bool CopyClip(const CIngestItem& clip);
    bool BuildFileLists(const CIngestItem& clip);
    // Copies `source` to the temporary name of `destination` and verifies
    // it; `written` gives that name, or stays empty when the destination
    // is there already and as long as the source.
    bool CopyFile(const CString& source, const CString& destination, CString& written);
    // The root, then the clip's id as a folder; empty without an id.
    virtual CString GetDestinationFolder(const CIngestItem& clip) const;

    const std::vector<CString>& SourceFiles() const { return m_sourceFiles; }
    const std::vector<CString>& DestinationFiles() const { return m_destinationFiles; }

protected:
    // The block calls of CopyFile, one place for a test to fail them.
    virtual HRESULT ReadBlock(FileLib::CFileIO& file, BYTE* buffer, DWORD* read) { return file.Read(buffer, read); }
    virtual HRESULT WriteBlock(FileLib::CFileIO& file, const BYTE* buffer, DWORD bytes, DWORD* written)
    {
        return file.Write(bytes, buffer, written);
    }

private:
    bool PlaceFiles(const std::vector<std::pair<CString, CString>>& written);

    std::vector<CString> m_sourceFiles;
    std::vector<CString> m_destinationFiles;
    std::vector<LONGLONG> m_sourceSizes;
};
