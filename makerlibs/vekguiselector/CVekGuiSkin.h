#pragma once
// One skin as its file describes it (docs/makerlib-vekguiselector.md), and
// the look it gives once applied with a colour offset per channel.

#include "platform/base/WinTypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CImage;

// What a skin file and its pictures may hold at most.
constexpr size_t kMaxSkinFileBytes = 64 * 1024;
constexpr size_t kMaxSkinColors = 256;
constexpr size_t kMaxSkinParts = 1024;
constexpr int kMaxSkinPictures = 8;
constexpr int kMaxSkinPictureSide = 2048;
constexpr size_t kMaxSkinNameLength = 64;
// The most skins one folder gives, taken in file-name order.
constexpr size_t kMaxSkinsPerFolder = 256;

struct CVekGuiSkinPart {
    size_t picture { 0 }; // index into the skin's pictures
    RECT rect {};
};

class CVekGuiSkin {
public:
    // Reads `fileName` of `folder` and the pictures it names (from the same
    // folder). Null, with the reason in `error`, for a file that is
    // missing, not a regular file, too large or damaged in any part.
    static std::shared_ptr<const CVekGuiSkin> Read(const std::u16string& folder, const std::u16string& fileName,
        std::string& error);

    const std::u16string& Name() const { return m_name; }
    const std::u16string& Category() const { return m_category; }
    const std::map<LONG, COLORREF>& Colors() const { return m_colors; }
    const std::map<LONG, CVekGuiSkinPart>& Parts() const { return m_parts; }
    const std::vector<std::shared_ptr<const CImage>>& Pictures() const { return m_pictures; }

private:
    friend class CSkinFileParser;

    std::u16string m_name;
    std::u16string m_category;
    std::map<LONG, COLORREF> m_colors;
    std::map<LONG, CVekGuiSkinPart> m_parts;
    std::vector<std::shared_ptr<const CImage>> m_pictures;
};

class CVekGuiSkinLook {
public:
    // The skin's colours and pictures with each channel moved by its
    // offset and held to 0..255 (alpha untouched). Null when a picture
    // cannot be made.
    static std::shared_ptr<const CVekGuiSkinLook> Apply(std::shared_ptr<const CVekGuiSkin> skin, LONG r, LONG g, LONG b);

    const std::u16string& Name() const { return m_skin->Name(); }
    LONG OffsetR() const { return m_r; }
    LONG OffsetG() const { return m_g; }
    LONG OffsetB() const { return m_b; }
    // False for a colour or part the skin lacks.
    bool Color(LONG id, COLORREF& color) const;
    bool PartRect(LONG id, RECT& rect) const;
    // The tinted part stretched into `dc` at x, y, width by height.
    bool DrawPart(HDC dc, int x, int y, int width, int height, LONG id, DWORD rop) const;

private:
    std::shared_ptr<const CVekGuiSkin> m_skin;
    LONG m_r { 0 };
    LONG m_g { 0 };
    LONG m_b { 0 };
    std::map<LONG, COLORREF> m_colors;
    std::vector<std::shared_ptr<const CImage>> m_pictures;
};

// `value` moved by `offset`, held to 0..255.
BYTE ShiftChannel(BYTE value, LONG offset);
