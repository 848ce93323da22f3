// One alarm as the client keeps it: the alarm server's display record less its update time. A plain record,
// copied by value into and out of the alarm table; an empty record (a lookup that found nothing) has empty
// texts, zero dates and zero numbers.
#pragma once

#include "Common/ZPDateTime.h"

#include <string>

class CAlarmNode
{
public:
    long m_lAlarmId = 0;
    long m_lAck = 0;         // acknowledged
    long m_lAckRequired = 0; // latched: a user must clear it
    std::string m_strAckBy;
    std::string m_strSource;
    std::string m_strCurrentType;
    std::string m_strHighestType;
    std::string m_strEvent;
    int m_nCurrentType = 0; // severity, 0 none to 5 critical
    int m_nHighestType = 0;
    CZPDateTime m_AlarmTime; // UTC
    CZPDateTime m_EndTime;   // never filled: the zero date
    long m_lUID = 0;
    int m_nEvent = 0;
    long m_bShown = 0; // the one record of its element that the one-row list shows
};
