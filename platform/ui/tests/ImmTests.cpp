/*
 * Plays the input method's side through CInputMethodFeed and CPreeditText, then checks what the
 * window reads back and which messages it gets. The fixture makes one focused window and takes its
 * thread's input context. Composition text can be read as soon as it is fed, but the messages are
 * looked at after Pump has dispatched the queue. ImeMessages then takes the log and keeps the IME
 * and character messages. The context is shared by the thread's windows, so a composition left
 * open would carry over into the next test unless TearDown ended it.
 */
#include "platform/ui/Imm.h"
#include "platform/ui/X11Preedit.h"
#include "platform/ui/tests/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

class ImmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = m_windows.Create(u"Text", WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, RECT { 100, 100, 400, 300 });
        SetForegroundWindow(m_window);
        SetFocus(m_window);
        m_context = ImmGetContext(m_window);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the context without checking it.
        ASSERT_NE(m_context, nullptr);
        // Drops what creation, activation and focus logged, so that a test starts with an empty
        // log.
        m_windows.Take();
    }
    void TearDown() override
    {
        // Leave the thread's context empty for the next test.
        CInputMethodFeed::EndComposition(m_context);
        ImmReleaseContext(m_window, m_context);
        Pump();
    }
    // Runs until the queue is empty, including messages posted by the handlers it calls. Without
    // TranslateMessage, a WM_CHAR seen here does not come from a key.
    static void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // Taking the log empties it, so a second call returns just what arrived since the first.
    std::vector<CLoggedMessage> ImeMessages()
    {
        std::vector<CLoggedMessage> out;
        for (const CLoggedMessage& m : m_windows.Take()) {
            if (m.message == WM_IME_STARTCOMPOSITION || m.message == WM_IME_COMPOSITION
                || m.message == WM_IME_ENDCOMPOSITION || m.message == WM_IME_NOTIFY || m.message == WM_IME_CHAR
                || m.message == WM_CHAR)
                out.push_back(m);
        }
        return out;
    }

    CRecordingClass m_windows;
    HWND m_window { nullptr };
    HIMC m_context { nullptr };
};

TEST_F(ImmTest, CompositionAndResultReadBackInBytes)
{
    const BYTE attributes[] = { ATTR_TARGET_CONVERTED, ATTR_CONVERTED, ATTR_INPUT };
    ASSERT_TRUE(CInputMethodFeed::SetComposition(m_context, u"日本ご", attributes));

    // Lengths are in bytes: three UTF-16 units make 6. Attributes take one byte per unit, so the
    // same text has 3 of them.
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPSTR, nullptr, 0), 6);
    std::array<char16_t, 8> text {};
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPSTR, text.data(), sizeof text), 6);
    EXPECT_EQ(std::u16string(text.data(), 3), u"日本ご");
    std::array<BYTE, 8> read {};
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPATTR, read.data(), 0), 3); // zero asks the size
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPATTR, read.data(), sizeof read), 3);
    EXPECT_EQ(std::vector<BYTE>(read.begin(), read.begin() + 3), std::vector<BYTE>(std::begin(attributes), std::end(attributes)));
    // A short buffer takes whole characters only.
    text.fill(0);
    // Five bytes hold two whole units, so 4 bytes are written and the third unit keeps the zero it
    // was filled with.
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPSTR, text.data(), 5), 4);
    EXPECT_EQ(text[2], 0);
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_RESULTSTR, nullptr, 0), 0);

    // A result replaces the composition, so its text and attributes read as empty from here on.
    ASSERT_TRUE(CInputMethodFeed::SetResult(m_context, u"日本語"));
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPSTR, nullptr, 0), 0);
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPATTR, nullptr, 0), 0);
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_RESULTSTR, nullptr, 0), 6);
    text.fill(0);
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_RESULTSTR, text.data(), sizeof text), 6);
    // The string is built up to the first zero, which comes from the fill above; the 6 bytes
    // returned include no terminator.
    EXPECT_EQ(std::u16string(text.data()), u"日本語");

    // An unsupported index and a handle that is no context both give the error value, not 0, which
    // would mean empty text.
    EXPECT_EQ(ImmGetCompositionStringW(m_context, 0x0001 /* GCS_COMPREADSTR */, nullptr, 0), IMM_ERROR_GENERAL);
    EXPECT_EQ(ImmGetCompositionStringW(reinterpret_cast<HIMC>(0x99), GCS_COMPSTR, nullptr, 0), IMM_ERROR_GENERAL);
}

