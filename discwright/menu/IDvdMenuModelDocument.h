#pragma once
// What the menu model asks of the menu editor document besides what its
// items ask: the automatic-layout flag (which a snapshot sets, with the
// 16:9 flag), whether the program runs in Lumen mode, and the canvas that draws the model's pages, which the document's
// side makes and the model owns. Tests give the model stand-ins.

#include "discwright/menu/IDvdMenuItemDocument.h"

#include <memory>

class CDvdMenuModel;
class CDvdvMenuPage;
class IDvdvMenuDocument;

// The part of the page canvas the model calls.
class IDvdMenuCanvas {
public:
    virtual ~IDvdMenuCanvas() = default;
    // The pages' textures are made again from the items.
    virtual void ReloadPageTextures() = 0;
    // The DVD buttons of a page of the title menu (title -1) or of a
    // title's chapter menu; FALSE when the page cannot be had. A page with
    // more buttons than its highlight holds throws CPinoException naming
    // the page.
    virtual BOOL BuildDvdButtons(CDvdvMenuPage* menuPage, int title, int page) = 0;
};

class IDvdMenuModelDocument : public IDvdMenuItemDocument {
public:
    virtual BOOL IsAutoLayout() const = 0;
    // A restored snapshot brings both flags back.
    virtual void Set16x9(BOOL wide) = 0;
    virtual void SetAutoLayout(BOOL automatic) = 0;
    // Started with -Mode=Lumen.
    virtual BOOL IsLumenMode() const = 0;
    // The canvas for `model`; null when there is none to draw on.
    virtual std::unique_ptr<IDvdMenuCanvas> CreateCanvas(CDvdMenuModel* model) = 0;
    // What the disc author asks of the document (16:9, page bitmaps); null
    // when it has none.
    virtual IDvdvMenuDocument* GetDiscDocument() { return nullptr; }
};
