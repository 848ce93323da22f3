// The class EnhancedAlarm (IEnhancedAlarm, IZephrinPingAS): the card's threshold-violation records behind
// port alarms, fetched once through the card driver (loaded in this process) after the central server's
// port manager has said where the card is, then kept in the alarm database.
//
// Every call reads the database path and opens the database for itself. GetThresholdList decides what to
// fetch in one short transaction, asks the central server and the card with no transaction open (up to
// twelve card requests, each with the driver's time-out), and stores the answer in a second transaction, so
// that the alarm changes of the AlarmManager objects never wait for a card.
#pragma once

#include "Remote/ServerObjects.h"

#include "Com/Guid.h"

namespace zp::sedgefall
{
// The central server's class whose IJBNPortProperties::GetJBNPortID says where a port's card is.
inline constexpr CLSID kCLSID_JBNPortManager = MakeGuid("{D3DFA510-92D1-11D2-856D-00E029212621}");

// The class object's maker of EnhancedAlarm.
zp::remote::ObjectMaker EnhancedAlarmMaker();
} // namespace zp::sedgefall
