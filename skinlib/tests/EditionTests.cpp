/*
 * Checks how GetKavelEdition turns the editor's registry record into an edition, with a double of
 * the Trellink library answering from that record. Each test starts with an empty edition cache
 * and a freshly registered module. The tests cover the order of the flags, which answers are kept,
 * the exact bytes handed to the library, and the results when the library or one of its entries is
 * absent.
 */
#include "skinlib/KavelEdition.h"

#include "makerlibs/trellink/Trellink.h"
#include "skinlib/tests/RegistryFixture.h"

#include "platform/kernel/Modules.h"

#include <array>

namespace {

class EditionTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        ResetKavelEditionCache();
        m_module = RegisterTrellinkModule();
    }
    void TearDown() override
    {
        // Holds after each test, including those where a call fails: no session may stay open.
        EXPECT_EQ(TrellinkOpenSessions(), 0);
        UnregisterModule(m_module);
        CRegistryFixture::TearDown();
    }

    static void SetRecord(DWORD version, DWORD flags)
    {
        SetValue(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"Version", REG_DWORD, &version, sizeof version);
        SetValue(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"EditionFlags", REG_DWORD, &flags, sizeof flags);
    }

    HMODULE m_module { nullptr };
};

TEST_F(EditionTest, TheFirstFlagInOrderDecides)
{
    // 0x240000 is 0x200000 with 0x40000 and gives 1, so 0x40000 is tested before 0x200000.
    // 0x270000 holds those two with 0x20000 and 0x10000 and gives 3, so 0x20000 goes first.
    // 0x80000 decides nothing.
    const struct {
        DWORD flags;
        BYTE edition;
    } cases[] = {
        { 0x30000, 3 }, { 0x20000, 3 }, { 0x10000, 2 }, { 0x40000, 1 }, { 0x240000, 1 }, { 0x200000, 4 },
        { 0x270000, 3 }, { 0x80000, 0 }, { 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // A known edition is kept, so without the reset the later cases would get the first one's
        // answer.
        ResetKavelEditionCache();
        SetRecord(0x00050000, c.flags);
        // A value that no case expects, so an output left unwritten would show.
        BYTE edition = 0xEE;
        EXPECT_EQ(GetKavelEdition(&edition), S_OK);
        EXPECT_EQ(edition, KAVEL_EDITION_PROBED | c.edition);
    }
}

TEST_F(EditionTest, AnUnknownEditionIsAskedAgainAKnownOneKept)
{
    BYTE edition = 0;
    // No record of the editor: unknown.
    EXPECT_EQ(GetKavelEdition(&edition), S_OK);
    EXPECT_EQ(edition, KAVEL_EDITION_PROBED);
    // A record whose version is 0 does not count.
    SetRecord(0, 0x200000);
    EXPECT_EQ(GetKavelEdition(&edition), S_OK);
    // The mask drops the probed mark and leaves the edition number.
    EXPECT_EQ(edition & 0x0F, 0);

    SetRecord(0x00050000, 0x200000);
    EXPECT_EQ(GetKavelEdition(&edition), S_OK);
    EXPECT_EQ(edition, KAVEL_EDITION_PROBED | KAVEL_EDITION_BRELLIN);
    // Kept for the process, even with the library gone.
    SetRecord(0x00050000, 0x10000);
    UnregisterModule(m_module);
    EXPECT_EQ(GetKavelEdition(&edition), S_OK);
    EXPECT_EQ(edition & 0x0F, KAVEL_EDITION_BRELLIN);
}

TEST_F(EditionTest, TheLibraryGetsItsRecordsByteForByte)
{
    SetRecord(0x00050000, 0x10000);
    BYTE edition = 0;
    ASSERT_EQ(GetKavelEdition(&edition), S_OK);
    // The first byte is the record's own length, and the elements not listed are zero, so stray
    // bytes in the tail would fail the comparison.
    const std::array<BYTE, 16> open { 16, 0, 0, 0, 5, 0 };
    EXPECT_EQ(TrellinkLastOpenBytes(), open);
    const std::array<BYTE, 32> info { 32 };
    EXPECT_EQ(TrellinkLastInfoBytes(), info);
}

TEST_F(EditionTest, WithoutTheLibraryOrAnEntry)
{
    SetRecord(0x00050000, 0x20000);
    UnregisterModule(m_module);
    BYTE edition = 0xEE;
    EXPECT_EQ(GetKavelEdition(&edition), E_FAIL);
    // The call fails, yet the output is still written, with the probed mark and no edition.
    EXPECT_EQ(edition, KAVEL_EDITION_PROBED);

    m_module = RegisterTrellinkModule();
    ASSERT_TRUE(RemoveModuleExport(m_module, "_TRELLINK_Close@4"));
    EXPECT_EQ(GetKavelEdition(&edition), S_OK);
    EXPECT_EQ(edition, KAVEL_EDITION_PROBED);
    // The library was loaded before the entry was missed, so it must have been freed again.
    EXPECT_EQ(GetModuleLoadCount(m_module), 0);
    // Whole again, the next call asks again.
    m_module = RegisterTrellinkModule();
    EXPECT_EQ(GetKavelEdition(&edition), S_OK);
    EXPECT_EQ(edition, KAVEL_EDITION_PROBED | 3);
}

} // namespace
