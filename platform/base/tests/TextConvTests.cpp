/*
 * Tests the refusal of bad UTF-8, the sizes and error codes of the Windows conversion calls, and
 * the HRESULT helpers of WinError.h.
 */
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"

#include <gtest/gtest.h>

TEST(TextConv, RefusesInvalidUtf8)
{
    const char* bad[] = {
        "\x80",             // stray continuation byte
        "\xC0\xAF",         // overlong slash
        "\xE0\x80\xAF",     // overlong slash, three bytes
        "\xED\xA0\x80",     // an encoded surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xE6\x97",         // cut short
        "\xFF",
    };
    for (const char* text : bad) {
        // Starts non-empty so that the check below proves the output is cleared on failure.
        std::u16string out = u"x";
        EXPECT_FALSE(Utf8ToUtf16(text, out)) << text;
        EXPECT_TRUE(out.empty());
    }
}

TEST(TextConv, WindowsCallsReportSizesAndFailures)
{
    // Five bytes in UTF-8, as the a-umlaut takes two; with the zero that is six bytes but five
    // units.
    const char* text = "Käse";
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 5); // with its zero
    char16_t wide[8] {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 8), 5);
    EXPECT_EQ(std::u16string(wide), u"Käse");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // C3 calls for a continuation byte, and `(` is 0x28, which lacks the 10 top bits.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3(", 2, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

    char narrow[8] {};
    // An explicit length of 4 leaves out the zero, so 5 bytes are needed; -1 below makes it 6.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"Käse", 4, nullptr, 0, nullptr, nullptr), 5);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"Käse", -1, narrow, 8, nullptr, nullptr), 6);
    EXPECT_STREQ(narrow, "Käse");
    // A low surrogate with no high one before it.
    const char16_t lone[] = { 0xDC00, 0 };
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(TextConv, ErrorCodesKeepTheirWindowsValues)
{
    EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    EXPECT_EQ(static_cast<DWORD>(E_FAIL), 0x80004005u);
    EXPECT_TRUE(FAILED(E_OUTOFMEMORY));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    // 234 is wrapped as 0x800700EA, and the low 16 bits give 234 back.
    EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_WIN32(ERROR_MORE_DATA)), ERROR_MORE_DATA);
}
