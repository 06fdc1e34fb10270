#pragma once
// The volumes a program walks where it would walk the drive letters: the
// root "/", the mounted removable media and the declared volumes
// (DeclaredVolumes.h), ordered by root path (UTF-16 code units), each root
// once. A declared letter's root is "X:\"; every other root is a native
// folder without a trailing separator ("/" excepted).

#include "platform/base/CString.h"

#include <vector>

enum class CVolumeKind {
    SystemRoot,      // "/"
    RemovableMedium, // a removable device's mount, or a mount below /media or /run/media
    Declared,        // a declaration, with or without a letter
};

struct CWalkVolume {
    CString root;
    CString folder;     // the native folder the root stands for
    CString label;
    CString fileSystem;
    CVolumeKind kind { CVolumeKind::SystemRoot };
};

// A mount's file-system name is its type in the mount table, in upper case
// ("EXT4", "VFAT"); its label is the device's (libblkid), else the mount
// folder's name. A declaration's names are as declared; a declared folder
// that is also a mount keeps the declaration's.
std::vector<CWalkVolume> GetVolumeWalk();

// The walk's volume whose root is `root` (either separator; trailing
// separators do not count). False for any other path.
bool FindWalkVolume(const CString& root, CWalkVolume& found);
