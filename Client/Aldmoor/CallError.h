// The one wording of the servers' return codes for the client's dialogs after a server call.
#pragma once

class QWidget;

// Shows the code's message in a box with OK (through the Ui service); for the codes after which the session
// or the database is unusable it then ends the caller with Cancel: a dialog or property sheet itself, a page
// its whole sheet. A null caller closes nothing. Codes without a message (0, the unworded ones, above 35) do
// nothing at all.
void ShowCallError(long returnCode, QWidget* pCaller);
