#pragma once
// The main dialog as the canvas and the document see it, for tests: keeps
// the changes announced to it and answers the rest with nothing.

#include "discwright/common/IDvdMenuCanvasOwner.h"

#include <vector>

class CChangeRecordingOwner : public IDvdMenuCanvasOwner {
public:
    void NotifyChange(int change, LPARAM) override { changes.push_back(change); }
    void StyleNotifyChange(int, LPARAM) override { }
    void ItemPanelNotifyChange(int, LPARAM) override { }
    void CommandNotifyChange(int, LPARAM) override { }
    void EditViewNotifyChange(int, LPARAM) override { }
    void LoadTextBodyFromItem() override { }
    void SetCurrentItemIndex(int) override { }
    BOOL IsItemPanelVisible() const override { return FALSE; }
    HWND GetDialogWindow() const override { return nullptr; }

    std::vector<int> changes;
};
