/*
 * Copies a text's effect parameters and turns them into a binary record and back. A record holds
 * three colour blocks, then a run of integers, four floats and two texture paths, and saving and
 * loading must keep exactly that order. Loading fills a separate object and hands it over through
 * CopyFrom, so a failure halfway changes nothing. Texture paths are replaced through one helper,
 * which keeps a loaded picture in step with its path.
 */
#include "discwright/menu/CTextEffectParam.h"

#include "discwright/engine/CBlobStream.h"

#include <bit>

namespace {

// Four bytes for each of six colours, 24 in all.
constexpr DWORD kColorBlockBytes = 4 * TEXT_EFFECT_COLOR_COUNT;

// All six colours are written whatever the layer's count, lowest byte first: 0x00332211 is stored
// as 11 22 33 00.
void WriteColors(CBlobStream& s, const CTextEffectColors& layer)
{
    BYTE block[kColorBlockBytes];
    for (int i = 0; i < TEXT_EFFECT_COLOR_COUNT; ++i)
        for (int b = 0; b < 4; ++b)
            block[4 * i + b] = static_cast<BYTE>(layer.colors[i] >> (8 * b));
    s.WriteBytes(block, kColorBlockBytes);
}

void ReadColors(CBlobStream& s, CTextEffectColors& layer)
{
    CBlobStream block(TRUE);
    block.ReadBlock(s);
    // The whole block has already been taken from `s`, so a block of another size is passed over
    // and the fields after it are still read from their place.
    if (block.GetSize() != kColorBlockBytes)
        return;
    for (COLORREF& color : layer.colors)
        color = block.ReadUInt();
}

// The float's bits are stored as an integer, so the value comes back exactly, without rounding.
void WriteFloat(CBlobStream& s, float value) { s.WriteUInt(std::bit_cast<DWORD>(value)); }
float ReadFloat(CBlobStream& s) { return std::bit_cast<float>(s.ReadUInt()); }

// An unchanged path keeps the loaded picture and saves loading it again; a changed one must drop
// it, or the old picture would be painted under the new path.
void ReplaceTexture(CString& path, std::unique_ptr<CImage>& picture, const CString& newPath)
{
    if (path == newPath)
        return;
    path = newPath;
    picture.reset();
}

} // namespace

// A count of 0 or -3 gives 1, 4 gives 4 and 9 gives 6, so the result can index the colours
// directly.
int CTextEffectColors::UsedColors() const
{
    return nColorCount <= 1 ? 1 : static_cast<int>(CTextEffectParam::ClampColorCount(nColorCount));
}

CTextEffectParam::CTextEffectParam(const CTextEffectParam& source) { CopyFrom(source); }

CTextEffectParam& CTextEffectParam::operator=(const CTextEffectParam& source)
{
    if (this != &source)
        CopyFrom(source);
    return *this;
}

// The brush holders keep what this object was last painted with. Whoever copies new colours into a
// painted object has to release them, as CTextEffectRenderer::Prepare does. A field added to the
// class must be added here as well, since the copy constructor, assignment and loading all go
// through this list.
void CTextEffectParam::CopyFrom(const CTextEffectParam& source)
{
    m_fill = source.m_fill;
    SetFillTexturePath(source.m_strFillTexture);
    m_bEdge = source.m_bEdge;
    m_nEdgeHardWidth = source.m_nEdgeHardWidth;
    m_nEdgeSoftWidth = source.m_nEdgeSoftWidth;
    m_edge = source.m_edge;
    SetEdgeTexturePath(source.m_strEdgeTexture);
    m_bShadow = source.m_bShadow;
    m_nShadowHardWidth = source.m_nShadowHardWidth;
    m_nShadowSoftWidth = source.m_nShadowSoftWidth;
    m_shadow = source.m_shadow;
    m_nShadowDistance = source.m_nShadowDistance;
    m_fShadowDirection = source.m_fShadowDirection;
    m_bEmboss = source.m_bEmboss;
    m_nEmbossInOut = source.m_nEmbossInOut;
    m_nEmbossWidth = source.m_nEmbossWidth;
    m_nEmbossHeight = source.m_nEmbossHeight;
    m_nLightX = source.m_nLightX;
    m_nLightY = source.m_nLightY;
    m_nLightZ = source.m_nLightZ;
    for (int i = 0; i < 4; ++i)
        m_reserved[i] = source.m_reserved[i];
}

