// The VIDEO_TS walk of the disc image over a folder the input lays out:
// entries of any name and kind (files, folders, FIFOs, links to files, to
// folders and to nothing), the volume label, and a file changed after the
// plan. A folder that plans must read back as an image of exactly the
// planned size that holds every file's bytes at its sector; a refusal must
// say why, and a changed file must fail the read, never hang it.
#include "makerlibs/scribewell/CDvdVideoImage.h"
#include "platform/kernel/fuzz/FuzzFile.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The input, byte by byte; 0 once it runs out.
class CReader {
public:
    CReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool AtEnd() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string Text(size_t length)
    {
        std::string text;
        while (length-- > 0 && !AtEnd())
            text.push_back(static_cast<char>(Byte()));
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at { 0 };
};

// Names the walk takes, so that inputs reach the layout often.
const char* const kNames[] = { "VIDEO_TS.IFO", "VIDEO_TS.BUP", "VIDEO_TS.VOB", "VTS_01_0.IFO", "VTS_01_0.BUP",
    "VTS_01_0.VOB", "VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_02_0.IFO", "VTS_02_1.VOB", "README.TXT" };

std::string FileBytes(const std::string& name, size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(name[i % name.size()] + i / 7);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CReader input(data, size);
    const fs::path folder = FuzzFolder().File("VIDEO_TS"), outside = FuzzFolder().File("outside");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove_all(outside, ignored);
    fs::create_directory(folder);
    fs::create_directory(outside);
    const std::string label = input.Text(input.Byte() % 40);
    const uint8_t change = input.Byte();

    std::map<std::string, std::string> files; // what the walk may take: name -> bytes
    for (int entry = 0; entry < 24 && !input.AtEnd(); ++entry) {
        const uint8_t kind = input.Byte();
        const uint8_t pick = input.Byte();
        std::string name = pick < 200 ? kNames[pick % std::size(kNames)] : input.Text(pick % 16);
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
            || name.find('\0') != std::string::npos)
            continue;
        const size_t length = (size_t { input.Byte() } << 8 | input.Byte()) * (kind & 0x80 ? 16 : 1);
        const fs::path path = folder / name;
        if (fs::exists(fs::symlink_status(path)))
            continue;
        switch (kind % 6) {
        case 0:
            WriteWholeFile(path, FileBytes(name, length));
            files[name] = FileBytes(name, length);
            break;
        case 1:
            fs::create_directory(path, ignored);
            break;
        case 2:
            mkfifo(path.c_str(), 0600);
            break;
        case 3: // a link to a file outside, which is read as the file
            WriteWholeFile(outside / name, FileBytes(name, length));
            fs::create_symlink(outside / name, path, ignored);
            files[name] = FileBytes(name, length);
            break;
        case 4:
            fs::create_symlink(outside / "missing", path, ignored);
            break;
        default:
            fs::create_directory_symlink(outside, path, ignored);
            break;
        }
    }

    CDvdVideoImage image;
    CImageError error;
    if (!image.Plan(folder.string(), label, error)) {
        if (error.result == 0 || error.text.empty())
            __builtin_trap();
        return 0;
    }
    if (image.ByteCount() > (64u << 20))
        __builtin_trap(); // far more than the files hold
    // The file the input names is cut or grown after the plan: the read
    // must then fail when it comes to it. (An empty file has no sectors:
    // nothing of it is read, so it is left as it is.)
    const std::vector<CDvdVideoImage::CFile>& planned = image.Files();
    const CDvdVideoImage::CFile* victim = planned.empty() ? nullptr : &planned[(change >> 2) % planned.size()];
    const bool changed = (change & 1) != 0 && victim != nullptr && victim->size != 0;
    if (changed && truncate(victim->path.c_str(), static_cast<off_t>(change & 2 ? victim->size + 1 : victim->size / 2)) != 0)
        __builtin_trap();

    std::string whole;
    std::vector<unsigned char> buffer(2048 + (change & 0xF0) * 509u);
    for (;;) {
        const long n = image.Read(buffer.data(), buffer.size());
        if (n < 0) {
            if (!changed || image.LastError().result != DR_RESULT_READ_ERROR)
                __builtin_trap();
            return 0;
        }
        if (n == 0)
            break;
        whole.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    }
    if (changed)
        __builtin_trap(); // a changed file was read as if unchanged
    if (whole.size() != image.ByteCount())
        __builtin_trap();
    for (const CDvdVideoImage::CFile& file : planned) {
        const auto found = files.find(file.name);
        if (found == files.end() || found->second.size() != file.size
            || whole.compare(ULONGLONG { file.sector } * kImageSectorSize, file.size, found->second) != 0)
            __builtin_trap();
    }
    return 0;
}
