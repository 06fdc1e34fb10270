#pragma once
// The picker of a folder that holds a copy of a Tarrow medium: the card
// picker's class, flags and identifier, with OK enabled only while the
// selection has a sub-folder "Clips".

#include "ingest/cardtake/FolderDialog.h"

// The picker's title, "Please Select Tarrow Folder", in Packtake's strings.
constexpr UINT IDS_SELECT_TARROW_FOLDER = 103;

class CTarrowFolderDialog : public CFolderDialog {
public:
    using CFolderDialog::CFolderDialog;

    // An empty path disallows OK; any other, with a separator added when
    // it has none, allows it only when path + "Clips" is a folder.
    void OnSelChanged(const CString& path) override;
};
