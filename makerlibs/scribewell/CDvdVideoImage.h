#pragma once
// The DVD-Video image of one VIDEO_TS folder: UDF 1.02 with its ISO 9660
// bridge, VIDEO_TS first with its files in DVD order, each file one
// contiguous run of sectors, and an empty AUDIO_TS. The image is never
// stored: Plan lays it out from the folder, and Read hands out its bytes
// in order, the file systems' records from memory and the files' contents
// straight from the files, so a burn needs no room for a copy.

#include "makerlibs/scribewell/Scribewell.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

constexpr DWORD kImageSectorSize = 2048;

// Why a plan or a read failed, as a DiscWriteResult code with a text.
struct CImageError {
    DWORD result { 0 };
    int osError { 0 };
    std::string text;
};

class CDvdVideoImage {
public:
    // `folder` is the VIDEO_TS folder. Its entries must be regular files
    // with DVD-Video names (8.3, upper-case letters, digits and _), below
    // 4 GiB, and VIDEO_TS.IFO among them. The label (0-9, A-Z, _, at most
    // 32 characters, may be empty) names the volume in both file systems.
    bool Plan(const std::string& folder, const std::string& label, CImageError& error);
    // For a fixed image in tests and benchmarks: the time recorded as the
    // volume's creation.
    void SetCreationTime(std::time_t when) { m_created = when; }

    DWORD SectorCount() const { return m_sectorCount; }
    ULONGLONG ByteCount() const { return ULONGLONG { m_sectorCount } * kImageSectorSize; }
    // The files in the order their contents lie in the image.
    struct CFile {
        std::string name;
        std::string path;
        ULONGLONG size { 0 };
        DWORD sector { 0 };      // first sector, counted from the image's start
        std::time_t modified { 0 };
    };
    const std::vector<CFile>& Files() const { return m_files; }

    // The next bytes of the image: `size` bytes, fewer only at its end;
    // -1 with LastError set when a file cannot be read or has changed.
    long Read(unsigned char* buffer, size_t size);
    ULONGLONG Position() const { return m_position; }
    const CImageError& LastError() const { return m_readError; }

    CDvdVideoImage() = default;
    ~CDvdVideoImage();
    CDvdVideoImage(const CDvdVideoImage&) = delete;
    CDvdVideoImage& operator=(const CDvdVideoImage&) = delete;

private:
    void BuildRecords();
    long ReadFileBytes(size_t index, ULONGLONG offset, unsigned char* buffer, size_t size);
    void CloseFile();

    std::string m_label;
    std::time_t m_created { 0 };
    std::vector<CFile> m_files;
    DWORD m_videoTsFidBlocks { 0 };
    DWORD m_videoTsIsoSectors { 0 };
    DWORD m_firstDataSector { 0 };
    DWORD m_sectorCount { 0 };
    std::vector<unsigned char> m_head;   // sectors 0 .. first data sector - 1
    std::vector<unsigned char> m_tail;   // the closing anchor, the last sector

    ULONGLONG m_position { 0 };
    int m_fd { -1 };
    size_t m_openIndex { 0 };
    ULONGLONG m_fdOffset { 0 };
    CImageError m_readError;
};
