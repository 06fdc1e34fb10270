#pragma once
// The menu editor document as the model's tests stand it in: its flags
// as plain fields, and a canvas that counts its texture reloads.

#include "discwright/menu/CDvdMenuModel.h"

#include <memory>
#include <utility>
#include <vector>

class CCanvasDouble : public IDvdMenuCanvas {
public:
    explicit CCanvasDouble(int& reloads)
        : m_reloads(reloads)
    {
    }
    void ReloadPageTextures() override { ++m_reloads; }
    // Records the pages asked for; the call numbered `failAt` fails.
    BOOL BuildDvdButtons(CDvdvMenuPage*, int title, int page) override
    {
        builds.emplace_back(title, page);
        return static_cast<int>(builds.size()) - 1 != failAt;
    }

    std::vector<std::pair<int, int>> builds;
    int failAt { -1 };

private:
    int& m_reloads;
};

class CDocumentDouble : public IDvdMenuModelDocument {
public:
    int GetCurrentTitle() const override { return -1; }
    BOOL Is16x9() const override { return m_bWide; }
    SIZE GetStylePageSize() const override { return SIZE { 720, 480 }; }
    CString GetStyleResourceFolder() const override { return CString(); }
    BOOL IsAutoLayout() const override { return m_bAutoLayout; }
    void Set16x9(BOOL wide) override { m_bWide = wide; }
    void SetAutoLayout(BOOL automatic) override { m_bAutoLayout = automatic; }
    BOOL IsLumenMode() const override { return m_bLumen; }
    std::unique_ptr<IDvdMenuCanvas> CreateCanvas(CDvdMenuModel*) override
    {
        return std::make_unique<CCanvasDouble>(m_nReloads);
    }

    BOOL m_bWide { FALSE };
    BOOL m_bAutoLayout { TRUE };
    BOOL m_bLumen { FALSE };
    int m_nReloads { 0 };
};

