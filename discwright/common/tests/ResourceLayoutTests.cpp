// Every label of every dialog of the English and Japanese resource scripts
// fits its text: each static's text measured in its dialog's font (as the
// dialog makes it from its FONT line) against its rectangle in pixels.
#include "discwright/common/DiscwrightResources.h"
#include "platform/base/CString.h"
#include "platform/gdi/CFont.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Text.h"
#include "platform/kernel/ResourceScript.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DialogTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Failure messages are built from narrow strings, so label text in any script is turned into UTF-8
// for them.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    CString(text.c_str()).ToUtf8(out);
    return out;
}

// The dialog ids of a script: the lines that open a DIALOG or DIALOGEX
// (a number, blanks, then the keyword as a word of its own).
std::vector<UINT> DialogIds(std::string_view text)
{
    std::vector<UINT> ids;
    std::istringstream lines { std::string(text) };
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, keyword;
        // At most nine digits are taken, so the largest number, 999999999, still fits a UINT and
        // std::stoul cannot overflow. Lines with fewer than two words or with a name in front are
        // passed over.
        if (!(words >> number >> keyword) || number.size() > 9
            || !std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            continue;
        if (keyword == "DIALOG" || keyword == "DIALOGEX")
            ids.push_back(static_cast<UINT>(std::stoul(number)));
    }
    return ids;
}

// Only statics that draw plain text count. The type is compared under SS_TYPEMASK because the
// style also carries unrelated bits such as SS_NOPREFIX, and the class name in any case of
// letters.
bool IsLabel(const CDialogItemResource& item)
{
    if (item.text.empty() || CString(item.className.c_str()).CompareNoCase(u"Static") != 0)
        return false;
    const DWORD type = item.style & SS_TYPEMASK;
    return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE;
}

// What does not fit: the label's text drawn as the static draws it, in
// the box the template gives it.
std::vector<std::string> LabelsThatDoNotFit(const CResourceScript& script, UINT id)
{
    std::vector<std::string> faults;
    // A dialog that the line scan found but the parser did not is reported as a fault, so it
    // cannot pass unmeasured.
    const CDialogResource* dialog = script.FindDialog(id);
    if (dialog == nullptr) {
        faults.push_back("no dialog " + std::to_string(id));
        return faults;
    }
    LOGFONTW logFont {};
    // Points become pixels at 96 dpi, rounded to the nearest: 9 points give (864 + 36) / 72 = 12.
    // Sizes under 8 are measured as 8. The minus sign asks for the character height instead of the
    // cell height.
    logFont.lfHeight = -((std::max<int>(dialog->pointSize, 8) * 96 + 36) / 72);
    logFont.lfWeight = FW_NORMAL;
    logFont.lfCharSet = DEFAULT_CHARSET;
    const std::u16string face = dialog->pointSize != 0 ? dialog->faceName : u"MS Shell Dlg";
    // At most LF_FACESIZE - 1 characters are copied, so the zeroed last element still ends the
    // name.
    std::copy_n(face.c_str(), std::min<size_t>(face.size(), LF_FACESIZE - 1), logFont.lfFaceName);
    CFont font;
    font.CreateFontIndirect(&logFont);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    for (const CDialogItemResource& item : dialog->items) {
        if (!IsLabel(item))
            continue;
        const RECT box = DialogItemToPixels(item.x, item.y, item.cx, item.cy);
        const LONG width = box.right - box.left, height = box.bottom - box.top;
        const DWORD type = item.style & SS_TYPEMASK;
        // The three aligned types break lines between words, while SS_LEFTNOWORDWRAP and SS_SIMPLE
        // stay on one line.
        const bool wraps = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
        // Without SS_NOPREFIX an ampersand marks the next letter and takes no width of its own, so
        // the flag changes the measured size.
        UINT format = DT_CALCRECT | DT_EXPANDTABS | ((item.style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        format |= wraps ? DT_WORDBREAK : DT_SINGLELINE;
        // DT_CALCRECT draws nothing and writes the needed size back here. Wrapped text grows
        // downwards within the given width, but a single word wider than the box still pushes the
        // right edge out, so both sides are compared.
        RECT needed { 0, 0, width, 0 };
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &needed, format);
        if (needed.right > width || needed.bottom > height) {
            std::ostringstream fault;
            fault << "dialog " << id << " control " << item.id << " \"" << Narrow(item.text) << "\" needs " << needed.right << "x"
                  << needed.bottom << " in " << width << "x" << height;
            faults.push_back(fault.str());
        }
    }
    // The old font goes back before the context is deleted, so the CFont is no longer selected
    // anywhere when it is destroyed on return.
    SelectObject(dc, old);
    DeleteDC(dc);
    return faults;
}

} // namespace

TEST(ResourceLayout, EveryLabelOfTheEnglishAndJapaneseLayoutsFitsItsText)
{
    const auto scripts = DiscwrightResourceScripts();
    ASSERT_GE(scripts.size(), 2u);
    for (const CEmbeddedScript& embedded : scripts) {
        SCOPED_TRACE(embedded.name);
        const std::string_view text(embedded.text, embedded.length);
        CResourceScript script;
        std::string error;
        ASSERT_TRUE(CResourceScript::Parse(text, script, error)) << error;
        const std::vector<UINT> ids = DialogIds(text);
        // Guards against an empty scan, which would find no faults and pass.
        EXPECT_GT(ids.size(), 10u);
        // Faults of all the dialogs are gathered before the check, so one run names every label to
        // be changed in a script.
        std::vector<std::string> faults;
        for (const UINT id : ids)
            for (std::string& fault : LabelsThatDoNotFit(script, id))
                faults.push_back(std::move(fault));
        std::string all;
        for (const std::string& fault : faults)
            all += fault + "\n";
        EXPECT_TRUE(faults.empty()) << faults.size() << " labels do not fit:\n" << all;
    }
}
