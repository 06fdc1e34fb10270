#pragma once
// Tarrow media among the volumes: the volume test of the device scan and
// of the folder view's arrival notices, and the device classes, which are
// the GF card's with that test. No Linux file system is called "REV UDF":
// a Tarrow medium is a volume the user declares with that file-system name
// (DeclaredVolumes.h), or a folder the user adds through the picker.

#include "ingest/cardtake/GFDevice.h"

// S_OK when the volume at `root` reports the file-system name "REV UDF"
// (case counts); E_FAIL for another name and for a path that is no
// volume's root or cannot be read.
HRESULT IsTarrowVolume(const CString& root);

// Its root and its label, read once.
using CTarrowDevice = CGFDevice;

class CTarrowDeviceManager : public CGFDeviceManager {
public:
    CTarrowDeviceManager() : CGFDeviceManager(&IsTarrowVolume) {}
};
