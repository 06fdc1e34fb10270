/*
 * Reads a menu text with its font and effect settings from a style section, and copies one text
 * item onto another. ReadIni takes the base keys, the font, the text and the alignments before it
 * calls ReadEffect; the font must come first because the first fill colour may be taken from it.
 * ReadEffect fills the plain number fields from a table and then handles colours, angles and
 * texture paths, which need more than a straight copy.
 */
#include "discwright/menu/CDvdMenuTextItem.h"

#include "discwright/engine/CIniArchive.h"

namespace {

// The style keys give angles counter to the stored sense.
float StoredAngle(INT degrees) { return static_cast<float>(-static_cast<double>(degrees)); }

// "PREFIX1" .. "PREFIX6" into the layer's colours.
void ReadColors(CIniArchive& archive, LPCWSTR prefix, INT defaultValue, CTextEffectColors& layer)
{
    for (int i = 0; i < TEXT_EFFECT_COLOR_COUNT; ++i) {
        CString key;
        key.Format(u"%s%d", prefix, i + 1);
        layer.colors[i] = static_cast<COLORREF>(archive.GetInt(key, defaultValue));
    }
}

} // namespace

CDvdMenuTextItem::CDvdMenuTextItem(const CDvdMenuTextItem& source, CDvdMenuStyle* owner)
    : CDvdMenuStyleItem(owner)
{
    CopyFrom(source);
}

// The owner stays as it is, so an item copied from another style still points at its own.
void CDvdMenuTextItem::CopyFrom(const CDvdMenuTextItem& source)
{
    CopyPlace(source);
    m_font.CopyFrom(source.m_font);
    m_strText = source.m_strText;
    m_nAlign = source.m_nAlign;
    m_nVAlign = source.m_nVAlign;
    m_effect.CopyFrom(source.m_effect);
}

BOOL CDvdMenuTextItem::ReadIni(CIniArchive& archive)
{
    CDvdMenuStyleItem::ReadIni(archive);
    m_font.Read(archive);
    m_strText = archive.GetEscapedString(u"TEXT");
    // The current value is the default here, so a missing ALIGN or VALIGN changes nothing. The
    // effect keys differ: a missing one goes back to its fixed default.
    m_nAlign = archive.GetInt(u"ALIGN", m_nAlign);
    m_nVAlign = archive.GetInt(u"VALIGN", m_nVAlign);
    ReadEffect(archive);
    return TRUE;
}

void CDvdMenuTextItem::ReadEffect(CIniArchive& archive)
{
    CTextEffectParam& e = m_effect;
    // Each row ties a key to its default and to the LONG it fills, so a new plain number key needs
    // just one more row.
    struct CKey {
        LPCWSTR key;
        INT defaultValue;
        LONG* field;
    } const keys[] = {
        { u"COLOR_COUNT", 1, &e.m_fill.nColorCount },
        { u"ALPHA", 255, &e.m_fill.nOpacity },
        { u"EDGE", 0, &e.m_bEdge },
        { u"EDGE_HARD_WIDTH", 1, &e.m_nEdgeHardWidth },
        { u"EDGE_SOFT_WIDTH", 0, &e.m_nEdgeSoftWidth },
        { u"EDGE_COLOR_COUNT", 1, &e.m_edge.nColorCount },
        { u"EDGE_ALPHA", 255, &e.m_edge.nOpacity },
        { u"SHADOW", 0, &e.m_bShadow },
        { u"SHADOW_HARD_WIDTH", 0, &e.m_nShadowHardWidth },
        { u"SHADOW_SOFT_WIDTH", 0, &e.m_nShadowSoftWidth },
        { u"SHADOW_COLOR_COUNT", 1, &e.m_shadow.nColorCount },
        { u"SHADOW_ALPHA", 255, &e.m_shadow.nOpacity },
        { u"SHADOW_DISTANCE", 5, &e.m_nShadowDistance },
        { u"EMBOS", 0, &e.m_bEmboss },
        { u"EMBOS_INOUT", 0, &e.m_nEmbossInOut },
        { u"EMBOS_WIDTH", 2, &e.m_nEmbossWidth },
        { u"EMBOS_HEIGHT", 3, &e.m_nEmbossHeight },
        { u"EMBOS_LIGHT_X", 1, &e.m_nLightX },
        { u"EMBOS_LIGHT_Y", 2, &e.m_nLightY },
        { u"EMBOS_LIGHT_Z", -3, &e.m_nLightZ },
    };
    for (const CKey& k : keys)
        *k.field = archive.GetInt(k.key, k.defaultValue);
    // The loop stores the counts as written in the file; they are clamped here before ReadEffect
    // returns.
    e.m_fill.nColorCount = CTextEffectParam::ClampColorCount(e.m_fill.nColorCount);
    e.m_edge.nColorCount = CTextEffectParam::ClampColorCount(e.m_edge.nColorCount);
    e.m_shadow.nColorCount = CTextEffectParam::ClampColorCount(e.m_shadow.nColorCount);

    ReadColors(archive, u"COLOR", -1, e.m_fill);
    // -1 stands for "not given". With COLOR2=255 as the sole colour key, colors[0] becomes the
    // font's text colour, colors[1] stays 255 and the rest become 0.
    for (int i = 0; i < TEXT_EFFECT_COLOR_COUNT; ++i)
        if (e.m_fill.colors[i] == static_cast<COLORREF>(-1))
            e.m_fill.colors[i] = i == 0 ? m_font.m_crTextColor : 0;
    ReadColors(archive, u"EDGE_COLOR", 0, e.m_edge);
    ReadColors(archive, u"SHADOW_COLOR", 0, e.m_shadow);

    // GRADATION_ANGLE=30 is stored as -30.0, and the SHADOW_ANGLE default of -45 as 45.0. The sign
    // is changed in double, so the lowest INT cannot overflow.
    e.m_fill.fGradientAngle = StoredAngle(archive.GetInt(u"GRADATION_ANGLE", 0));
    e.m_edge.fGradientAngle = StoredAngle(archive.GetInt(u"EDGE_GRADATION_ANGLE", 0));
    e.m_shadow.fGradientAngle = StoredAngle(archive.GetInt(u"SHADOW_GRADATION_ANGLE", 0));
    e.m_fShadowDirection = StoredAngle(archive.GetInt(u"SHADOW_ANGLE", -45));

    // Texture paths stand as written: no folder is put in front.
    e.SetFillTexturePath(archive.GetString(u"TEXTURE_FILE"));
    e.SetEdgeTexturePath(archive.GetString(u"EDGE_TEXTURE_FILE"));
}
