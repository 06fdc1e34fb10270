#pragma once
// The titles of a disc and their chapters, as the menus show them. Both
// are button-set infos: what the user sets on the menu button standing for
// them (an own label, an own font, the thumbnail choice). A title owns its
// source document model, its chapters and the pages of its chapter menu.

#include "discwright/menu/CDvdMenuFontInfo.h"
#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <memory>
#include <optional>
#include <vector>

class CBlobStream;
class CDvdChapterMenuPage;
class CDvdMenuItem;
class CIniArchive;
class CDvdMenuModel;
class CDvdMenuPage;
class CPinoDocModel;
class IDvdMenuModelDocument;

// The resource id of "Chapter %d", a chapter's default label.
constexpr UINT IDS_DEFAULT_CHAPTER_LABEL = 11481;

// Records: a title and a chapter share one tag; the base writes a bare
// header of its own.
constexpr DWORD MENU_BUTTON_SET_RECORD_TAG = 0x1000;
constexpr DWORD MENU_TITLE_RECORD_TAG = 0x1010;
constexpr DWORD MENU_RECORD_VERSION = 0x205;

class CDvdMenuButtonSetInfo {
public:
    CDvdMenuButtonSetInfo() = default;
    virtual ~CDvdMenuButtonSetInfo() = default;
    CDvdMenuButtonSetInfo(const CDvdMenuButtonSetInfo&) = delete;
    CDvdMenuButtonSetInfo& operator=(const CDvdMenuButtonSetInfo&) = delete;

    virtual BOOL IsTitle() const = 0;
    virtual CPinoDocModel* GetSourceModel() const = 0;
    // -1 when it is in no list.
    virtual int GetIndex() const = 0;
    virtual CDvdMenuModel* GetModel() const = 0;
    // The page holding its button; null without a style.
    virtual CDvdMenuPage* GetMenuPage() const = 0;
    virtual CString GetDisplayName() const = 0;
    virtual void Reset();

    // The keys of the project file, in the section the caller selected:
    // the own label, the own font and the thumbnail choice.
    virtual void WriteIni(CIniArchive& archive) const;
    // The bytes of the record; with `write` the stream then holds it.
    virtual DWORD SaveToBlob(CBlobStream* stream, BOOL write) const;
    // Resets, then reads the keys; TRUE.
    virtual BOOL ReadIni(CIniArchive& archive);
    // FALSE for a null stream; the base takes any record.
    virtual BOOL LoadFromBlob(CBlobStream* stream);

    // The own label, else the display name.
    void GetLabelText(CString& text) const;
    CString GetLabelText() const
    {
        CString text;
        GetLabelText(text);
        return text;
    }
    // The own font, else the label font of the style's button set at this
    // button's slot; null when the button has no slot on a page.
    const CDvdMenuFontInfo* GetFont() const;

    void SetLabel(const CString& text) { m_label = text; }
    void ClearLabel() { m_label.reset(); }
    bool HasLabel() const { return m_label.has_value(); }
    void SetOwnFont(const CDvdMenuFontInfo* font)
    {
        m_pFont = font != nullptr ? std::make_unique<CDvdMenuFontInfo>(*font) : nullptr;
    }
    const CDvdMenuFontInfo* GetOwnFont() const { return m_pFont.get(); }

    LONG m_nThumbnailType { 0 };
    LONG m_nThumbnailFrame { 0 };
    CString m_strThumbnailFilePath;

private:
    std::optional<CString> m_label;
    std::unique_ptr<CDvdMenuFontInfo> m_pFont;
};

class CDvdMenuTitleInfo;

class CDvdMenuChapterInfo : public CDvdMenuButtonSetInfo {
public:
    CDvdMenuChapterInfo(CDvdMenuTitleInfo* title, DWORD frame);

