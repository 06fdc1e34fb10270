#include "platform/ui/AppProfile.h"
#include "platform/ui/CException.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

TEST(MessageBox, RecordsEachBoxAndAnswersAsAsked)
{
    CHeadlessMessageBoxes::Take();
    EXPECT_EQ(MessageBoxW(nullptr, u"Continue?", u"Title", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", nullptr, MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_EQ(ShowMessageBox(MessageBoxKind::Skinned, nullptr, u"Skinned", u"Cap", MB_YESNO, 7), IDNO);

    const auto shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, MessageBoxKind::System);
    EXPECT_EQ(shown[0].text, u"Continue?");
    EXPECT_EQ(shown[0].caption, u"Title");
    EXPECT_EQ(shown[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(shown[1].caption, u"Error"); // the system's caption when none is given
    EXPECT_EQ(shown[2].kind, MessageBoxKind::Skinned);
    EXPECT_EQ(shown[2].helpId, 7u);
    EXPECT_EQ(shown[2].answer, IDNO);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST(MessageBox, DefaultAnswersFollowTheDefaultButton)
{
    struct Case {
        UINT flags;
        int answer;
    } cases[] = {
        { MB_OK, IDOK },
        { MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL },
        { MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE },
        { MB_YESNO | MB_DEFBUTTON2 | MB_ICONERROR, IDNO },
        { MB_RETRYCANCEL, IDRETRY },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultMessageBoxAnswer(c.flags), c.answer) << c.flags;
}

namespace {

class CTestException : public CException {
public:
    explicit CTestException(bool* deleted, BOOL autoDelete = TRUE)
        : CException(autoDelete)
        , m_deleted(deleted)
    {
    }
    ~CTestException() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

} // namespace

TEST(CException, DeletesOnlyAutoDeleteExceptionsAndReportsThroughTheFramework)
{
    CAppProfile::Current().SetAppName(u"Tool");
    CHeadlessMessageBoxes::Take();
    bool deleted = false;
    CException* e = new CTestException(&deleted);
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_EQ(e->ReportError(MB_ICONERROR), IDOK);
    e->Delete();
    EXPECT_TRUE(deleted);

    bool kept = false;
    CTestException onStack(&kept, FALSE);
    onStack.Delete();
    EXPECT_FALSE(kept);

    const auto shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageBoxKind::System);
    EXPECT_EQ(shown[0].text, u"No error message is available.");
    EXPECT_EQ(shown[0].caption, u"Tool");
    EXPECT_EQ(shown[0].flags, MB_ICONERROR);
}
