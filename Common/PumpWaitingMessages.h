// Keeping the user interface alive while a command waits on the GUI thread.
#pragma once

#include "Com/Types.h"

#include <functional>

// The application's idle processing: called with the counts 0, 1, 2, ... until it answers FALSE.
using IdleHandler = std::function<BOOL(LONG nCount)>;

// Installs the program's idle handler (an empty one removes it). Once an application object lives, it runs
// whenever the GUI thread's queue has emptied, before the event loop waits, and after PumpWaitingMessages
// dispatched the waiting events. A handler that runs while its own pass runs is not started again.
void SetIdleHandler(IdleHandler handler);
// One idle pass of the installed handler (nothing without one).
void RunIdleProcessing();

// Dispatches the events waiting in the GUI thread's queue, then runs the idle processing. When a request to
// quit the application (a QEvent::Quit for the application object) is among them, it is taken out, posted
// again so that the main loop still ends, and the result is FALSE at once (no idle processing): the caller
// stops waiting. Otherwise TRUE. GUI thread only; without an application object it does nothing and answers
// TRUE.
BOOL PumpWaitingMessages();
