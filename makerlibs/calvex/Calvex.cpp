/*
 * Builds the in-memory description of a disc, call by call, and hands it to CDiscBuilder. Callers
 * hold only number handles: each object call turns its handle into a model object through CCall,
 * checks the arguments, changes the model and returns a DVDV status. The order is top down,
 * because a parent's handle is needed to add a child: instance, then title sets or menus, then
 * their PGCs and VOBs, and Dvdv_Build last. Objects are added but not removed one by one; they go
 * together when Dvdv_Terminate drops the instance. All instances share one table and its mutex.
 */
#include "makerlibs/calvex/Calvex.h"

#include "makerlibs/calvex/CDiscBuilder.h"
#include "makerlibs/calvex/CalvexModel.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// A handle is the instance's slot in the top 12 bits and the object's
// 1-based index in its table below; the instance itself has index 0.
constexpr DWORD kSlotShift = 20;
// With a shift of 20 the mask is 0xFFFFF. The third object of slot 1 has the handle 0x00100003,
// and the instance itself 0x00100000.
constexpr DWORD kIndexMask = (1u << kSlotShift) - 1;
// Slots run from 1 to 0xFFF. Slot 0 is not given out, so a zero handle finds no instance.
constexpr DWORD kMaxSlot = 0xFFF;
constexpr size_t kMaxTitleSets = 99;
// Counted over all title sets together, not for each one.
constexpr size_t kMaxTitles = 99;
// Limits the PGCs of one menu, and also those of one title set.
constexpr size_t kMaxMenuPgcs = 999;

// The kind recorded here is the only thing that says what type `object` points to, so it must
// match the pointer given to Add. The pointer does not own: the object belongs to a unique_ptr in
// the model.
struct CObjectEntry {
    CObjectKind kind;
    void* object;
};

// One disc under construction. The model owns the objects and `objects` finds them by index. The
// model's lists hold unique_ptrs, so an object keeps its address when a list grows, and the raw
// pointers here and between the models stay good until the instance is destroyed.
struct CInstance {
    DWORD slot { 0 };
    CInstanceModel model;
    std::vector<CObjectEntry> objects;

    // The index must stay below the slot bits: past that, no more objects.
    bool IsFull() const { return objects.size() >= kIndexMask; }

    // The handle is built after the push, so the new size is the 1-based index of the entry just
    // added. Callers must ask IsFull first: an index that outgrew its 20 bits would spill into the
    // slot number. Entries must not be removed or reordered, as handles already given out depend
    // on their positions.
    DVDVHANDLE Add(CObjectKind kind, void* object)
    {
        objects.push_back({ kind, object });
        return (slot << kSlotShift) | static_cast<DWORD>(objects.size());
    }
};

// `lock` guards the map, the slot counter and the models inside, apart from a model that is being
// built. The instances are held by pointer, so a CInstance stays in place while others come and
// go.
struct CInstanceTable {
    std::mutex lock;
    std::map<DWORD, std::unique_ptr<CInstance>> instances;
    DWORD nextSlot { 1 };
};

// The table is created on first use, which C++ makes safe between threads.
CInstanceTable& Instances()
{
    static CInstanceTable table;
    return table;
}

// Every call but Dvdv_Build runs under the table's lock; a build marks its
// instance busy and runs without it, so that its callbacks may call in.
class CCall {
public:
    // The lock is held for as long as the CCall lives, so that the pointers it hands out cannot be
    // invalidated by a Dvdv_Terminate on another thread. The mutex is not recursive: a function
    // must create one CCall only and resolve all its handles through it.
    CCall() : m_guard(Instances().lock) {}

    // Accepts only a handle with index 0, so an object's handle passed as an instance is refused.
    // `instance` is set only on success.
    DWORD Instance(DVDVHANDLE handle, CInstance*& instance)
    {
        const auto it = Instances().instances.find(handle >> kSlotShift);
        if (it == Instances().instances.end() || (handle & kIndexMask) != 0)
            return DVDV_E_INVALID_HANDLE;
        // The build reads the model without the lock, so nothing may change it meanwhile. This
        // also keeps Dvdv_Terminate from destroying an instance that is being built.
        if (it->second->model.building)
            return DVDV_E_SEQUENCE;
        instance = it->second.get();
        return DVDV_OK;
    }

    // Resolves a handle to an object of the expected kind. The outputs are set only on success. A
    // bad handle is reported as invalid even during a build; only a good one gets the sequence
    // error.
    template <typename T>
    DWORD Object(DVDVHANDLE handle, CObjectKind kind, CInstance*& instance, T*& object)
    {
        const auto it = Instances().instances.find(handle >> kSlotShift);
        if (it == Instances().instances.end())
            return DVDV_E_INVALID_HANDLE;
        const DWORD index = handle & kIndexMask;
        CInstance& owner = *it->second;
        // The kind must be compared before the cast below, since a void pointer carries no type.
        // It is also what refuses, for example, a title's handle where a VOB's is wanted. The test
        // for 0 comes first because the index is 1-based and 0 would read before the list.
        if (index == 0 || index > owner.objects.size() || owner.objects[index - 1].kind != kind)
            return DVDV_E_INVALID_HANDLE;
        if (owner.model.building)
            return DVDV_E_SEQUENCE;
        instance = &owner;
        object = static_cast<T*>(owner.objects[index - 1].object);
        return DVDV_OK;
    }

private:
    std::lock_guard<std::mutex> m_guard;
};

