// Keeping the user interface alive while a command waits on the GUI thread.
#pragma once

#include "Com/Types.h"

// Dispatches the events waiting in the GUI thread's queue. When a request to quit the application (a
// QEvent::Quit for the application object) is among them, it is taken out, posted again so that the main
// loop still ends, and the result is FALSE: the caller stops waiting. Otherwise TRUE. GUI thread only;
// without an application object it does nothing and answers TRUE.
BOOL PumpWaitingMessages();
