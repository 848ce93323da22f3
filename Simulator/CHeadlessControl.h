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
