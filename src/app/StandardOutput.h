#pragma once

// Flushes and closes standard output before the program exits, as GNU
// tools do: a report, a list or the help that could not be written (a full
// disc, a closed descriptor, a reader that left) is a failure, said in one
// line on stderr, never a success. Returns `status`, or 1 after a failure
// to write.
int CloseStandardOutput(int status);

// Flushes standard output now (a report before the lines that follow it
// on stderr), keeping the system's reason for a failure for the line
// CloseStandardOutput says.
void FlushStandardOutput();


// Writes `text` to standard output, keeping the system's reason when a
// write fails on the way (a text longer than stdio's buffer is written,
// and may fail, before any flush): the line CloseStandardOutput says then
// gives it.
void PutStandardOutput(const char* text);