void CTextEffectParam::SetFillTexturePath(const CString& path) { ReplaceTexture(m_strFillTexture, m_pFillTexture, path); }

void CTextEffectParam::SetEdgeTexturePath(const CString& path) { ReplaceTexture(m_strEdgeTexture, m_pEdgeTexture, path); }

// Sizing and storing share one lambda, so the reported size and the stored bytes follow the same
// list of fields.
DWORD CTextEffectParam::SaveToBlob(CBlobStream* stream) const
{
    auto writes = [this](CBlobStream& s) {
        WriteColors(s, m_fill);
        WriteColors(s, m_edge);
        WriteColors(s, m_shadow);
        // The position in this list is the record's format: LoadFromBlob reads 24 words in the
        // same order. The shadow direction is a float and so comes later, with the gradient
        // angles.
        const LONG words[] = { m_fill.nColorCount, m_fill.nOpacity, m_bEdge, m_nEdgeHardWidth, m_nEdgeSoftWidth,
            m_edge.nColorCount, m_edge.nOpacity, m_bShadow, m_nShadowHardWidth, m_nShadowSoftWidth,
            m_shadow.nColorCount, m_shadow.nOpacity, m_nShadowDistance, m_bEmboss, m_nEmbossInOut, m_nEmbossWidth,
            m_nEmbossHeight, m_nLightX, m_nLightY, m_nLightZ, m_reserved[0], m_reserved[1], m_reserved[2],
            m_reserved[3] };
        for (LONG word : words)
            s.WriteInt(word);
        WriteFloat(s, m_fill.fGradientAngle);
        WriteFloat(s, m_edge.fGradientAngle);
        WriteFloat(s, m_shadow.fGradientAngle);
        WriteFloat(s, m_fShadowDirection);
        s.WriteString(m_strFillTexture);
        s.WriteString(m_strEdgeTexture);
    };
    if (stream == nullptr) {
        CBlobStream sizing;
        return CBlobStream::SaveRecord(&sizing, FALSE, writes);
    }
    return CBlobStream::SaveRecord(stream, TRUE, writes);
}

void CTextEffectParam::LoadFromBlob(CBlobStream* stream)
{
    if (stream == nullptr)
        return;
    // Read into a copy and take it only when the whole record was good.
    CTextEffectParam read(*this);
    // The copy starts from the present values, so colours whose block is skipped stay as they
    // were.
    CBlobStream& s = *stream;
    s.Rewind();
    ReadColors(s, read.m_fill);
    ReadColors(s, read.m_edge);
    ReadColors(s, read.m_shadow);
    // Must match the list in SaveToBlob entry by entry; a swapped pair would load without an error
    // into the wrong fields.
    LONG* const words[] = { &read.m_fill.nColorCount, &read.m_fill.nOpacity, &read.m_bEdge, &read.m_nEdgeHardWidth,
        &read.m_nEdgeSoftWidth, &read.m_edge.nColorCount, &read.m_edge.nOpacity, &read.m_bShadow,
        &read.m_nShadowHardWidth, &read.m_nShadowSoftWidth, &read.m_shadow.nColorCount, &read.m_shadow.nOpacity,
        &read.m_nShadowDistance, &read.m_bEmboss, &read.m_nEmbossInOut, &read.m_nEmbossWidth, &read.m_nEmbossHeight,
        &read.m_nLightX, &read.m_nLightY, &read.m_nLightZ, &read.m_reserved[0], &read.m_reserved[1],
        &read.m_reserved[2], &read.m_reserved[3] };
    for (LONG* word : words)
        *word = s.ReadInt();
    // Only the upper end is limited: 9 becomes 6, while 0 or a negative count stays and means one
    // colour.
    read.m_fill.nColorCount = ClampColorCount(read.m_fill.nColorCount);
    read.m_edge.nColorCount = ClampColorCount(read.m_edge.nColorCount);
    read.m_shadow.nColorCount = ClampColorCount(read.m_shadow.nColorCount);
    read.m_fill.fGradientAngle = ReadFloat(s);
    read.m_edge.fGradientAngle = ReadFloat(s);
    read.m_shadow.fGradientAngle = ReadFloat(s);
    read.m_fShadowDirection = ReadFloat(s);
    read.m_strFillTexture = s.ReadString();
    read.m_strEdgeTexture = s.ReadString();
    // Reached only when every read came back without an exception. A loaded texture survives if
    // its path is the same in the record.
    CopyFrom(read);
}