TEST_F(ImmTest, MessagesFollowToTheFocusWindowAndAResultBecomesCharacters)
{
    const BYTE one[] = { ATTR_INPUT };
    const BYTE two[] = { ATTR_INPUT, ATTR_INPUT_ERROR };
    ASSERT_TRUE(CInputMethodFeed::SetComposition(m_context, u"か", one));
    // A composition is already under way, so this changes it and brings no second
    // WM_IME_STARTCOMPOSITION.
    ASSERT_TRUE(CInputMethodFeed::SetComposition(m_context, u"かn", two));
    ASSERT_TRUE(CInputMethodFeed::Notify(m_context, IMN_OPENCANDIDATE, 1));
    ASSERT_TRUE(CInputMethodFeed::SetResult(m_context, u"缶𠀋"));
    Pump();
    const std::vector<CLoggedMessage> seen = ImeMessages();
    std::vector<std::pair<UINT, LPARAM>> order;
    // Character messages carry their unit in wParam and the others their flags or candidate list
    // in lParam, so each pair takes the half that matters.
    for (const CLoggedMessage& m : seen)
        order.emplace_back(m.message, m.message == WM_IME_CHAR || m.message == WM_CHAR ? static_cast<LPARAM>(m.wParam) : m.lParam);
    // U+2000B splits into 0xD800 + 0x40 and 0xDC00 + 0x0B. The WM_CHARs come last because they are
    // posted while the result is handled, when the end message is already in the queue.
    const std::vector<std::pair<UINT, LPARAM>> expected {
        { WM_IME_STARTCOMPOSITION, 0 },
        { WM_IME_COMPOSITION, GCS_COMPSTR | GCS_COMPATTR },
        { WM_IME_COMPOSITION, GCS_COMPSTR | GCS_COMPATTR },
        { WM_IME_NOTIFY, 1 },
        { WM_IME_COMPOSITION, GCS_RESULTSTR },
        // DefWindowProcW: one WM_IME_CHAR per unit (a surrogate pair is two)...
        { WM_IME_CHAR, u'缶' }, { WM_IME_CHAR, 0xD840 }, { WM_IME_CHAR, 0xDC0B },
        { WM_IME_ENDCOMPOSITION, 0 },
        // ...each posted on as WM_CHAR.
        { WM_CHAR, u'缶' }, { WM_CHAR, 0xD840 }, { WM_CHAR, 0xDC0B },
    };
    EXPECT_EQ(order, expected);
    for (const CLoggedMessage& m : seen)
        EXPECT_EQ(m.hwnd, m_window);

    // Given up without a result: only the end; with none under way, nothing.
    ASSERT_TRUE(CInputMethodFeed::SetComposition(m_context, u"a", one));
    ASSERT_TRUE(CInputMethodFeed::EndComposition(m_context));
    ASSERT_TRUE(CInputMethodFeed::EndComposition(m_context));
    Pump();
    std::vector<UINT> messages;
    for (const CLoggedMessage& m : ImeMessages())
        messages.push_back(m.message);
    EXPECT_EQ(messages, (std::vector<UINT> { WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION }));
}

TEST_F(ImmTest, ContextBelongsToTheWindowsThread)
{
    // Every window of a thread shares its context; another thread has its own.
    const HWND second = m_windows.Create(u"Second", WS_OVERLAPPED, nullptr, 0, RECT { 0, 0, 10, 10 });
    EXPECT_EQ(ImmGetContext(second), m_context);
    HIMC other = nullptr;
    // The window is destroyed on the thread that made it, as windows require. The join comes
    // before `other` is read.
    std::thread([&] {
        const HWND mine = CreateWindowExW(0, m_windows.Name(), u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        other = ImmGetContext(mine);
        DestroyWindow(mine);
    }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, m_context);
    EXPECT_EQ(ImmGetContext(reinterpret_cast<HWND>(0x7777)), nullptr);

    // Attributes must be one per character and known.
    const BYTE unknown[] = { 9 };
    const BYTE one[] = { ATTR_INPUT };
    // Two characters with one attribute are refused.
    EXPECT_FALSE(CInputMethodFeed::SetComposition(m_context, u"ab", one));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CInputMethodFeed::SetComposition(m_context, u"a", unknown));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    Pump();
    // A refused composition leaves no message behind.
    EXPECT_TRUE(ImeMessages().empty());
}

} // namespace

