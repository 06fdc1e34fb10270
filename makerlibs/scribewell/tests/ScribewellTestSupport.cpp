/*
 * Builds the surroundings the Scribewell tests run in and turns the output of outside programs
 * into values they can compare. A store points the registry at a database in the test's folder,
 * and file drives are declared there as numbered keys, which the tests do before they start the
 * library. A movie is made and authored into a VIDEO_TS folder to have something real to burn. For
 * a finished image, isoinfo and udfinfo write their reports to text files in the given folder, and
 * these are parsed line by line.
 */
#include "makerlibs/scribewell/tests/ScribewellTestSupport.h"

#include "platform/kernel/Registry.h"
#include "platform/testing/TestMedia.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Throws on failure, so a test stops at its setup and does not run on with half a drive declared.
void SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size)
{
    if (RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) != ERROR_SUCCESS)
        throw std::runtime_error(std::string("cannot set ") + name);
}

void SetText(HKEY key, const char* name, const std::string& text)
{
    // REG_SZ data counts its final zero: "FILE" is stored as 5 bytes.
    SetValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// Opens the key if it is there already, so a drive number can be declared again. The caller closes
// the handle.
HKEY CreateKey(const std::string& path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + path);
    return key;
}

const char* const kKey = "Software\\ORVANE\\Scribewell";

} // namespace

CScribewellStore::CScribewellStore(const std::filesystem::path& folder)
{
    // Has to come before the first registry call, or the key would be made in whatever store was
    // in force until then.
    setenv("SUITE_USER_REGISTRY", (folder / "user.db").c_str(), 1);
    HKEY key = CreateKey(kKey);
    const DWORD off = 0;
    SetValue(key, "ScanDrives", REG_DWORD, &off, 4);
    RegCloseKey(key);
}

// The variable belongs to the whole process, so two stores must not live at once: the first to go
// would take the setting from the other.
CScribewellStore::~CScribewellStore() { unsetenv("SUITE_USER_REGISTRY"); }

void CScribewellStore::Declare(int number, const CFileDrive& drive)
{
    HKEY key = CreateKey(std::string(kKey) + "\\FileDrives\\" + std::to_string(number));
    SetText(key, "Path", drive.path);
    SetValue(key, "MediumType", REG_DWORD, &drive.mediumType, 4);
    // An undeclared value is not written at all, neither as 0 nor as empty text. When a number is
    // declared again, a capacity, speeds or product from the earlier time therefore stays.
    if (drive.capacity != 0)
        SetValue(key, "Capacity", REG_QWORD, &drive.capacity, 8);
    if (!drive.speeds.empty())
        SetText(key, "Speeds", drive.speeds);
    if (!drive.product.empty())
        SetText(key, "Product", drive.product);
    RegCloseKey(key);
}

// Works in two steps: the movie is made as a DVD program stream, then the author program lays it
// out under "dvd". Both leave their files in the given folder.
std::filesystem::path MakeVideoTs(const std::filesystem::path& folder, int frames)
{
    TestMediaOptions options = NtscDvdMedia();
    options.container = TestContainer::DvdProgram;
    options.audio = TestAudio::MpegLayer2;
    options.frames = frames;
    const std::filesystem::path movie = MakeTestMedia(folder, "movie.mpg", options);
    const std::filesystem::path out = folder / "dvd";
    RunTestProgram({ SCRIBEWELL_DVD_BUILD, "-o", out.string(), movie.string() }, folder / "dvd_build.log");
    return out / "VIDEO_TS";
}

std::map<std::string, std::string> ReadFolder(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadWholeFile(entry.path());
    return files;
}

CIsoListing ListIso(const std::filesystem::path& folder, const std::filesystem::path& image)
{
    CIsoListing listing;
    const std::filesystem::path out = folder / "isoinfo.txt";
    RunTestProgram({ "isoinfo", "-l", "-i", image.string() }, folder / "isoinfo.log", out);
    std::istringstream lines(ReadWholeFile(out));
    std::string line, directory;
    std::vector<std::pair<unsigned long long, std::string>> extents;
    while (std::getline(lines, line)) {
        // A line of spaces only gives npos, and npos + 1 is 0, so the whole line is emptied.
        line.erase(line.find_last_not_of(' ') + 1);
        // The prefix is 21 characters long; what follows is the directory all later lines belong
        // to, until the next such heading.
        if (line.rfind("Directory listing of ", 0) == 0) {
            directory = line.substr(21);
            continue;
        }
        // "----------   0    0    0         8192 Dec 16 2025 [    290 00]  VIDEO_TS.BUP;1"
        const size_t open = line.find('[');
        const size_t close = line.find(']');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string name = line.substr(close + 1);
        name.erase(0, name.find_first_not_of(' '));
        // The head is cut before the bracket. In the sample line the mode and three numbers fill
        // the first four fields, so 8192 is read as the size.
        std::istringstream head(line.substr(0, open));
        std::string mode, a, b, c;
        unsigned long long size = 0;
        head >> mode >> a >> b >> c >> size;
        // stoull skips the leading spaces and stops at the next one: "    290 00]" gives 290.
        const unsigned long long extent = std::stoull(line.substr(open + 1));
        if (directory == "/")
            listing.rootNames.push_back(name);
        // Only files carry the version ";1", so directories in the listing drop out here.
        if (directory == "/VIDEO_TS/" && name.size() > 2 && name.substr(name.size() - 2) == ";1") {
            name.resize(name.size() - 2);
            listing.sizes[name] = size;
            extents.emplace_back(extent, name);
        }
    }
    // Files at the same sector, as an empty one and its neighbour are, keep the order in which
    // isoinfo listed them.
    std::stable_sort(extents.begin(), extents.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& e : extents)
        listing.byExtent.push_back(e.second);

    const std::filesystem::path descriptor = folder / "isoinfo-d.txt";
    RunTestProgram({ "isoinfo", "-d", "-i", image.string() }, folder / "isoinfo.log", descriptor);
    std::istringstream d(ReadWholeFile(descriptor));
    // The second run prints the volume descriptor; the text after the 11 characters of "Volume id:
    // " is the label.
    while (std::getline(d, line))
        if (line.rfind("Volume id: ", 0) == 0)
            listing.volumeId = line.substr(11);
    return listing;
}

std::map<std::string, std::string> ReadUdfInfo(const std::filesystem::path& folder, const std::filesystem::path& image)
{
    std::map<std::string, std::string> values;
    const std::filesystem::path out = folder / "udfinfo.txt";
    try {
        RunTestProgram({ "udfinfo", image.string() }, folder / "udfinfo.log", out);
    } catch (const std::runtime_error&) {
        // A refusal becomes an empty map, which callers have to check before they use at().
        return values;
    }
    std::istringstream lines(ReadWholeFile(out));
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first '=', so a value may hold more of them.
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}
