// Ctrl-C, a hang-up or a polite kill. The signal is only noted where it lands, on whichever
// thread; the run looks for it between stretches of work and unwinds as an Interrupted, so that
// nothing half-written is left behind. Only main then ends the process, by the same signal.
#pragma once

namespace cardcsv {

// What travels back to main when a run stops for a signal.
struct Interrupted {
  int signal = 0;
};

// From now on SIGINT, SIGTERM and SIGHUP are noted instead of ending the process, except a signal
// the process was started to ignore (nohup, a background job), which stays ignored. A read or
// write that waits on a terminal or a pipe returns early when one arrives, so the run sees it.
void note_interrupts();

// The first signal noted, or 0 while none has come.
int interrupting_signal();

// Throws Interrupted when a signal has been noted.
void throw_if_interrupted();

// As if signal had just been noted, or with 0 as if none had: for tests.
void set_interrupting_signal(int signal);

}  // namespace cardcsv
