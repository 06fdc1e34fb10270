#pragma once
// The C run-time's rand()/srand() as the programs knew them: a per-thread
// generator giving 0..32767, so that seeds give the sequences (and the
// widths of "%04x") the programs were written for. glibc's rand() is
// 31 bits wide.

constexpr int CRT_RAND_MAX = 0x7FFF;

void CrtSrand(unsigned int seed);
int CrtRand();