namespace {

// An X input method's on-the-spot preedit as its draw callbacks change it:
// typed, converted segment by segment, then done.
TEST_F(ImmTest, PreeditDrawsBecomeTheComposition)
{
    // The values of XIMReverse, XIMUnderline and XIMHighlight.
    constexpr unsigned long reverse = 1, underline = 2, highlight = 4;
    struct CCase {
        unsigned long feedback;
        BYTE attribute;
    };
    // Reverse outweighs underline when both are set, and no feedback at all counts as converted.
    for (const CCase& c : { CCase { 0, ATTR_CONVERTED }, CCase { underline, ATTR_INPUT },
             CCase { reverse | underline, ATTR_TARGET_CONVERTED }, CCase { highlight, ATTR_TARGET_NOTCONVERTED } })
        EXPECT_EQ(PreeditAttributeOf(c.feedback), c.attribute) << c.feedback;

    CPreeditText preedit;
    const unsigned long typed[] = { underline, underline, underline };
    preedit.Change(0, 0, U"にほん", typed);
    FeedPreedit(m_context, preedit);
    // The input method converts the whole: one segment, being converted;
    // a character beyond the basic plane takes two units and one attribute
    // for each.
    const unsigned long converting[] = { reverse, reverse, underline };
    // Replaces three characters from place 0. Places count whole characters, but the text is kept
    // in UTF-16: three characters become four units, and the last feedback is repeated for both
    // halves of the pair.
    preedit.Change(0, 3, U"日本\U00020B9F", converting);
    FeedPreedit(m_context, preedit);
    std::array<char16_t, 8> text {};
    ASSERT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPSTR, text.data(), sizeof text), 8);
    EXPECT_EQ(std::u16string(text.data(), 4), u"日本\U00020B9F");
    std::array<BYTE, 8> attributes {};
    ASSERT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPATTR, attributes.data(), sizeof attributes), 4);
    EXPECT_EQ((std::vector<BYTE>(attributes.begin(), attributes.begin() + 4)),
        (std::vector<BYTE> { ATTR_TARGET_CONVERTED, ATTR_TARGET_CONVERTED, ATTR_INPUT, ATTR_INPUT }));
    // Places and lengths beyond the text are held to it; a deletion has no
    // text.
    preedit.Change(2, 99, U"", {});
    // The deletion above was cut to the one character left after place 2. Place 50 is now held to
    // the end, and a character without feedback gets ATTR_CONVERTED.
    preedit.Change(50, 0, U"!", {});
    EXPECT_EQ(preedit.Text(), u"日本!");
    EXPECT_EQ(preedit.Attributes(), (std::vector<BYTE> { ATTR_TARGET_CONVERTED, ATTR_TARGET_CONVERTED, ATTR_CONVERTED }));
    preedit.Change(-5, -1, U"", {});
    EXPECT_EQ(preedit.Text(), u"日本!");
    // Done: the composition ends; committed text comes as characters, as
    // typed text does.
    preedit.Clear();
    // Feeding an empty preedit ends the composition. The changes since the last feed were never
    // fed, so two WM_IME_COMPOSITION messages are expected and not more.
    FeedPreedit(m_context, preedit);
    Pump();
    std::vector<UINT> messages;
    for (const CLoggedMessage& m : ImeMessages())
        messages.push_back(m.message);
    EXPECT_EQ(messages, (std::vector<UINT> { WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_COMPOSITION,
                            WM_IME_ENDCOMPOSITION }));
    EXPECT_EQ(ImmGetCompositionStringW(m_context, GCS_COMPSTR, nullptr, 0), 0);
}

} // namespace
