// The standard streams of the project's programs (trevora, trevora-sim, trevora-sila): a stream
// closed when the program starts keeps its number taken, so that no port, pseudo-terminal or file
// opened later becomes standard output; and what went to standard output is checked to have
// reached it. Called from main's thread, before other threads start and at the end.
#pragma once

// Opens /dev/null on each of standard input, output and error that is closed, with the access
// that makes its use fail (input write-only, output and error read-only): a write to a closed
// standard output still fails (EBADF), as it would have, instead of reaching the sampler.
void ReserveStandardStreams();

// Flushes standard output: true when everything written reached it; otherwise false after
// "PROGRAM: cannot write to standard output: REASON" on standard error.
bool FlushStandardOutput(const char* pszProgram);
