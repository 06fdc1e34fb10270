/*
 * Builds the list of volumes to walk from the mount table and the declared volumes. Both go into a
 * map keyed by root path, mounts first, so a declaration replaces a mount with the same root and
 * the list comes out sorted with each root once. Mounts are labelled from the device where it can
 * be read. Nothing is cached: each listing, and each lookup of a root that is not empty, reads the
 * mount table and probes the devices again.
 */
#include "platform/kernel/VolumeWalk.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/DeclaredVolumes.h"

#include <blkid/blkid.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <string>

#include <mntent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Text that does not convert becomes empty; AddMounts then drops the mount if that text was its
// folder.
CString Wide(const std::string& text)
{
    std::u16string wide;
    return Utf8ToUtf16(text, wide) ? CString(wide) : CString();
}

// True only below the folder: /media/usb passes for /media, while /media, /media/ and /mediax do
// not.
bool StartsWithFolder(const std::string& path, const char* folder)
{
    const std::string prefix = std::string(folder) + "/";
    return path.compare(0, prefix.size(), prefix) == 0 && path.size() > prefix.size();
}

std::string ReadLine(const std::string& file)
{
    // A file that cannot be opened gives an empty line, which IsRemovableDevice takes as not
    // removable.
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The sysfs flag of the disk behind a block device (a partition asks its disk).
bool IsRemovableDevice(const std::string& device)
{
    struct stat st {};
    if (device.compare(0, 5, "/dev/") != 0 || stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    const std::string node = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    struct stat part {};
    // Only a partition's directory has a partition file, and the removable flag is in the disk's
    // directory above it. Thus partition 8:1 asks /sys/dev/block/8:1/../removable.
    const std::string disk = stat((node + "/partition").c_str(), &part) == 0 ? node + "/.." : node;
    return ReadLine(disk + "/removable") == "1";
}

// The device's label, read from its superblock; empty when it has none or
// cannot be read (no access to the device is common for a user).
std::string DeviceLabel(const std::string& device)
{
    if (device.compare(0, 5, "/dev/") != 0)
        return {};
    blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
    if (probe == nullptr)
        return {};
    std::string label;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    const char* value = nullptr;
    // value points into the probe's own memory, so it is copied before the probe is freed.
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value)
        label = value;
    blkid_free_probe(probe);
    return label;
}

std::string Upper(std::string text)
{
    // toupper is undefined for a negative char, hence the unsigned cast.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string FolderName(const std::string& folder)
{
    const size_t slash = folder.find_last_of('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// "/" and the removable media from the mount table; a later mount on the
// same folder hides an earlier one.
void AddMounts(std::map<CString, CWalkVolume>& walk)
{
    FILE* table = setmntent("/proc/self/mounts", "r");
    if (table == nullptr)
        return;
    struct Mount {
        std::string device, type;
        CVolumeKind kind;
    };
    std::map<std::string, Mount> mounts;
    mntent entry {};
    char buffer[4096];
    // entry points into buffer, which the next call overwrites, so its strings are copied.
    while (getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) {
        const std::string folder = entry.mnt_dir;
        const std::string device = entry.mnt_fsname;
        if (folder == "/") {
            mounts[folder] = { device, entry.mnt_type, CVolumeKind::SystemRoot };
        } else if (StartsWithFolder(folder, "/media") || StartsWithFolder(folder, "/run/media")
            || IsRemovableDevice(device)) {
            mounts[folder] = { device, entry.mnt_type, CVolumeKind::RemovableMedium };
        } else {
            // Another file system mounted over a removable one, say on /mnt/stick, takes the
            // earlier entry out.
            mounts.erase(folder);
        }
    }
    endmntent(table);
    for (const auto& [folder, mount] : mounts) {
        CWalkVolume volume;
        volume.root = volume.folder = Wide(folder);
        std::string label = DeviceLabel(mount.device);
        volume.label = Wide(label.empty() ? FolderName(folder) : label);
        volume.fileSystem = Wide(Upper(mount.type));
        volume.kind = mount.kind;
        if (!volume.root.IsEmpty())
            walk[volume.root] = std::move(volume);
    }
}

CString WithoutTrailingSeparators(CString path)
{
    path.Replace(u'\\', u'/');
    while (path.GetLength() > 1 && path[path.GetLength() - 1] == u'/')
        path = path.Left(path.GetLength() - 1);
    return path;
}

} // namespace

std::vector<CWalkVolume> GetVolumeWalk()
{
    std::map<CString, CWalkVolume> walk;
    AddMounts(walk);
    for (const CDeclaredVolume& declared : GetDeclaredVolumes()) {
        CWalkVolume volume;
        // A letter gives a root such as D:\, with folder still the native path; without one the
        // folder is the root and can replace a mount there.
        volume.root = declared.letter != 0 ? CString(declared.letter) + u":\\" : declared.folder;
        volume.folder = declared.folder;
        volume.label = declared.label;
        volume.fileSystem = declared.fileSystem;
        volume.kind = CVolumeKind::Declared;
        walk[volume.root] = std::move(volume);
    }
    std::vector<CWalkVolume> volumes;
    volumes.reserve(walk.size());
    for (auto& [root, volume] : walk)
        volumes.push_back(std::move(volume));
    return volumes;
}

bool FindWalkVolume(const CString& root, CWalkVolume& found)
{
    const CString wanted = WithoutTrailingSeparators(root);
    if (wanted.IsEmpty())
        return false;
    for (CWalkVolume& volume : GetVolumeWalk()) {
        // A declared letter's "X:\\" is DeclaredVolumes' to answer.
        if (volume.root[0] == u'/' && volume.root == wanted) {
            // The list is a temporary that lives until the loop ends, so the match can be moved
            // out.
            found = std::move(volume);
            return true;
        }
    }
    return false;
}