// Replaces `out` with `count` commands that lie back to back in `commands`. A count of 0 empties
// the list and permits a null pointer. On an error `out` keeps what it had.
DWORD ReadCommands(DWORD count, const BYTE* commands, std::vector<CNavCommand>& out)
{
    if (count > DVDV_MAX_PGC_COMMANDS || (count > 0 && commands == nullptr))
        return DVDV_E_INVALID_PARAMETER;
    out.assign(count, CNavCommand {});
    for (DWORD i = 0; i < count; ++i)
        std::memcpy(out[i].data(), commands + i * DVDV_COMMAND_BYTES, DVDV_COMMAND_BYTES);
    return DVDV_OK;
}

// Tells whether the VOB already has its picture source, either a separate video stream or a system
// stream. Separate audio streams do not count here, so they may be added before the video.
bool HasStreams(const CVobModel& vob) { return vob.video || vob.system; }

// The VOB belongs where the PGC plays: a title PGC its title set's VOBs, a
// menu PGC its menu's.
bool SameDomain(const CPgcModel& pgc, const CVobModel& vob)
{
    // A menu's VOB has a null titleSet, so it does not match a title's PGC. In the same way a
    // title set's VOB has a null menu and fails the test below.
    if (pgc.title != nullptr)
        return vob.titleSet == pgc.title->vts;
    return pgc.unit != nullptr && vob.menu == pgc.unit->menu;
}

