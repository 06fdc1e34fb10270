#pragma once
// GF cards among the volumes: the card test of a folder, one card found by
// the scan (its root and label) and the scan itself, which walks the
// volumes (VolumeWalk.h) in the walk's order where the drive letters were
// walked from A to Z.

#include "ingest/framework/IngestItem.h"
#include "ingest/framework/RefObject.h"

#include "platform/base/CString.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <vector>

// S_OK when the folder holds the card's two description files,
// "GFPAKINF.XML" and "BINLIST.XML", as files (not folders), found without
// regard to case; else E_FAIL. The folder must end with a separator, as the
// names are joined to it as they stand; a declared letter's root ("E:\")
// is looked at in its folder.
HRESULT IsGFCard(const CString& folder);

class CGFDevice : public CRefObject {
public:
    // Reads the volume's label once; it stays empty when it cannot be read.
    explicit CGFDevice(const CString& root);

    CString GetRoot() const { return m_root; }
    CString GetLabel() const { return m_label; }

private:
    CString m_root;
    CString m_label;
};

class CGFDeviceManager : public CRefObject {
public:
    // The test each volume's root meets to be listed: the program
    // configuration's (Cardtake's IsGFCard, Packtake's volume test); null
    // stands for IsGFCard.
    explicit CGFDeviceManager(CIngestVolumeTest test = nullptr) : m_test(test != nullptr ? test : &IsGFCard) {}

    // Lists again, in the walk's order, every volume whose root (with a
    // trailing separator) passes the test. A volume that cannot be read,
    // or goes meanwhile, is simply not listed. Returns 0.
    int Scan();

    int GetDeviceCount() const { return static_cast<int>(m_devices.size()); }
    // Null past the end.
    PTypedRefObject<CGFDevice> GetDevice(int index) const;

private:
    CIngestVolumeTest m_test;
    std::vector<PTypedRefObject<CGFDevice>> m_devices;
};
