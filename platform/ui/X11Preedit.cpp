/*
 * Keeps an editable preedit string as UTF-32 characters with one attribute beside each, and hands
 * it to the input-method context as UTF-16. Change edits text and attributes over the same range,
 * so the two stay equally long. Text and Attributes widen them by the same rule, and FeedPreedit
 * passes on both results or ends the composition when there is no text.
 */
#include "platform/ui/X11Preedit.h"

#include "platform/ui/Imm.h"

#include <algorithm>

namespace {

// XIMFeedback bits.
constexpr unsigned long kReverse = 1L << 0;
constexpr unsigned long kUnderline = 1L << 1;
constexpr unsigned long kHighlight = 1L << 2;

} // namespace

BYTE PreeditAttributeOf(unsigned long feedback)
{
    // The order decides when bits are combined: reverse with underline (3) gives
    // ATTR_TARGET_CONVERTED.
    if (feedback & kReverse)
        return ATTR_TARGET_CONVERTED;
    if (feedback & kHighlight)
        return ATTR_TARGET_NOTCONVERTED;
    if (feedback & kUnderline)
        return ATTR_INPUT;
    return ATTR_CONVERTED;
}

void CPreeditText::Change(long first, long length, std::u32string_view inserted, std::span<const unsigned long> feedback)
{
    // With 5 characters, a change at 3 of length 10 gives at 3 and count 2; a negative length
    // removes nothing.
    const size_t at = static_cast<size_t>(std::clamp<long>(first, 0, static_cast<long>(m_text.size())));
    const size_t count = std::min(static_cast<size_t>(std::max<long>(length, 0)), m_text.size() - at);
    m_text.replace(at, count, inserted);
    std::vector<BYTE> attributes(inserted.size(), ATTR_CONVERTED);
    for (size_t i = 0; i < inserted.size() && i < feedback.size(); ++i)
        attributes[i] = PreeditAttributeOf(feedback[i]);
    const auto from = m_attributes.begin() + static_cast<std::ptrdiff_t>(at);
    m_attributes.erase(from, from + static_cast<std::ptrdiff_t>(count));
    m_attributes.insert(m_attributes.begin() + static_cast<std::ptrdiff_t>(at), attributes.begin(), attributes.end());
}

void CPreeditText::Clear()
{
    m_text.clear();
    m_attributes.clear();
}

std::u16string CPreeditText::Text() const
{
    std::u16string units;
    for (const char32_t c : m_text) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // For U+1F600 the offset is 0xF600, which gives the pair D83D DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else if (c < 0xD800 || (c > 0xDFFF && c < 0x10000)) {
            units.push_back(static_cast<char16_t>(c));
        } else {
            // Lone surrogates and values above 0x10FFFF become one unit, matching the single
            // attribute they get in Attributes.
            units.push_back(u'\uFFFD');
        }
    }
    return units;
}

std::vector<BYTE> CPreeditText::Attributes() const
{
    std::vector<BYTE> units;
    for (size_t i = 0; i < m_text.size(); ++i) {
        units.push_back(m_attributes[i]);
        if (m_text[i] >= 0x10000 && m_text[i] <= 0x10FFFF)
            units.push_back(m_attributes[i]);
    }
    return units;
}

void FeedPreedit(HIMC context, const CPreeditText& preedit)
{
    if (preedit.Empty()) {
        CInputMethodFeed::EndComposition(context);
        return;
    }
    const std::vector<BYTE> attributes = preedit.Attributes();
    CInputMethodFeed::SetComposition(context, preedit.Text(), attributes);
}
