#pragma once
// What the task list's tests read: the queue's task IDs in order, and the
// IDs the view's rows hold.

#include "serverlink/engine/TaskMan.h"

#include "platform/ui/CListCtrl.h"

#include <vector>

inline std::vector<DWORD> QueueIds(CTaskMan& tasks)
{
    std::vector<DWORD> ids;
    for (const auto& task : tasks.GetTasks())
        ids.push_back(task->id);
    return ids;
}

inline std::vector<DWORD> RowIds(CListCtrl& list)
{
    std::vector<DWORD> rows;
    for (int i = 0; i < list.GetItemCount(); ++i)
        rows.push_back(static_cast<DWORD>(list.GetItemData(i)));
    return rows;
}
