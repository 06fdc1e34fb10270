/*
 * Examines the processor once with CPUID, keeps the raw registers and strings in a record, and
 * answers numbered queries from it. GetCpuFeature passes the shared record to AnswerCpuQuery,
 * which also accepts a record built by hand, so the decoding can run without the matching
 * processor. Fields of leaves the processor does not report stay zero, and the queries on them
 * then answer 0 or point to an empty string.
 */
#include "discwright/engine/CpuFeature.h"

#include <cpuid.h>

#include <cstring>

namespace {

constexpr DWORD kSse = 1u << 25;
constexpr DWORD kSse2 = 1u << 26;
constexpr DWORD kHyperThreading = 1u << 28;

struct CVendor {
    const char* name;
    DWORD code;
};
constexpr CVendor kVendors[] = {
    { "AuthenticAMD", 1 },
    { "GenuineIntel", 2 },
    { "CyrixInstead", 3 },
    { "CentaurHauls", 4 },
};

DWORD VendorCode(const char* vendor)
{
    for (const CVendor& v : kVendors) {
        if (std::strcmp(v.name, vendor) == 0)
            return v.code;
    }
    return 0;
}

void Registers(unsigned leaf, DWORD (&out)[4])
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(leaf, a, b, c, d);
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

CCpuIdRecord Examine()
{
    CCpuIdRecord record;
    // __get_cpuid_max makes the EFLAGS.ID test where the instruction may be missing.
    const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    // No CPUID: the record goes back with hasCpuid false, which makes AnswerCpuQuery answer 0 to
    // everything, null pointers for queries 2 and 3 included.
    if (maxLeaf == 0)
        return record;
    record.hasCpuid = true;
    DWORD r[4];
    Registers(0, r);
    // The registers were stored as EAX, EBX, ECX, EDX, hence the index order 1, 3, 2. The twelve
    // bytes leave the thirteenth of the array zero, which ends the string for strcmp.
    std::memcpy(record.vendor, &r[1], 4); // EBX, EDX, ECX spell the name
    std::memcpy(record.vendor + 4, &r[3], 4);
    std::memcpy(record.vendor + 8, &r[2], 4);
    if (maxLeaf >= 1) {
        Registers(1, r);
        record.signature = r[0];
        record.misc = r[1];
        record.features = r[3];
    }
    const unsigned maxExtended = __get_cpuid_max(0x80000000, nullptr);
    // Each extended leaf is read only when the reported maximum reaches it, since an unsupported
    // leaf can return unrelated data.
    if (maxExtended >= 0x80000001) {
        Registers(0x80000001, r);
        record.extendedFeatures = r[3];
    }
    if (maxExtended >= 0x80000004) {
        // Three leaves of 16 bytes fill 48 of the 49 characters, so the last zero still ends the
        // string.
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            Registers(0x80000002 + leaf, r);
            std::memcpy(record.brand + 16 * leaf, r, 16);
        }
    }
    if (maxExtended >= 0x80000005)
        Registers(0x80000005, record.l1Cache);
    if (maxExtended >= 0x80000006)
        Registers(0x80000006, record.l2Cache);
    return record;
}

} // namespace

const CCpuIdRecord& GetCpuIdRecord()
{
    // A function-local static is initialized once even when several threads arrive together, and
    // it lives on to process exit, so the string pointers of queries 2 and 3 stay valid.
    static const CCpuIdRecord record = Examine();
    return record;
}

// Looks at the four-bit base family and model only, leaving out the stepping and the extended
// fields. Intel signature 0x673 gives family 6, model 7 and so class 19; AMD 0x580 gives family 5,
// model 8 and so class 4.
DWORD CpuClassOf(DWORD vendorCode, DWORD signature)
{
    const DWORD family = (signature >> 8) & 0xF;
    const DWORD model = (signature >> 4) & 0xF;
    if (vendorCode == 1) { // AMD
        if (family == 4)
            return 1;
        if (family == 5)
            return model <= 3 ? 2 : model <= 7 ? 3 : model == 8 ? 4 : 5;
        return family == 6 ? 6 : 0;
    }
    if (vendorCode == 2) { // Intel
        if (family == 4) {
            switch (model) {
            case 0:
            case 1:
                return 7;
            case 2:
                return 8;
            case 3:
                return 9;
            case 4:
                return 10;
            case 5:
                return 11;
            case 7:
                return 12;
            case 8:
                return 13;
            default:
                return 0;
            }
        }
        if (family == 5)
            return model >= 1 && model <= 3 ? 14 : model == 4 ? 15 : 0;
        if (family == 6) {
            switch (model) {
            case 1:
                return 16;
            case 3:
            case 5:
                return 17;
            case 6:
                return 18;
            case 7:
                return 19;
            default:
                return 0;
            }
        }
    }
    return 0;
}

DWORD_PTR AnswerCpuQuery(const CCpuIdRecord& record, int query)
{
    if (!record.hasCpuid)
        return 0;
    const auto bit = [](DWORD word, int n) -> DWORD_PTR { return (word >> n) & 1; };
    switch (query) {
    case 0:
        return VendorCode(record.vendor);
    case 1:
        return CpuClassOf(VendorCode(record.vendor), record.signature);
    case 2:
        return reinterpret_cast<DWORD_PTR>(record.vendor);
    case 3:
        return reinterpret_cast<DWORD_PTR>(record.brand);
    case 26:
        return bit(record.extendedFeatures, 31);
    case 27:
        return bit(record.extendedFeatures, 22);
    case 28:
    case 29:
        return (record.features & kSse) != 0 ? 1 : 0;
    case 30:
        return (record.features & kSse) != 0 && (record.features & kSse2) != 0 ? 1 : 0;
    case 31:
        // The flag alone is not enough: with misc 0x00020800 the count is 2 and the answer 1,
        // while a count of 1 answers 0.
        return (record.features & kHyperThreading) != 0 && ((record.misc >> 16) & 0xFF) > 1 ? 1 : 0;
    default:
        break;
    }
    // Here the query number is itself the bit number. Queries 4 and 22 are left out and fall
    // through to 0.
    if ((query >= 5 && query <= 21) || query == 23 || query == 24 || query == 25)
        return bit(record.features, query);
    return 0;
}

DWORD_PTR GetCpuFeature(int query) { return AnswerCpuQuery(GetCpuIdRecord(), query); }
