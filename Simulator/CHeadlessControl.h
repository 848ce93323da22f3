// The simulator's control without a window: one command per line (from standard input), one answer
// line each, "ok ..." or "error: ...". It does what the window's menu and dialogs would do:
//
//   boot                         Boot (servers once, then the online notification)
//   offline                      OffLine
//   event ID SRC PRIO LEN [P1..P5]  send one event (numbers decimal or 0x hex), as the event dialog's Send
//   alarms                       Send Alarms
//   slot N detected|assigned T   a slot's detected or assigned device type (0, 1, 2, 6, 8)
//   modem detected|assigned 0|1  the modem on its I/O port, as the modem dialog's choices
//   uid N                        the unit's UID, as the properties dialog sets it (no modem reset)
//   limit CARD PORT K on|off     a port's "Exceeded" box of limit K (0 to 3 thresholds, 4 interval):
//                                violated set and event 0x30008, or cleared and event 0x3000b
//   history CARD PORT 0|1        a port's "History Data Avail:" box
//   enableall CARD               "Enable All": every port of the card in port state 1
//   new | open FILE | save FILE  the document
//   slots                        the slot list's rows (" | " between rows, ";" between columns)
//   status                       on line, event channel, transfer, next sequence number, UID
//   help | quit
#pragma once

#include <string>

class CBrackwaterApp;

class CHeadlessControl
{
public:
    explicit CHeadlessControl(CBrackwaterApp& app) : m_app(app) {}

    // Runs one command line; returns its answer (no line end). bQuit is set by "quit".
    std::string Execute(const std::string& line, bool& bQuit);

private:
    CBrackwaterApp& m_app;
};
