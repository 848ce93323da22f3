// The system controller's alarm methods: its alarm setups with their process-wide edit version, the
// clearing and acknowledging of alarms (also of an element that was removed meanwhile), the server's address
// and the port list of a card. The servants of IAlarmSetup, IAlarmClear and ISystemControllerPropertiesEx
// are added to the system controller's object by add_alarm_facets.
#pragma once

#include "Remote/ServerObjects.h"

#include "Com/Types.h"

#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct ALARMSETUP;
struct JBNPORTINFO;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
// The facets "IAlarmSetup", "IAlarmClear" and "ISystemControllerPropertiesEx".
void add_alarm_facets(zp::remote::CObjectFacets& made);

// The edit version clients see: the successful writes of the system controller's setups since the process
// started, plus one.
LONG alarm_setup_edit_version();

// The setups of the first `size` indexes (at most setups.size()) into the records; the records of other
// indexes, and of indexes the array has no setup for, stay as passed. editVersion is 0 unless S_OK.
HRESULT get_alarm_setup(LONG token, LONG& editVersion, LONG size,
                        std::vector<Zephrin::Brenmarsh::ALARMSETUP>& setups);
// The first `size` records (at most setups.size()) written over the stored setups; the version moves on.
HRESULT set_alarm_setup(LONG token, LONG size, const std::vector<Zephrin::Brenmarsh::ALARMSETUP>& setups);
// As set_alarm_setup, but 0x80044021 (before the rights check) when editVersion is not the current one.
HRESULT verify_and_set_alarm_setup(LONG token, LONG editVersion, LONG size,
                                   const std::vector<Zephrin::Brenmarsh::ALARMSETUP>& setups);

// The element's clear_alarm; for a removed element the alarm server's UpdateAlarm (cleared, with the label
// still kept for the UID) with the server's token: S_OK whatever it answers, 0x80044019 when it cannot be
// reached.
HRESULT clear_threshold_alarm(LONG token, LONG uid, const std::string& user, LONG alarmId);
// The element's update_ack_state (a failure undoes the transaction); for a removed element the alarm
// server's UpdateAckState with the caller's token: S_OK, or 0x80044020 when its object cannot be made.
HRESULT update_ack_state(LONG token, LONG uid, LONG eventType, LONG alarmId, LONG ackState,
                         const std::string& name, LONG isLatched);

// The server's IPv4 address text (empty when it has none); a refusal is always 0x80044005.
HRESULT get_server_ip_address(LONG token, std::string& address);
// The card's eight port records; 0x80044020 when the UID is not a card's.
HRESULT get_jbn_port_list(LONG token, LONG jbnUid, std::vector<Zephrin::Brenmarsh::JBNPORTINFO>& ports);
} // namespace zp::server
