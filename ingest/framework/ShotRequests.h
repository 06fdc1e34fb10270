#pragma once
// How Register and Transfer turn the user's selection into editor
// requests, the same in both tools but for the extra names: the entries of
// a selected item, and the order in which a Transfer hands its requests
// over.

#include "ingest/framework/CopyWorker.h"
#include "ingest/framework/IngestItem.h"
#include "ingest/framework/ShotRecords.h"

#include "platform/base/CString.h"

#include <vector>

// The extra name of `clip` registered as part of the selected `playlist`:
// Cardtake gives the clip's bin title, Packtake the playlist's name.
CString PlaylistClipExtraName(IngestToolForm form, const CIngestItem& playlist, const CIngestItem& clip);

// Register's entries for one selected item: a playlist's clips that it
// gives, each with its extra name, then the item itself without one. The
// number of entries added.
int AddSelectedItem(CShotRegister& request, const CIngestItem& item);

// Transfer's order: the register request is queued before the commands are
// enqueued, so the editor learns of the clips (by their card paths where
// not yet copied) before any rename request of theirs. A request without
// entries queues nothing, commands included; false then.
bool QueueTransferRequests(ICopyWorkerOwner& owner, CCopyWorker& worker, const PTypedRefObject<CShotRegister>& request,
    const std::vector<CCopyWorker::Command>& commands);
