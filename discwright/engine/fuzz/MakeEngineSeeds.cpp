// Makes the binary seeds of the engine's fuzz targets: output parameter
// records as the program writes them (plain and with the hand-set video
// and audio blocks), the editor's answer blocks and seek cache files, one
// folder per target below the folder given.
//
//   discwright_engine_fuzz_seeds <folder>

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CWriteMovieParam.h"
#include "discwright/engine/EseSeekCache.h"
#include "platform/testing/TempDir.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void WriteSeed(const fs::path& folder, const std::string& name, const std::vector<BYTE>& bytes)
{
    fs::create_directories(folder);
    WriteWholeFile(folder / name, std::string(bytes.begin(), bytes.end()));
}

void PutWord(std::vector<BYTE>& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The blob target reads the length-framed record after no walk steps.
std::vector<BYTE> BlobSeed(const CWriteMovieParam& parameters)
{
    CBlobStream record;
    const DWORD n = parameters.SaveToBlob(&record, TRUE);
    std::vector<BYTE> bytes;
    PutWord(bytes, n);
    bytes.insert(bytes.end(), record.GetData(), record.GetData() + n);
    return bytes;
}

void PutText(std::vector<BYTE>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void PutWideText(std::vector<BYTE>& out, const std::u16string& text)
{
    for (const char16_t unit : text) {
        out.push_back(static_cast<BYTE>(unit));
        out.push_back(static_cast<BYTE>(unit >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// The link target's input: the shared block, then (read from the end) its
// length, the answer's value and which request is made.
std::vector<BYTE> LinkSeed(std::vector<BYTE> block, BYTE request)
{
    const auto length = static_cast<DWORD>(block.size());
    block.push_back(static_cast<BYTE>(length));
    block.push_back(static_cast<BYTE>(length >> 8));
    PutWord(block, 0);
    block.push_back(request);
    return block;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const fs::path out = argv[1];

        const fs::path blob = out / "discwright_engine_fuzz_blob_stream";
        CWriteMovieParam plain;
        plain.m_strFileName = u"title.mpg";
        WriteSeed(blob, "plain.bin", BlobSeed(plain));
        CWriteMovieParam manual;
        manual.m_bManualSetting = 1;
        manual.m_bAudioManualSetting = 1;
        manual.m_strEncoderName = u"Pressa";
        WriteSeed(blob, "manual.bin", BlobSeed(manual));

        const fs::path link = out / "discwright_engine_fuzz_host_link";
        std::vector<BYTE> list;
        PutWord(list, 0x1234);
        PutText(list, "Timelines");
        PutWord(list, 2);
        PutWord(list, 1);
        PutWord(list, 2);
        PutText(list, "Dummy: ContentName=one frame=300 ID=1,2,3,4");
        PutText(list, "Dummy: ContentName=two frame=600 ChapterLabel=1:A");
        WriteSeed(link, "content-list.bin", LinkSeed(list, 0));
        std::vector<BYTE> resume;
        PutWord(resume, 0x1234);
        const std::vector<BYTE> record = BlobSeed(plain);
        resume.insert(resume.end(), record.begin(), record.end());
        WriteSeed(link, "resume.bin", LinkSeed(resume, 1));
        std::vector<BYTE> project;
        PutWord(project, 0x1234);
        PutWideText(project, u"/projects/show.kvp");
        PutWideText(project, u"editor");
        WriteSeed(link, "project-info.bin", LinkSeed(project, 2));
        WriteSeed(link, "timeline-frame.bin", LinkSeed({}, 3));

        // A cache file is written beside a source path; the seed is its bytes.
        const fs::path ese = out / "discwright_engine_fuzz_ese_cache";
        fs::create_directories(ese);
        CMpegSeekInfo index;
        for (LONGLONG gop = 0; gop < 6; ++gop)
            index.Add(gop * 36036, gop * 36036 + 30000, static_cast<ULONGLONG>(gop) * 2048);
        const FILETIME time { 0x12345678, 0x01D00000 };
        const std::string source = (ese / "seed").string();
        CString wideSource;
        if (!CString::FromUtf8(source, wideSource)
            || !CEseSeekCache::Save(wideSource, 36036 * 3, 1 << 20, time, index))
            return 1;
        fs::rename(ese / "seed.ese", ese / "six-gops.ese");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