    BOOL IsTitle() const override { return FALSE; }
    CPinoDocModel* GetSourceModel() const override;
    int GetIndex() const override;
    CDvdMenuModel* GetModel() const override;
    CDvdMenuPage* GetMenuPage() const override;
    // The editor's label of this chapter when it has one, else
    // "Chapter %d" with the position + 1.
    CString GetDisplayName() const override;
    // The base keys and FRAME.
    void WriteIni(CIniArchive& archive) const override;
    BOOL ReadIni(CIniArchive& archive) override;
    // Header and FRAME; label, font and thumbnail live in the project file
    // only. Throws CPinoException 11502 or 11503 for a record refused.
    DWORD SaveToBlob(CBlobStream* stream, BOOL write) const override;
    BOOL LoadFromBlob(CBlobStream* stream) override;

    CDvdMenuTitleInfo* GetTitle() const { return m_pTitle; }

    DWORD m_dwFrame { 0 };

private:
    CDvdMenuTitleInfo* m_pTitle;
};

class CDvdMenuTitleInfo : public CDvdMenuButtonSetInfo {
public:
    CDvdMenuTitleInfo(IDvdMenuModelDocument* document, CDvdMenuModel* model);
    ~CDvdMenuTitleInfo() override;

    BOOL IsTitle() const override { return TRUE; }
    CPinoDocModel* GetSourceModel() const override { return m_pSource.get(); }
    int GetIndex() const override;
    CDvdMenuModel* GetModel() const override { return m_pModel; }
    CDvdMenuPage* GetMenuPage() const override;
    // The source's project name, else its first movie's (or editor
    // content's) name, without extension.
    CString GetDisplayName() const override;
    // Also deletes the source, the chapters and the chapter-menu pages.
    void Reset() override;

    // The project file's title section (selected by the caller) and its
    // chapters' sections below it.
    void WriteIni(CIniArchive& archive) const override;
    // FALSE when the source cannot be found (or the user does not look for
    // it) or the title's pages cannot be made; throws what making the
    // source throws.
    BOOL ReadIni(CIniArchive& archive) override;
    // Counts, source text, the source's output parameters, the chapters'
    // and the chapter-menu pages' records.
    DWORD SaveToBlob(CBlobStream* stream, BOOL write) const override;
    // TRUE without change for a record equal to the title's own. The whole
    // record is checked and the new source made before anything changes:
    // a refused record (11502, 11503), a damaged page record or a source
    // that cannot be made throws and leaves the title as it was.
    BOOL LoadFromBlob(CBlobStream* stream) override;

    IDvdMenuModelDocument* GetDocument() const { return m_pDocument; }

    // Resets, takes the source and makes one chapter per chapter frame of
    // it with their pages and buttons. A null source only resets.
    void SetSource(std::unique_ptr<CPinoDocModel> source);
    BOOL HasChapterMenu() const;
    void RebuildChapterPages(BOOL rects, BOOL looks);
    void RelocateChapterButtons();
    // Position clamped to 0..count. The new chapter, null without memory.
    CDvdMenuChapterInfo* InsertChapter(int position, DWORD frame);
    // FALSE for a position that does not exist.
    BOOL RemoveChapter(int position);
    CDvdMenuItem* FindChapterMenuItem(int index, int role, CDvdMenuPage** page = nullptr, int skip = 0) const;
    void DeleteChapters() { m_chapters.clear(); }
    void DeleteChapterMenuPages();

    int GetChapterCount() const { return static_cast<int>(m_chapters.size()); }
    CDvdMenuChapterInfo* GetChapter(int index) const;
    int IndexOfChapter(const CDvdMenuChapterInfo* chapter) const;
    int GetChapterMenuPageCount() const { return static_cast<int>(m_pages.size()); }
    CDvdChapterMenuPage* GetChapterMenuPage(int index) const;
    int IndexOfChapterMenuPage(const CDvdChapterMenuPage* page) const;

private:
    // The chapter-menu pages as the page walks see them.
    std::vector<CDvdMenuPage*> PageList() const;
    // The chapters as read from the project file: those of the source,
    // with the file's labels, fonts and thumbnails where its frames match.
    void ReadChapters(CIniArchive& archive, int storedCount);

    IDvdMenuModelDocument* m_pDocument;
    CDvdMenuModel* m_pModel;
    std::unique_ptr<CPinoDocModel> m_pSource;
    std::vector<std::unique_ptr<CDvdMenuChapterInfo>> m_chapters;
    std::vector<std::unique_ptr<CDvdChapterMenuPage>> m_pages;
};
