// libFuzzer's entry point for one target, chosen when the file is compiled
// (-DTREVORA_FUZZ_TARGET=FuzzMethodFile): one tiny file, built once per fuzz program.
#include "fuzz/FuzzTargets.h"

#ifndef TREVORA_FUZZ_TARGET
#error "TREVORA_FUZZ_TARGET names the fuzz function this program drives"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) { return TREVORA_FUZZ_TARGET(pData, nSize); }
