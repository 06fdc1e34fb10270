#pragma once
// The processor probe whose SSE2 answer (query 30) the engine hands to the
// video decoder. The processor is examined once per process; the queries
// read that record.
//
//   0       vendor: 1 AMD, 2 Intel, 3 Cyrix, 4 Centaur, else 0
//   1       family/model class 1..19 (see CpuClassOf), else 0
//   2, 3    pointer to the vendor string, to the brand string
//   5..21, 23, 24, 25   bit <query> of leaf 1 EDX (23 MMX, 24 FXSR, 25 SSE)
//   26, 27  bits 31 and 22 of leaf 0x80000001 EDX
//   28, 29  SSE
//   30      SSE2 when SSE is there, else 0
//   31      hyper-threading: the flag and more than one logical processor
// Every other query answers 0, as does every query without CPUID.

#include "platform/base/WinTypes.h"

struct CCpuIdRecord {
    bool hasCpuid { false };
    char vendor[13] {};
    DWORD signature { 0 };        // leaf 1 EAX
    DWORD misc { 0 };             // leaf 1 EBX: logical processors in bits 16..23
    DWORD features { 0 };         // leaf 1 EDX
    DWORD extendedFeatures { 0 }; // leaf 0x80000001 EDX
    char brand[49] {};
    DWORD l1Cache[4] {};          // leaf 0x80000005 EAX..EDX
    DWORD l2Cache[4] {};          // leaf 0x80000006 EAX..EDX
};

// This processor, examined on the first call.
const CCpuIdRecord& GetCpuIdRecord();

// The class number of query 1 for a vendor code and a leaf-1 signature.
DWORD CpuClassOf(DWORD vendorCode, DWORD signature);
// A query answered from `record` (pointers point into it).
DWORD_PTR AnswerCpuQuery(const CCpuIdRecord& record, int query);
// A query answered for this processor. Pointer-sized, for queries 2 and 3.
DWORD_PTR GetCpuFeature(int query);

// How the engine asks, so that a test can stand in for the processor.
using CpuFeatureProbe = DWORD_PTR (*)(int query);
