// The task list view against a plain report list that stores its texts:
// each builds a list of 10 000 tasks and pages through it, drawing every
// page, and the program prints both times and their ratio. Not a test:
// docs/serverlink-app.md keeps the figure.
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/TaskListView.h"

#include "serverlink/app/bench/BenchmarkSupport.h"


#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kTasks = 10000;

CString Number(const char* stem, int i)
{
    const std::string text = stem + std::to_string(i);
    return CString(std::u16string(text.begin(), text.end()).c_str());
}

void FillQueue(CTaskMan& tasks)
{
    for (int i = 1; i <= kTasks; ++i) {
        auto task = boost::make_shared<TASKITEM>();
        task->id = static_cast<DWORD>(i);
        task->name = Number("clip", i) + u".gxf";
        task->kind = i % 2 == 0 ? kTaskFtp : kTaskLocal;
        std::memcpy(task->ftp.server, u"ingest01", sizeof u"ingest01");
        task->state = i % 3 == 0 ? kTaskDownloading : kTaskWaiting;
        task->size = 1000000ULL * static_cast<ULONGLONG>(i);
        task->doneBytes = 1000ULL * static_cast<ULONGLONG>(i);
        task->sourceTime = FILETIME { 0x12345678u + static_cast<DWORD>(i), 0x01D00000 };
        task->sourcePath = u"/GXF/" + task->name;
        task->outputPath = u"/media/out/" + Number("clip", i) + u".mxf";
        tasks.m_tasks.push_back(task);
    }
}

// Every page drawn, top to bottom.
void PageThrough(CListCtrl& list)
{
    const int perPage = std::max(1, list.GetCountPerPage());
    for (int row = 0; row < list.GetItemCount(); row += perPage) {
        list.EnsureVisible(std::min(row + perPage - 1, list.GetItemCount() - 1), FALSE);
        list.Invalidate();
        list.UpdateWindow();
    }
}

} // namespace

int main()
{
    CBenchmarkSetup setup;
    if (!setup.ready)
        return 1;
    CWnd& parent = setup.parent;
    const RECT area { 0, 0, 800, 600 };

    CTaskMan tasks;
    FillQueue(tasks);

    // The view: a rebuild from the queue, texts asked as cells are drawn.
    auto* view = static_cast<CTaskListView*>(RUNTIME_CLASS(CTaskListView)->CreateObject());
    view->Create(nullptr, nullptr, kTaskListViewStyle, area, &parent, kTaskListViewId);
    view->m_pTaskMan = &tasks;
    auto start = std::chrono::steady_clock::now();
    view->SendMessage(UM_LISTUPDATEITEM, 0, 0);
    PageThrough(view->GetListCtrl());
    const double viewTime = Seconds(start);
    view->DestroyWindow();

    // The plain list: the same texts, stored at insertion.
    CListCtrl plain;
    plain.Create(kTaskListViewStyle, area, &parent, 3001);
    for (int column = 0; column < kTaskColumnCount; ++column)
        plain.InsertColumn(column, u"", LVCFMT_LEFT, 120);
    start = std::chrono::steady_clock::now();
    plain.SendMessage(WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < kTasks; ++i) {
        const TASKITEM& task = *tasks.m_tasks[static_cast<size_t>(i)];
        const int row = plain.InsertItem(i, GetTaskCellText(task, 0));
        for (int column = 1; column < kTaskColumnCount; ++column)
            plain.SetItemText(row, column, GetTaskCellText(task, column));
    }
    plain.SendMessage(WM_SETREDRAW, TRUE, 0);
    PageThrough(plain);
    const double plainTime = Seconds(start);
    plain.DestroyWindow();

    std::printf("%d tasks: view %.3f s, plain list %.3f s, ratio %.2f\n", kTasks, viewTime, plainTime,
        plainTime > 0 ? viewTime / plainTime : 0.0);
    return 0;
}
