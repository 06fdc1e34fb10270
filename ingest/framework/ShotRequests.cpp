/*
 * Turns a selected item into register entries and hands a finished request to the owner's queue
 * ahead of its copy commands.
 */
#include "ingest/framework/ShotRequests.h"

CString PlaylistClipExtraName(IngestToolForm form, const CIngestItem& playlist, const CIngestItem& clip)
{
    CString name;
    if (form == IngestToolForm::Cardtake)
        clip.GetBinTitle(name);
    else
        playlist.GetColumnText(name, 0, false);
    return name;
}

int AddSelectedItem(CShotRegister& request, const CIngestItem& item)
{
    int added = 0;
    // A playlist whose three clips are all accepted adds four entries, itself last. A refused clip
    // lowers the count but does not stop the others.
    if (item.IsPlaylist()) {
        const int count = item.GetClipCount();
        for (int i = 0; i < count; ++i) {
            const CIngestItem* clip = item.GetClip(i, nullptr, nullptr);
            if (clip != nullptr && request.AddItem(*clip, PlaylistClipExtraName(request.Form(), item, *clip)))
                ++added;
        }
    }
    if (request.AddItem(item, CString()))
        ++added;
    return added;
}

bool QueueTransferRequests(ICopyWorkerOwner& owner, CCopyWorker& worker, const PTypedRefObject<CShotRegister>& request,
    const std::vector<CCopyWorker::Command>& commands)
{
    if (!request || request->Items().empty())
        return false;
    // Made from the same counted object, so the queue and the caller share one request.
    owner.QueueRegisterItem(PTypedRefObject<CRegQueueItem>(request.Get()));
    for (const CCopyWorker::Command& command : commands)
        worker.Enqueue(command);
    return true;
}
