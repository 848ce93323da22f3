// Class ids and registration names of the notification server Nettleby.
#pragma once

#include "Com/Guid.h"

namespace zp::nettleby
{
inline constexpr CLSID CLSID_BroadcastMessage = MakeGuid("{D03F926E-880B-11D1-8158-00E0290590D1}");
inline constexpr CLSID CLSID_AddressListServer = MakeGuid("{72F6B304-A916-11D1-8158-444553540000}");
inline constexpr CLSID CLSID_NettlebyMessageServer = MakeGuid("{BF5B64C1-AD03-11D1-8158-444553540000}");
inline constexpr CLSID CLSID_MailServerProperties = MakeGuid("{ED86C172-E6A4-11D2-85C9-00E029212621}");
inline constexpr const char* kNettlebyAppId = "{D03F9261-880B-11D1-8158-00E0290590D1}";
inline constexpr const char* kNettlebyLibId = "{d03f9260-880b-11d1-8158-00e0290590d1}";
// The database path under HKLM "Software\Kestrow\YD\Server".
inline constexpr const char* kNotificationDatabaseValue = "ZPNotificationDatabase";
// The mail time-outs in seconds under the same key (DWORD or text), with their defaults.
inline constexpr const char* kMailConnectTimeoutValue = "MailConnectTimeout";
inline constexpr const char* kMailTransferTimeoutValue = "MailTransferTimeout";
inline constexpr long kDefaultConnectTimeout = 30;
inline constexpr long kDefaultTransferTimeout = 120;
} // namespace zp::nettleby
