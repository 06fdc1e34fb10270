#pragma once
// One mark or chapter of a movie item: its frame in the movie, its time
// stamp, and the crop and audio offset that the frame-accurate edit engine
// applies from there on. Marks alternate in and out points; chapters carry
// attribute 1.

#include "platform/base/WinTypes.h"
#include "platform/ui/CObject.h"

class CIniArchive;
class CMovieItem;

constexpr LONG MARK_ATTR_CHAPTER = 1;
constexpr DWORD kMarkFrameUnset = 0xFFFFFFFF;

class CMarkItem : public CObject {
public:
    CMarkItem(CMovieItem* movie, DWORD frame)
        : m_pMovie(movie)
        , m_dwFrame(frame)
    {
    }

    // The keys of a mark section, from the archive's current section. A
    // time stamp the file does not give reads as 0 (unset).
    void ReadIni(const CIniArchive& archive);

    WORD m_wCropTop { 0 };
    WORD m_wCropBottom { 0 };
    WORD m_wCropLeft { 0 };
    WORD m_wCropRight { 0 };
    LONG m_nCropStretch { 0 };
    CMovieItem* m_pMovie { nullptr }; // the owner; not owned
    DWORD m_dwFrame { kMarkFrameUnset };
    LONG m_nMarkAttr { 0 };
    LONGLONG m_llPts { -1 };
    LONG m_nAudioOffset { 0 };
    BOOL m_bCropChanged { FALSE };
};

// The five crop keys prefix + "TOP", "BOTTOM", "LEFT", "RIGHT", "STRETCH"
// into the values; true when any of them changed.
bool ReadCropKeys(const CIniArchive& archive, const char16_t* prefix, WORD& top, WORD& bottom, WORD& left, WORD& right,
    LONG& stretch);