// Serves both the disc's own menu and a title set's. `slot` is the model's owning pointer, which
// holds one menu at most, so a second request is a sequence error.
DWORD CreateMenu(CInstance& instance, std::unique_ptr<CMenuModel>& slot, CVtsModel* vts,
    const DvdvMenuAttributes* attributes, DVDVHANDLE* menu)
{
    if (menu == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    if (slot != nullptr)
        return DVDV_E_SEQUENCE;
    if (instance.IsFull())
        return DVDV_E_TOO_LARGE;
    slot = std::make_unique<CMenuModel>();
    // Null for the disc's own menu. DvdvMenuLu_AddMenuUnit later reads this to decide which menu
    // types are allowed.
    slot->vts = vts;
    // Without attributes from the caller the menu keeps the model's defaults.
    if (attributes != nullptr)
        slot->attributes = *attributes;
    *menu = instance.Add(CObjectKind::Menu, slot.get());
    return DVDV_OK;
}

// A VOB of `menu`, or of `titleSet`'s titles (the other is null).
DWORD AddVob(CInstance& instance, CMenuModel* menu, CVtsModel* titleSet, DVDVHANDLE* vob)
{
    if (vob == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    std::vector<std::unique_ptr<CVobModel>>& vobs = menu != nullptr ? menu->vobs : titleSet->vobs;
    // The id is the 1-based position in this list, so the limit keeps it within 16 bits.
    if (vobs.size() >= 0xFFFF)
        return DVDV_E_TOO_LARGE;
    if (instance.IsFull())
        return DVDV_E_TOO_LARGE;
    vobs.push_back(std::make_unique<CVobModel>());
    CVobModel& created = *vobs.back();
    created.inMenu = menu != nullptr;
    created.menu = menu;
    created.titleSet = titleSet;
    // Ids count within one menu or one title set, so VOBs of different owners can have the same
    // id.
    created.id = static_cast<DWORD>(vobs.size());
    *vob = instance.Add(CObjectKind::Vob, &created);
    return DVDV_OK;
}

} // namespace

// Creates an empty instance in a free slot. It takes the lock directly, as there is no handle to
// resolve yet. When all 4095 slots are taken it returns DVDV_E_TOO_LARGE.
DWORD Dvdv_Initialize(DVDVHANDLE* instance)
{
    if (instance == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    CInstanceTable& table = Instances();
    const std::lock_guard<std::mutex> guard(table.lock);
    for (DWORD tries = 0; tries < kMaxSlot; ++tries) {
        const DWORD slot = table.nextSlot;
        // Steps 1, 2, up to 4095 and then back to 1, since 4095 % 4095 + 1 is 1. The counter moves
        // on even after a success, so a slot that was just freed is not reused until the count
        // comes round again, and a stale handle fails until then instead of reaching a newer
        // instance.
        table.nextSlot = table.nextSlot % kMaxSlot + 1;
        if (table.instances.count(slot) != 0)
            continue;
        auto created = std::make_unique<CInstance>();
        created->slot = slot;
        table.instances.emplace(slot, std::move(created));
        *instance = slot << kSlotShift;
        return DVDV_OK;
    }
    return DVDV_E_TOO_LARGE;
}

// Destroys the instance with its whole model, so every handle into it stops working at once. An
// instance that is being built is refused.
DWORD Dvdv_Terminate(DVDVHANDLE instance)
{
    CCall call;
    CInstance* owner = nullptr;
    if (const DWORD status = call.Instance(instance, owner); status != DVDV_OK)
        return status;
    Instances().instances.erase(owner->slot);
    return DVDV_OK;
}

DWORD Dvdv_CreateMenu(DVDVHANDLE instance, const DvdvMenuAttributes* attributes, DVDVHANDLE* menu)
{
    CCall call;
    CInstance* owner = nullptr;
    if (const DWORD status = call.Instance(instance, owner); status != DVDV_OK)
        return status;
    return CreateMenu(*owner, owner->model.vmgMenu, nullptr, attributes, menu);
}

DWORD DvdvVts_CreateMenu(DVDVHANDLE vts, const DvdvMenuAttributes* attributes, DVDVHANDLE* menu)
{
    CCall call;
    CInstance* owner = nullptr;
    CVtsModel* titleSet = nullptr;
    if (const DWORD status = call.Object(vts, CObjectKind::Vts, owner, titleSet); status != DVDV_OK)
        return status;
    return CreateMenu(*owner, titleSet->menu, titleSet, attributes, menu);
}

// Adds a language unit to a menu. The code must fit in 16 bits, and a menu takes at most 99 units.
DWORD DvdvMenu_AddMenuLu(DVDVHANDLE menu, DWORD languageCode, DVDVHANDLE* unit)
{
    CCall call;
    CInstance* owner = nullptr;
    CMenuModel* model = nullptr;
    if (const DWORD status = call.Object(menu, CObjectKind::Menu, owner, model); status != DVDV_OK)
        return status;
    if (unit == nullptr || languageCode > 0xFFFF)
        return DVDV_E_INVALID_PARAMETER;
    if (model->languageUnits.size() >= 99)
        return DVDV_E_TOO_LARGE;
    if (owner->IsFull())
        return DVDV_E_TOO_LARGE;
    model->languageUnits.push_back(std::make_unique<CLanguageUnitModel>());
    model->languageUnits.back()->code = languageCode;
    model->languageUnits.back()->menu = model;
    *unit = owner->Add(CObjectKind::LanguageUnit, model->languageUnits.back().get());
    return DVDV_OK;
}

// Adds a menu of a given type to a language unit. The disc's own menu accepts only
// DVDV_MENU_TITLE, a title set's menu the range from DVDV_MENU_ROOT to DVDV_MENU_CHAPTER, and both
// accept DVDV_MENU_NONE.
DWORD DvdvMenuLu_AddMenuUnit(DVDVHANDLE languageUnit, DWORD menuType, DVDVHANDLE* menuUnit)
{
    CCall call;
    CInstance* owner = nullptr;
    CLanguageUnitModel* lu = nullptr;
    if (const DWORD status = call.Object(languageUnit, CObjectKind::LanguageUnit, owner, lu); status != DVDV_OK)
        return status;
    if (menuUnit == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    const bool vmg = lu->menu->vts == nullptr;
    const bool valid = menuType == DVDV_MENU_NONE
        || (vmg ? menuType == DVDV_MENU_TITLE : menuType >= DVDV_MENU_ROOT && menuType <= DVDV_MENU_CHAPTER);
    if (!valid)
        return DVDV_E_INVALID_PARAMETER;
    // Only this language unit is searched, so each language can have its own menu of the same
    // type. Units without a type may be repeated.
    if (menuType != DVDV_MENU_NONE
        && std::any_of(lu->units.begin(), lu->units.end(), [menuType](const auto& u) { return u->type == menuType; }))
        return DVDV_E_SEQUENCE; // one entry PGC per menu type
    if (owner->IsFull())
        return DVDV_E_TOO_LARGE;
    lu->units.push_back(std::make_unique<CMenuUnitModel>());
    lu->units.back()->menu = lu->menu;
    lu->units.back()->type = menuType;
    *menuUnit = owner->Add(CObjectKind::MenuUnit, lu->units.back().get());
    return DVDV_OK;
}

// Adds a PGC to a menu unit. The menu owns the PGC and numbers it, while the unit only keeps a
// pointer to it.
DWORD DvdvMenuUnit_AddPgc(DVDVHANDLE menuUnit, DVDVHANDLE* pgc)
{
    CCall call;
    CInstance* owner = nullptr;
    CMenuUnitModel* unit = nullptr;
    if (const DWORD status = call.Object(menuUnit, CObjectKind::MenuUnit, owner, unit); status != DVDV_OK)
        return status;
    if (pgc == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    CMenuModel* menu = unit->menu;
    if (menu->pgcs.size() >= kMaxMenuPgcs)
        return DVDV_E_TOO_LARGE;
    if (owner->IsFull())
        return DVDV_E_TOO_LARGE;
    menu->pgcs.push_back(std::make_unique<CPgcModel>());
    CPgcModel& created = *menu->pgcs.back();
    // Numbers run through the whole menu, across its units and languages. If unit A gets a PGC,
    // then unit B, then A again, they are numbered 1, 2 and 3, and A holds 1 and 3. The limit of
    // 999 above is therefore per menu too.
    created.number = static_cast<DWORD>(menu->pgcs.size());
    created.unit = unit;
    unit->pgcs.push_back(&created);
    *pgc = owner->Add(CObjectKind::Pgc, &created);
    return DVDV_OK;
}

// Gives the number set when the PGC was added, which counts within its menu or its title set. It
// does not change afterwards, so it can be read as soon as the PGC exists.
DWORD DvdvPgc_GetPgcn(DVDVHANDLE pgc, DWORD* number)
{
    CCall call;
    CInstance* owner = nullptr;
    CPgcModel* model = nullptr;
    if (const DWORD status = call.Object(pgc, CObjectKind::Pgc, owner, model); status != DVDV_OK)
        return status;
    if (number == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    *number = model->number;
    return DVDV_OK;
}

DWORD Dvdv_AddVts(DVDVHANDLE instance, const DvdvVtsAttributes* attributes, DVDVHANDLE* vts)
{
    CCall call;
    CInstance* owner = nullptr;
    if (const DWORD status = call.Instance(instance, owner); status != DVDV_OK)
        return status;
    if (attributes == nullptr || vts == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    if (owner->model.titleSets.size() >= kMaxTitleSets)
        return DVDV_E_TOO_LARGE;
    if (owner->IsFull())
        return DVDV_E_TOO_LARGE;
    owner->model.titleSets.push_back(std::make_unique<CVtsModel>());
    CVtsModel& created = *owner->model.titleSets.back();
    // Title sets are numbered from 1 in the order they are added.
    created.number = static_cast<DWORD>(owner->model.titleSets.size());
    created.attributes = *attributes;
    *vts = owner->Add(CObjectKind::Vts, &created);
    return DVDV_OK;
}

DWORD DvdvVts_AddTitle(DVDVHANDLE vts, DVDVHANDLE* title)
{
    CCall call;
    CInstance* owner = nullptr;
    CVtsModel* titleSet = nullptr;
    if (const DWORD status = call.Object(vts, CObjectKind::Vts, owner, titleSet); status != DVDV_OK)
        return status;
    if (title == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    // The limit of 99 titles holds for the whole disc, so the titles of all sets are added up. The
    // number given below counts only within this title set.
    size_t titles = 0;
    for (const auto& each : owner->model.titleSets)
        titles += each->titles.size();
    if (titles >= kMaxTitles)
        return DVDV_E_TOO_LARGE;
    if (owner->IsFull())
        return DVDV_E_TOO_LARGE;
    titleSet->titles.push_back(std::make_unique<CTitleModel>());
    titleSet->titles.back()->vts = titleSet;
    titleSet->titles.back()->number = static_cast<DWORD>(titleSet->titles.size());
    *title = owner->Add(CObjectKind::Title, titleSet->titles.back().get());
    return DVDV_OK;
}

DWORD DvdvTitle_AddPgc(DVDVHANDLE title, DVDVHANDLE* pgc)
{
    CCall call;
    CInstance* owner = nullptr;
    CTitleModel* model = nullptr;
    if (const DWORD status = call.Object(title, CObjectKind::Title, owner, model); status != DVDV_OK)
        return status;
    if (pgc == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    if (model->vts->pgcCount >= kMaxMenuPgcs)
        return DVDV_E_TOO_LARGE;
    if (owner->IsFull())
        return DVDV_E_TOO_LARGE;
    model->pgcs.push_back(std::make_unique<CPgcModel>());
    CPgcModel& created = *model->pgcs.back();
    // PGC numbers run through the title set, not the title: if the first title has PGCs 1 and 2,
    // the next title's first PGC is 3. The limit above tests the same counter.
    created.number = ++model->vts->pgcCount;
    created.title = model;
    *pgc = owner->Add(CObjectKind::Pgc, &created);
    return DVDV_OK;
}

// Lets the PGC take its programs from a VOB instead of having them added singly. The VOB must
// belong to the same instance and to the domain where the PGC plays.
DWORD DvdvPgc_AddPrograms(DVDVHANDLE pgc, DVDVHANDLE vob)
{
    CCall call;
    CInstance* owner = nullptr;
    CPgcModel* model = nullptr;
    CVobModel* source = nullptr;
    if (const DWORD status = call.Object(pgc, CObjectKind::Pgc, owner, model); status != DVDV_OK)
        return status;
    CInstance* vobOwner = nullptr;
    if (const DWORD status = call.Object(vob, CObjectKind::Vob, vobOwner, source); status != DVDV_OK)
        return status;
    if (vobOwner != owner || !SameDomain(*model, *source))
        return DVDV_E_INVALID_HANDLE;
    // The two ways to give a PGC its programs exclude each other: this call refuses once there is
    // a program or a source VOB, and DvdvPgc_AddProgram refuses once a source VOB is set.
    if (model->programsOf != nullptr || !model->programs.empty())
        return DVDV_E_SEQUENCE;
    model->programsOf = source;
    return DVDV_OK;
}

// Replaces the PGC's pre or post commands; a count of 0 clears them.
DWORD DvdvPgc_SetNvCmd(DVDVHANDLE pgc, DWORD which, DWORD count, const BYTE* commands)
{
    CCall call;
    CInstance* owner = nullptr;
    CPgcModel* model = nullptr;
    if (const DWORD status = call.Object(pgc, CObjectKind::Pgc, owner, model); status != DVDV_OK)
        return status;
    if (which != DVDV_PRE_COMMANDS && which != DVDV_POST_COMMANDS)
        return DVDV_E_INVALID_PARAMETER;
    // Both lists share one limit. Only the other list is counted, because the one being set is
    // replaced: setting the pre commands again does not count the old ones.
    const size_t other = which == DVDV_PRE_COMMANDS ? model->post.size() : model->pre.size();
    if (count + other > DVDV_MAX_PGC_COMMANDS)
        return DVDV_E_TOO_LARGE;
    return ReadCommands(count, commands, which == DVDV_PRE_COMMANDS ? model->pre : model->post);
}

// Replaces the first-play commands, which have the whole command limit to themselves. A count of 0
// clears them.
DWORD Dvdv_SetFirstPlayCmd(DVDVHANDLE instance, DWORD, DWORD count, const BYTE* commands)
{
    CCall call;
    CInstance* owner = nullptr;
    if (const DWORD status = call.Instance(instance, owner); status != DVDV_OK)
        return status;
    return ReadCommands(count, commands, owner->model.firstPlay);
}

DWORD DvdvVts_AddVob(DVDVHANDLE vts, DVDVHANDLE* vob)
{
    CCall call;
    CInstance* owner = nullptr;
    CVtsModel* titleSet = nullptr;
    if (const DWORD status = call.Object(vts, CObjectKind::Vts, owner, titleSet); status != DVDV_OK)
        return status;
    return AddVob(*owner, nullptr, titleSet, vob);
}

DWORD DvdvMenu_AddVob(DVDVHANDLE menu, DVDVHANDLE* vob)
{
    CCall call;
    CInstance* owner = nullptr;
    CMenuModel* model = nullptr;
    if (const DWORD status = call.Object(menu, CObjectKind::Menu, owner, model); status != DVDV_OK)
        return status;
    return AddVob(*owner, model, nullptr, vob);
}

// Replaces the list of cell start times. Starts must not be negative or go backwards, but equal
// neighbours pass: 0, 500, 500 is accepted and 0, 500, 400 is not. A menu's VOB takes one start at
// most, and a count of 0 empties the list.
DWORD DvdvVob_SetCellPosition(DVDVHANDLE vob, DWORD count, const LONGLONG* starts)
{
    CCall call;
    CInstance* owner = nullptr;
    CVobModel* model = nullptr;
    if (const DWORD status = call.Object(vob, CObjectKind::Vob, owner, model); status != DVDV_OK)
        return status;
    if ((count > 0 && starts == nullptr) || count > 255 || (model->inMenu && count > 1))
        return DVDV_E_INVALID_PARAMETER;
    // The starts are checked in a copy and moved into the model only when all pass, so a refused
    // call leaves the earlier list as it was.
    std::vector<LONGLONG> cells(starts, starts + count);
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i] < 0 || (i > 0 && cells[i] < cells[i - 1]))
            return DVDV_E_INVALID_PARAMETER;
    model->cellStarts = std::move(cells);
    return DVDV_OK;
}

// Sets the VOB's separate video stream, once only, and not beside a system stream. The description
// is copied, but the callback and `user` are only stored, so they must still be usable when the
// VOB is built.
DWORD DvdvVob_SetVideoStream(DVDVHANDLE vob, DvdvReadCallback callback, void* user, const DvdvVideoDescription* video)
{
    CCall call;
    CInstance* owner = nullptr;
    CVobModel* model = nullptr;
    if (const DWORD status = call.Object(vob, CObjectKind::Vob, owner, model); status != DVDV_OK)
        return status;
    if (callback == nullptr || video == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    if (HasStreams(*model))
        return DVDV_E_SEQUENCE;
    model->video = CVideoSource { callback, user, *video };
    return DVDV_OK;
}

DWORD DvdvVob_AddAudioStream(DVDVHANDLE vob, DvdvReadCallback callback, void* user, const DvdvAudioDescription* audio,
    BOOL toLpcm)
{
    CCall call;
    CInstance* owner = nullptr;
    CVobModel* model = nullptr;
    if (const DWORD status = call.Object(vob, CObjectKind::Vob, owner, model); status != DVDV_OK)
        return status;
    if (callback == nullptr || audio == nullptr || audio->streamType > DVDV_AUDIO_LPCM)
        return DVDV_E_INVALID_PARAMETER;
    // A menu's VOB takes one audio stream and a title's up to 8. Passing that number is reported
    // as a sequence error, as is adding audio beside a system stream.
    if (model->system || model->audio.size() >= (model->inMenu ? 1u : 8u))
        return DVDV_E_SEQUENCE;
    model->audio.push_back(CAudioSource { callback, user, *audio, toLpcm != FALSE });
    return DVDV_OK;
}

// Sets one callback as the source of both the video and the audio. It replaces the separate
// streams, so it is refused when a video, audio or system stream is already there.
DWORD DvdvVob_SetSystemStream(DVDVHANDLE vob, DWORD, DvdvReadCallback callback, void* user,
    const DvdvVideoDescription* video, const DvdvAudioDescription* audio, BOOL toLpcm)
{
    CCall call;
    CInstance* owner = nullptr;
    CVobModel* model = nullptr;
    if (const DWORD status = call.Object(vob, CObjectKind::Vob, owner, model); status != DVDV_OK)
        return status;
    if (callback == nullptr || video == nullptr || (audio != nullptr && audio->streamType > DVDV_AUDIO_LPCM))
        return DVDV_E_INVALID_PARAMETER;
    if (HasStreams(*model) || !model->audio.empty())
        return DVDV_E_SEQUENCE;
    model->system = true;
    model->systemStream = CVideoSource { callback, user, *video };
    // The audio entry repeats the same callback and `user`, because both come from one stream.
    // Without an audio description the VOB gets no system audio.
    if (audio != nullptr)
        model->systemAudio = CAudioSource { callback, user, *audio, toLpcm != FALSE };
    return DVDV_OK;
}

DWORD DvdvVob_AddSubPictureStream(DVDVHANDLE vob, DvdvSubPictureReadCallback callback, void* user,
    const DvdvSubPictureDescription* description)
{
    CCall call;
    CInstance* owner = nullptr;
    CVobModel* model = nullptr;
    if (const DWORD status = call.Object(vob, CObjectKind::Vob, owner, model); status != DVDV_OK)
        return status;
    if (callback == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    // Sub-pictures can go with either kind of video source, so only their number is checked. As
    // with audio, one too many is a sequence error.
    if (model->subPictures.size() >= 32)
        return DVDV_E_SEQUENCE;
    // A missing description is stored as one with all its fields zeroed.
    model->subPictures.push_back(
        CSubPictureSource { callback, user, description != nullptr ? *description : DvdvSubPictureDescription {} });
    return DVDV_OK;
}

DWORD DvdvVob_AddHighlightInfo(DVDVHANDLE vob, const DvdvHighlightInfo* highlight)
{
    CCall call;
    CInstance* owner = nullptr;
    CVobModel* model = nullptr;
    if (const DWORD status = call.Object(vob, CObjectKind::Vob, owner, model); status != DVDV_OK)
        return status;
    // One group may have up to 32 buttons, two groups up to 18 each. With 20 buttons per group,
    // one group is accepted and two are refused.
    if (highlight == nullptr || highlight->groups < 1 || highlight->groups > 2
        || highlight->buttonsPerGroup > (highlight->groups == 1 ? 32 : 18))
        return DVDV_E_INVALID_PARAMETER;
    // A VOB holds one highlight description, and a later call cannot replace it.
    if (model->highlight)
        return DVDV_E_SEQUENCE;
    model->highlight = *highlight;
    return DVDV_OK;
}

// Copies the palette into the PGC; a later call replaces it. No length is passed, so the caller
// must supply 64 readable bytes.
DWORD DvdvPgc_SetColorPalette(DVDVHANDLE pgc, const BYTE* palette)
{
    CCall call;
    CInstance* owner = nullptr;
    CPgcModel* model = nullptr;
    if (const DWORD status = call.Object(pgc, CObjectKind::Pgc, owner, model); status != DVDV_OK)
        return status;
    if (palette == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    std::array<BYTE, 64> entries {};
    std::memcpy(entries.data(), palette, entries.size());
    model->palette = entries;
    return DVDV_OK;
}

// Adds an empty program to the PGC, to be filled through DvdvPg_AddCellInfo.
DWORD DvdvPgc_AddProgram(DVDVHANDLE pgc, DVDVHANDLE* program)
{
    CCall call;
    CInstance* owner = nullptr;
    CPgcModel* model = nullptr;
    if (const DWORD status = call.Object(pgc, CObjectKind::Pgc, owner, model); status != DVDV_OK)
        return status;
    if (program == nullptr)
        return DVDV_E_INVALID_PARAMETER;
    if (model->programsOf != nullptr)
        return DVDV_E_SEQUENCE;
    if (model->programs.size() >= 99)
        return DVDV_E_TOO_LARGE;
    if (owner->IsFull())
        return DVDV_E_TOO_LARGE;
    model->programs.push_back(std::make_unique<CProgramModel>());
    model->programs.back()->pgc = model;
    *program = owner->Add(CObjectKind::Program, model->programs.back().get());
    return DVDV_OK;
}

// Adds to a program a reference to one cell of a VOB. Several references may name the same cell.
// Only the range 1 to 255 is checked, not whether the VOB has that cell, so the call does not
// depend on DvdvVob_SetCellPosition having come first.
DWORD DvdvPg_AddCellInfo(DVDVHANDLE program, DVDVHANDLE vob, DWORD cellNumber, DVDVHANDLE* cell)
{
    CCall call;
    CInstance* owner = nullptr;
    CProgramModel* model = nullptr;
    CVobModel* source = nullptr;
    if (const DWORD status = call.Object(program, CObjectKind::Program, owner, model); status != DVDV_OK)
        return status;
    CInstance* vobOwner = nullptr;
    if (const DWORD status = call.Object(vob, CObjectKind::Vob, vobOwner, source); status != DVDV_OK)
        return status;
    if (cell == nullptr || cellNumber == 0 || cellNumber > 255)
        return DVDV_E_INVALID_PARAMETER;
    // The cell keeps a raw pointer to the VOB. If that belonged to another instance, the pointer
    // would dangle once the other instance was terminated.
    if (vobOwner != owner)
        return DVDV_E_INVALID_HANDLE;
    // The program's PGC must play in the VOB's domain.
    if (!SameDomain(*model->pgc, *source))
        return DVDV_E_INVALID_HANDLE;
    if (model->cells.size() >= 255)
        return DVDV_E_TOO_LARGE;
    if (owner->IsFull())
        return DVDV_E_TOO_LARGE;
    model->cells.push_back(std::make_unique<CCellModel>());
    model->cells.back()->vob = source;
    model->cells.back()->cellNumber = cellNumber;
    *cell = owner->Add(CObjectKind::Cell, model->cells.back().get());
    return DVDV_OK;
}

// Sets the cell's still time, from 0 up to and including DVDV_STILL_ENDLESS.
DWORD DvdvCell_SetStillTime(DVDVHANDLE cell, DWORD seconds)
{
    CCall call;
    CInstance* owner = nullptr;
    CCellModel* model = nullptr;
    if (const DWORD status = call.Object(cell, CObjectKind::Cell, owner, model); status != DVDV_OK)
        return status;
    if (seconds > DVDV_STILL_ENDLESS)
        return DVDV_E_INVALID_PARAMETER;
    model->stillTime = seconds;
    return DVDV_OK;
}

// Sets which sub-picture stream is shown for `stream` in each of four display modes. Each value is
// a stream number from 0 to 31, or -1 for none.
DWORD DvdvPgc_SetSpstCtl(DVDVHANDLE pgc, DWORD stream, LONG fourThree, LONG wide, LONG letterbox, LONG panScan)
{
    CCall call;
    CInstance* owner = nullptr;
    CPgcModel* model = nullptr;
    if (const DWORD status = call.Object(pgc, CObjectKind::Pgc, owner, model); status != DVDV_OK)
        return status;
    const LONG values[4] = { fourThree, wide, letterbox, panScan };
    if (stream >= 32 || std::any_of(values, values + 4, [](LONG v) { return v < -1 || v > 31; }))
        return DVDV_E_INVALID_PARAMETER;
    DWORD control = 0;
    // The top bit marks the entry as in use, and each mode has its own byte below it, the first in
    // the highest. The values 0, 1, 2, 3 give 0x80010203. If at least one value is set, a -1 among
    // the others is stored as 0; if all four are -1, the whole entry is 0.
    if (std::any_of(values, values + 4, [](LONG v) { return v >= 0; })) {
        control = 0x80000000;
        for (int i = 0; i < 4; ++i)
            control |= static_cast<DWORD>(std::max<LONG>(values[i], 0)) << (24 - 8 * i);
    }
    model->subPictureControl[stream] = control;
    // Records that the caller has set this stream, which tells an explicit entry of 0 from one
    // that was never given.
    model->subPictureControlSet |= 1u << stream;
    return DVDV_OK;
}

// Builds the disc into `outputFolder` and returns when the build has ended. The lock is taken
// twice, briefly: before the build to check and mark the instance, and after it to store the
// result.
DWORD Dvdv_Build(DVDVHANDLE instance, LPCWSTR outputFolder, DvdvProgressCallback callback, void* user)
{
    CInstance* owner = nullptr;
    std::string folder;
    {
        // This block ends the CCall and so frees the lock before the build starts. Were it still
        // held, a callback that called in would lock the same mutex again on the same thread.
        CCall call;
        if (const DWORD status = call.Instance(instance, owner); status != DVDV_OK)
            return status;
        if (outputFolder == nullptr || outputFolder[0] == 0 || !Utf16ToUtf8(outputFolder, folder))
            return DVDV_E_INVALID_PARAMETER;
        std::replace(folder.begin(), folder.end(), '\\', '/');
        // Set last, after all checks, so a refused call does not leave the instance marked busy.
        // From here on, calls on this instance get DVDV_E_SEQUENCE, while other instances can be
        // used normally.
        owner->model.building = true;
    }
    // `owner` stays valid without the lock, because Dvdv_Terminate refuses an instance that is
    // being built.
    const DWORD status = CDiscBuilder(owner->model, callback, user).Build(folder);
    // Other threads read `building` under this lock, so it must be cleared under it too. After
    // that the model can be changed and built again; `built` reflects the latest build only.
    const std::lock_guard<std::mutex> guard(Instances().lock);
    owner->model.building = false;
    owner->model.built = status == DVDV_OK;
    return status;
}

// Registers the functions above as the exports of a module in the program's folder, so that they
// can be looked up by name.
HMODULE RegisterCalvexModule()
{
    // The enum value picks the export's name from kCalvexEntryNames, so each line below must pair
    // it with the matching function. A wrong pair would still compile, as `auto` takes any
    // signature.
    const auto entry = [](CalvexEntry which, auto function) {
        return CModuleExport { kCalvexEntryNames[which], 0,
            EntryAddress(function) };
    };
    return RegisterModule(CModuleDefinition { kCalvexModuleName, GetProgramFolder(),
        {
            entry(CALVEX_INITIALIZE, &Dvdv_Initialize),
            entry(CALVEX_TERMINATE, &Dvdv_Terminate),
            entry(CALVEX_CREATE_MENU, &Dvdv_CreateMenu),
            entry(CALVEX_VTS_CREATE_MENU, &DvdvVts_CreateMenu),
            entry(CALVEX_MENU_ADD_MENU_LU, &DvdvMenu_AddMenuLu),
            entry(CALVEX_MENU_LU_ADD_MENU_UNIT, &DvdvMenuLu_AddMenuUnit),
            entry(CALVEX_MENU_UNIT_ADD_PGC, &DvdvMenuUnit_AddPgc),
            entry(CALVEX_PGC_GET_PGCN, &DvdvPgc_GetPgcn),
            entry(CALVEX_ADD_VTS, &Dvdv_AddVts),
            entry(CALVEX_VTS_ADD_TITLE, &DvdvVts_AddTitle),
            entry(CALVEX_TITLE_ADD_PGC, &DvdvTitle_AddPgc),
            entry(CALVEX_PGC_ADD_PROGRAMS, &DvdvPgc_AddPrograms),
            entry(CALVEX_PGC_SET_NV_CMD, &DvdvPgc_SetNvCmd),
            entry(CALVEX_SET_FIRST_PLAY_CMD, &Dvdv_SetFirstPlayCmd),
            entry(CALVEX_VTS_ADD_VOB, &DvdvVts_AddVob),
            entry(CALVEX_MENU_ADD_VOB, &DvdvMenu_AddVob),
            entry(CALVEX_VOB_SET_CELL_POSITION, &DvdvVob_SetCellPosition),
            entry(CALVEX_VOB_SET_VIDEO_STREAM, &DvdvVob_SetVideoStream),
            entry(CALVEX_VOB_ADD_AUDIO_STREAM, &DvdvVob_AddAudioStream),
            entry(CALVEX_VOB_SET_SYSTEM_STREAM, &DvdvVob_SetSystemStream),
            entry(CALVEX_VOB_ADD_SUB_PICTURE_STREAM, &DvdvVob_AddSubPictureStream),
            entry(CALVEX_VOB_ADD_HIGHLIGHT_INFO, &DvdvVob_AddHighlightInfo),
            entry(CALVEX_PGC_SET_COLOR_PALETTE, &DvdvPgc_SetColorPalette),
            entry(CALVEX_PGC_ADD_PROGRAM, &DvdvPgc_AddProgram),
            entry(CALVEX_PG_ADD_CELL_INFO, &DvdvPg_AddCellInfo),
            entry(CALVEX_CELL_SET_STILL_TIME, &DvdvCell_SetStillTime),
            entry(CALVEX_PGC_SET_SPST_CTL, &DvdvPgc_SetSpstCtl),
            entry(CALVEX_BUILD, &Dvdv_Build),
        } });
}
