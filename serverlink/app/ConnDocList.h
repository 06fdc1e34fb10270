#pragma once
// The application's list of connection documents: making, adding and
// removing documents, the uniqueness of their settings, and the list in the
// application key (the "Document.<TAG>.NN" subkeys, the first run, the move
// of the older single-server values). See docs/serverlink-conndoc.md.

#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/kernel/Registry.h"

#include <functional>

// Posted to the main window when the list changed and is to be saved.
constexpr UINT UM_DOCSCHANGED = 0x5F1;

// A new document of `kind` (1 FTP, 2 SAN, 3 local) with its parts, in no
// list; the list's status S_OK, or E_FAIL and an empty pointer for another
// kind or a failed allocation. The application's CreateConnDoc.
void NewConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind);
// NewConnDoc, then the document (when one was made) at the end of the list.
void AddConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind);
// S_OK when the document was in the list (found by identity) and left it;
// E_FAIL otherwise.
HRESULT RemoveConnDoc(ConnDocList* list, const CQ7ConnDoc* doc);
// FALSE when a document whose properties are neither `candidate` nor `skip`
// has properties that `candidate` IsSame; TRUE otherwise.
BOOL IsConnPropUnique(ConnDocList* list, const CQ7ConnProp* candidate, const CQ7ConnProp* skip);

// Opens or creates a document's subkey below the application key for
// reading and writing; null when neither works.
using ConnDocKeyOpener = std::function<HKEY(HKEY appKey, LPCWSTR subKey)>;
HKEY OpenOrCreateConnDocKey(HKEY appKey, LPCWSTR subKey);

// Writes "FirstTime" 0, each document into the next subkey of its kind
// (properties and "Connected"), the kinds' counts, and deletes the subkeys
// of each kind above its count. A document whose subkey cannot be had is
// left out and takes no number. 0.
int SaveConnDocs(ConnDocList* list, HKEY appKey, const ConnDocKeyOpener& open = OpenOrCreateConnDocKey);
// Reads the documents of each kind up to its count or the first missing
// subkey, gives a first run one document of each kind it has none of, and
// moves the older single-server values into an FTP document; posts
// UM_DOCSCHANGED to `mainWindow` (when not null) when it did. 0.
int LoadConnDocs(ConnDocList* list, HKEY appKey, HWND mainWindow = nullptr);
