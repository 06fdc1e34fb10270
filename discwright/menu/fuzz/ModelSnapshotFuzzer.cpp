// Whole-model snapshots of any bytes, as the editor hands back the resume
// state: restored over a model of two titles on a real movie. A refused
// snapshot must leave the model as it was; one that is taken must save,
// restore into a fresh model and save again to the same bytes. Titles of
// the input name movies that are not there: each is reported and holds its
// place.

#include "discwright/engine/CBlobStream.h"
#include "discwright/menu/fuzz/MenuFuzzModel.h"
#include "discwright/menu/fuzz/RecordRoundTrip.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::vector<BYTE> Snapshot(const CDvdMenuModel& model)
{
    CBlobStream s;
    model.SaveToBlob(&s, TRUE);
    return RecordBytes(s);
}

// FALSE when refused.
BOOL Restore(CDvdMenuModel& model, const BYTE* data, size_t size)
{
    CBlobStream s(TRUE);
    AttachBytes(s, data, size);
    std::vector<int> failed;
    BOOL failure = FALSE;
    try {
        return model.LoadFromBlob(&s, TRUE, &failed, &failure);
    } catch (CException* e) {
        e->Delete();
        return FALSE;
    }
}

struct CLiveModel {
    CDocumentDouble document;
    CDvdMenuModel model { &document };
    std::vector<BYTE> start;
};

CLiveModel& Live()
{
    static CLiveModel* live = [] {
        const std::filesystem::path& movie = SetUpMenuFuzzModel();
        auto* made = new CLiveModel;
        auto style = std::make_unique<CDvdMenuStyle>();
        if (!style->Load(GetStyleFolder() + u"Ocean_Grid.style"))
            std::abort();
        made->model.SetStyle(std::move(style), FALSE);
        made->model.SetButtonLayout(1, 2);
        for (int i = 0; i < 2; ++i)
            made->model.AddTitle(CDvdMenuModel::CreateSourceModel(WidePath(movie)));
        made->start = Snapshot(made->model);
        return made;
    }();
    return *live;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CLiveModel& live = Live();
    // Back to the start: only what the last input changed is read again.
    if (!Restore(live.model, live.start.data(), live.start.size()))
        std::abort();
    CHeadlessMessageBoxes::Take();
    const std::vector<BYTE> before = Snapshot(live.model);
    if (!Restore(live.model, data, size)) {
        if (Snapshot(live.model) != before)
            std::abort();
        return 0;
    }
    const std::vector<BYTE> taken = Snapshot(live.model);
    CDocumentDouble document;
    CDvdMenuModel again(&document);
    if (!Restore(again, taken.data(), taken.size()) || Snapshot(again) != taken)
        std::abort();
    CHeadlessMessageBoxes::Take();
    return 0;
}
