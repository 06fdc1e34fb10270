/*
 * Checks how a CPUID record is turned into answers to numbered queries, and how family and model
 * become a class number. All but the last test work on made-up records or signatures, so the host
 * processor does not affect them; the last compares the global probe with CPUID read directly. A
 * record is handed over again with each query, so a test can change one field and ask once more.
 */
#include "discwright/engine/CpuFeature.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <cstring>

namespace {

CCpuIdRecord Record(const char* vendor, DWORD signature, DWORD features)
{
    CCpuIdRecord record;
    record.hasCpuid = true;
    std::strcpy(record.vendor, vendor);
    std::strcpy(record.brand, "Test Processor");
    record.signature = signature;
    record.features = features;
    return record;
}

// Puts the family at bit 8 and the model in bits 4 to 7: family 6, model 7 gives 0x670. A model
// above 15 would spill into the family.
constexpr DWORD Signature(DWORD family, DWORD model) { return (family << 8) | (model << 4); }
constexpr DWORD kMmx = 1u << 23, kFxsr = 1u << 24, kSse = 1u << 25, kSse2 = 1u << 26, kHtt = 1u << 28;

} // namespace

TEST(CpuFeatureTest, Sse2CountsOnlyWithSse)
{
    struct Case {
        DWORD features;
        DWORD_PTR sse, sse2;
    };
    // The third case sets the SSE2 bit alone and still expects 0 from query 30. Queries 28 and 29
    // both follow the SSE bit.
    for (const Case c : { Case { 0, 0, 0 }, Case { kSse, 1, 0 }, Case { kSse2, 0, 0 }, Case { kSse | kSse2, 1, 1 } }) {
        const CCpuIdRecord record = Record("GenuineIntel", Signature(6, 7), c.features);
        EXPECT_EQ(AnswerCpuQuery(record, 28), c.sse) << c.features;
        EXPECT_EQ(AnswerCpuQuery(record, 29), c.sse) << c.features;
        EXPECT_EQ(AnswerCpuQuery(record, 30), c.sse2) << c.features;
    }
}

TEST(CpuFeatureTest, AnswersTheQueriesOfItsTable)
{
    CCpuIdRecord record = Record("AuthenticAMD", Signature(5, 8), kMmx | kFxsr | (1u << 15) | kHtt);
    record.extendedFeatures = (1u << 31) | (1u << 22);
    EXPECT_EQ(AnswerCpuQuery(record, 0), 1u);
    EXPECT_EQ(AnswerCpuQuery(record, 1), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(AnswerCpuQuery(record, 2)), "AuthenticAMD");
    EXPECT_STREQ(reinterpret_cast<const char*>(AnswerCpuQuery(record, 3)), "Test Processor");
    EXPECT_EQ(AnswerCpuQuery(record, 23), 1u); // MMX
    EXPECT_EQ(AnswerCpuQuery(record, 24), 1u); // FXSR
    EXPECT_EQ(AnswerCpuQuery(record, 15), 1u);
    EXPECT_EQ(AnswerCpuQuery(record, 16), 0u);
    EXPECT_EQ(AnswerCpuQuery(record, 26), 1u);
    EXPECT_EQ(AnswerCpuQuery(record, 27), 1u);
    // Hyper-threading needs more than one logical processor as well.
    EXPECT_EQ(AnswerCpuQuery(record, 31), 0u);
    // In CPUID leaf 1 the logical processor count sits in bits 16 to 23, so this sets it to 2. The
    // HTT bit was already set when the query above answered 0.
    record.misc = 2u << 16;
    EXPECT_EQ(AnswerCpuQuery(record, 31), 1u);
    for (const int unknown : { 4, 22, 32, 59, 60, -1 })
        EXPECT_EQ(AnswerCpuQuery(record, unknown), 0u) << unknown;

    record.hasCpuid = false; // no CPUID: nothing is known
    for (int query = 0; query < 64; ++query)
        EXPECT_EQ(AnswerCpuQuery(record, query), 0u) << query;

    for (const auto& [vendor, code] : { std::pair { "GenuineIntel", 2u }, std::pair { "CyrixInstead", 3u },
             std::pair { "CentaurHauls", 4u }, std::pair { "GenuineIotel", 0u } })
        EXPECT_EQ(AnswerCpuQuery(Record(vendor, 0, 0), 0), code) << vendor;
}

TEST(CpuFeatureTest, ClassesFollowFamilyAndModel)
{
    struct Case {
        DWORD vendor, family, model, expected;
    };
    // Vendors carry the codes that query 0 returns, 1 for AuthenticAMD and 2 for GenuineIntel. The
    // row 1, 5, 8, 4 agrees with query 1 on the AMD record above. Class 0 answers a combination
    // that has no class.
    const Case cases[] = {
        { 1, 4, 0, 1 }, { 1, 5, 3, 2 }, { 1, 5, 4, 3 }, { 1, 5, 7, 3 }, { 1, 5, 8, 4 }, { 1, 5, 9, 5 },
        { 1, 5, 15, 5 }, { 1, 6, 2, 6 }, { 1, 15, 0, 0 }, { 2, 4, 1, 7 }, { 2, 4, 2, 8 }, { 2, 4, 5, 11 },
        { 2, 4, 6, 0 }, { 2, 4, 7, 12 }, { 2, 4, 8, 13 }, { 2, 5, 0, 0 }, { 2, 5, 3, 14 }, { 2, 5, 4, 15 },
        { 2, 6, 1, 16 }, { 2, 6, 3, 17 }, { 2, 6, 5, 17 }, { 2, 6, 6, 18 }, { 2, 6, 7, 19 }, { 2, 6, 8, 0 },
        { 3, 5, 4, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpuClassOf(c.vendor, Signature(c.family, c.model)), c.expected)
            << c.vendor << " " << c.family << " " << c.model;
}

TEST(CpuFeatureTest, TheProbeReadsThisProcessor)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    // EDX of leaf 1 is the reference here. Query 30 needs both bits, as in the made-up cases.
    EXPECT_EQ(GetCpuFeature(30), (d & kSse) && (d & kSse2) ? 1u : 0u);
    EXPECT_EQ(GetCpuFeature(23), (d & kMmx) ? 1u : 0u);
    EXPECT_EQ(GetCpuIdRecord().signature, a);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(GetCpuFeature(2))), 12u);
}
