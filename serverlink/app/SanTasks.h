#pragma once
// The SAN manager's two background tasks. The thumbnail task makes the
// pictures the SAN list asks for and keeps them in the manager's bounded
// cache; the parser lists bins and reads each clip's properties once, in
// the views that show them. Both tell the list by posted messages only.
// docs/serverlink-san.md.

#include "serverlink/app/BGTask.h"

#include "platform/base/CString.h"

#include <atomic>

class CImage;
class CSanConnMan;
class CSanClipItem;

// The SAN list's view style (1 report, 3 report with small pictures, 0 and
// 2 the icon views); the list sets it, both tasks read it.
extern std::atomic<int> SanListViewStyle;

// The folder of this run that server exports of thumbnails go to: made
// 0700 in the temp folder on first use, removed at exit. Empty when it
// cannot be made.
CString SanThumbnailFolder();

// The whole picture stretched onto the whole target with the stretch mode
// set on both (COLORONCOLOR for the thumbnails, HALFTONE for the list's
// other sizes).
void StretchSanPicture(const CImage& picture, CImage& target, int mode);

class CSanBGTask : public CBGTask<unsigned long> {
public:
    explicit CSanBGTask(CSanConnMan* owner) : m_pOwner(owner) { }
    ~CSanBGTask() override { Stop(); }

    // A clip's thumbnail (FetchThumbnail); other IDs do nothing. S_OK.
    HRESULT Process(unsigned long* id) override;
    // Makes the clip's thumbnail at the configured size unless the report
    // view shows no pictures or the cache holds it, from the listing's
    // picture or a server export, and posts (ID, 5) to the list. S_OK when
    // done or nothing to do; S_FALSE for a clip under construction; E_FAIL
    // when no BMP picture could be had.
    HRESULT FetchThumbnail(const CSanClipItem& item);

protected:
    void OnThreadStart() override;

private:
    CSanConnMan* m_pOwner;
};

class CSanAsyncParser : public CBGTask<unsigned long> {
public:
    explicit CSanAsyncParser(CSanConnMan* owner) : m_pOwner(owner) { }
    ~CSanAsyncParser() override { Stop(); }

    // A bin is listed (ListBin), a clip's properties read
    // (ApplyClipProperties); anything else is left alone. S_OK.
    HRESULT Process(unsigned long* id) override;
    // The manager's Refresh of the bin (reason 1); the bin counts as listed
    // afterwards, whatever the refresh gave. That result.
    HRESULT ListBin(DWORD id);
    // In styles 1 and 3, once per clip: its five properties from the server
    // into the record, the modified date read into Modified (UTC), then
    // (ID, 1) posted to the list. S_OK.
    HRESULT ApplyClipProperties(const CSanClipItem& item);
    // When properties were applied since the queue last ran empty: the
    // list's timer 10, 200 ms. 0.
    HRESULT OnQueueIdle() override;

    // How many times the queue running empty has set the list's timer.
    int TimersSet() const { return m_timersSet.load(); }

protected:
    void OnThreadStart() override;

private:
    CSanConnMan* m_pOwner;
    int m_updateCount { 0 }; // on the thread
    std::atomic<int> m_timersSet { 0 };
};

// The timer the parser sets on the SAN list when properties came in.
constexpr UINT_PTR kSanPropertiesTimer = 10;
constexpr UINT kSanPropertiesTimerMs = 200;
