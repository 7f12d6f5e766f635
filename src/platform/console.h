#pragma once

// Standard input and output, and the console behind them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/error.h"

namespace platform {

// The console mode of the standard-input handle; an error when standard input is not a console.
util::Result<std::uint32_t> consoleInputMode();

// Sets the console mode of the standard-input handle; an error when it is not a console.
util::Status setConsoleInputMode(std::uint32_t mode);

// True when standard input is an interactive console or terminal, false when it is a file, a pipe
// or missing (Windows: the console accepts GetConsoleMode; POSIX: isatty).
bool stdinIsConsole();

// Writes UTF-8 text to standard output: on a console it displays correctly whatever the code
// page; redirected it goes out as UTF-8 bytes. Between holdOutput() and flushOutput() the text
// is queued instead. Safe to call from any thread.
void writeStdout(std::string_view text);

// Writes UTF-8 text to standard output at once, past any queue. For the interrupt notice, which
// must show while the run is busy.
void writeStdoutNow(std::string_view text);

// From now until flushOutput(), standard output (writeStdout) and the run log queue what they are
// given, so that the lines of a row, or of rows that end quickly, leave in one write each (a
// queue of 64 KiB goes out anyway).
void holdOutput();

// Writes out what is queued, in one write each, and ends the holding. Called at the end of a row
// that asked the market and a tenth of a second after the last write for rows that end quickly,
// at the start of every interruptible sleep (so before every pause, wait for an approval,
// backoff and order), before every read of standard input, by the fault reporter, and when the
// process ends.
void flushOutput();

// flushOutput, then holding again: what waits goes out before the run asks the market, and the
// row's further lines are queued.
void writeHeldOutput();

// flushOutput for the fault reporter: leaves the console's queue alone when another thread is in
// the middle of changing it.
void flushOutputAtFault();

// Reads one byte of standard input; nothing at the end of input or on a read error.
std::optional<unsigned char> readStdinByte();

// As readStdinByte, but also nothing when an interrupt (Ctrl+C) arrives while it waits.
std::optional<unsigned char> readStdinByteUnlessInterrupted();

// How a wait for one key press ended.
enum class KeyWait {
  pressed,      // a key was pressed
  interrupted,  // an interrupt arrived (Ctrl+C, the window closing)
  lineInput,    // standard input hands over whole lines only: nothing was read
};

// On a Windows console: drops what was typed before, then waits for one key press, read without
// line input (a modifier key alone does not count), or for an interrupt. Elsewhere (a POSIX
// terminal, a file, a pipe) returns lineInput at once; the caller then reads up to Enter.
KeyWait waitForKeyPress();

}  // namespace platform
