// CZPServerDateTime: a CZPDateTime whose clock is the server machine's, so that client screens show the
// current time as the server sees it. A client makes one for each use (to fill a dialog's date and time, to
// head a report) and destroys it afterwards; it is created, used and destroyed on one thread.
//
// The clock comes from the process's server-clock factory (CZPLocalServerClock until the remote clock is
// installed with SetServerClockFactory). When the factory fails the object has no clock and Now() gives the
// zero date, so a dialog shows 30 December 1899 rather than failing.
#pragma once

#include "Common/IZPServerClock.h"
#include "Common/ZPDateTime.h"

#include <memory>
#include <string>

class CZPServerDateTime : public CZPDateTime
{
public:
    // Makes the clock of strServer through the installed factory; nothing is raised when that fails.
    explicit CZPServerDateTime(const std::string& strServer);
    // Uses the given clock (may be null: no clock).
    explicit CZPServerDateTime(std::unique_ptr<IZPServerClock> pClock);
    ~CZPServerDateTime() override;
    // One clock (and one ping entry) per object: not copied.
    CZPServerDateTime(const CZPServerDateTime&) = delete;
    CZPServerDateTime& operator=(const CZPServerDateTime&) = delete;

    // The server's current time, valid; the zero date (valid) when there is no clock, the call fails or the
    // answer is no date. The object's own value is left unchanged.
    // The inherited GetPastTime, FormatDate and FormatTime take this Now() for a null source.
    CZPDateTime Now() override;
    // FormatDate / FormatTime of the source (or of the server's Now()) in local time.
    virtual DWORD FormatLocalDate(std::string& strDate, const CZPDateTime* pSource, BOOL bShortDate);
    virtual DWORD FormatLocalTime(std::string& strTime, const CZPDateTime* pSource, BOOL bWithSeconds);

    bool HasServerClock() const { return m_pServerClock != nullptr; }

    // Installs the factory that makes server clocks for the whole process (the remoting layer does this at
    // start-up); returns the one before. An empty factory puts CZPLocalServerClock back.
    static ZPServerClockFactory SetServerClockFactory(ZPServerClockFactory factory);

private:
    std::unique_ptr<IZPServerClock> m_pServerClock;
};
