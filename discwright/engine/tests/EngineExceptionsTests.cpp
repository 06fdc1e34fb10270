/*
 * Pins the wording of errors shown to the user and the box in which each of two exception classes
 * reports. Codes are either formatted directly or thrown, caught and reported. No box is drawn:
 * the headless layer records it, and the test takes the records back to compare kind, caption,
 * flags and text.
 */
#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/EngineExceptions.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

namespace {

struct EngineExceptionsTest : ::testing::Test {
    void SetUp() override
    {
        // The expected texts are resource strings, so registration comes first. Take then drops
        // boxes left by an earlier test, which would upset the counts below.
        ASSERT_TRUE(RegisterDiscwrightResources());
        CHeadlessMessageBoxes::Take();
    }
};

} // namespace

TEST_F(EngineExceptionsTest, FormatsOsErrorTexts)
{
    EXPECT_EQ(FormatOsErrorText(0xA0000008),
        u"Because the size of the stream was too large, the DVD output was not able to be completed.");
    // A code without a text of its own gets the general sentence, with the code in lower-case hex
    // and no 0x.
    EXPECT_EQ(FormatOsErrorText(0xA0000123),
        u"Because the Error occurred, the DVD output was discontinued.\n(Code: a0000123)");
    EXPECT_EQ(FormatOsErrorText(0x20000001),
        u"Because the Error occurred, the DVD output was discontinued.\n(Code: 20000001)");
    // A system code keeps the system's wording and its line break; one without a message gives an
    // empty text.
    EXPECT_EQ(FormatOsErrorText(5), u"Access is denied.\r\n");
    EXPECT_EQ(FormatOsErrorText(0x0000F00D), u"");
}

TEST_F(EngineExceptionsTest, PinoExceptionsReportInTheSkinnedBox)
{
    try {
        ThrowPinoException(11526);
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CPinoException)));
        e->ReportError(MB_ICONERROR, 0);
        e->Delete();
    }
    // With an empty text, the id given to ReportError supplies the message; the next exception
    // shows that its own text wins over the same id.
    CException* empty = new CPinoException(CString());
    empty->ReportError(MB_ICONERROR, 11218);
    empty->Delete();
    CException* text = new CPinoException(CString(u"Own text"));
    text->ReportError(MB_ICONERROR, 11218);
    text->Delete();

    const auto shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, MessageBoxKind::Skinned);
    EXPECT_EQ(shown[0].caption, u"Discwright");
    EXPECT_EQ(shown[0].flags, MB_ICONERROR);
    EXPECT_EQ(shown[0].text,
        u"Because the size of the stream was too large, the DVD output was not able to be completed.");
    EXPECT_EQ(shown[1].text, u"\"%1\" does not exist.\nCan not open file."); // the fallback id's string
    EXPECT_EQ(shown[2].text, u"Own text");
}

TEST_F(EngineExceptionsTest, OsExceptionsReportInTheFrameworksBox)
{
    // The caption must still appear when the application name is empty.
    CAppProfile::Current().SetAppName(CString());
    try {
        ThrowOsException(0xA0000123);
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(COsException)));
        EXPECT_FALSE(e->IsKindOf(RUNTIME_CLASS(CPinoException)));
        e->ReportError(MB_ICONERROR, 11218);
        e->Delete();
    }
    const auto shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageBoxKind::System);
    EXPECT_EQ(shown[0].caption, u"Discwright");
    EXPECT_EQ(shown[0].helpId, 0u);
    EXPECT_EQ(shown[0].text, u"Because the Error occurred, the DVD output was discontinued.\n(Code: a0000123)");
}

TEST_F(EngineExceptionsTest, GetErrorMessageCutsToTheBuffer)
{
    const CPinoException pino(11526);
    char16_t buffer[32];
    // Starts at 99 so that the 0 below proves the call wrote it.
    UINT help = 99;
    // Ten units hold nine characters and the terminator.
    EXPECT_TRUE(pino.GetErrorMessage(buffer, 10, &help));
    EXPECT_EQ(std::u16string(buffer), u"Because t");
    EXPECT_EQ(help, 0u);
    EXPECT_TRUE(pino.GetErrorMessage(nullptr, 10));
    EXPECT_TRUE(pino.GetErrorMessage(buffer, 0));

    const COsException os(5);
    EXPECT_TRUE(os.GetErrorMessage(buffer, 32));
    EXPECT_EQ(std::u16string(buffer), u"Access is denied.\r\n");

    // A library that would not load carries its code and no text.
    CDllException dll(126);
    EXPECT_TRUE(dll.IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_FALSE(dll.GetErrorMessage(buffer, 32));
    EXPECT_EQ(dll.GetLastErrorCode(), 126u);
}
