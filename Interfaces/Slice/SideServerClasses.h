// Class ids of the side servers' classes that the central server creates, with the interface ids of their
// type libraries (across processes an interface is the facet named after it).
#pragma once

#include "Com/Guid.h"

// Event server (LATHMERELib)
inline constexpr CLSID CLSID_LogEvent = MakeGuid("{24D01D8E-58EC-11D1-8019-00E029058E5A}");
inline constexpr IID IID_ILogEvent = MakeGuid("{24D01D8D-58EC-11D1-8019-00E029058E5A}");
inline constexpr IID IID_IZephrinPingES = MakeGuid("{E583DC80-36D0-4BF5-B9C8-7858BB0E484F}");

// Alarm server (SEDGEFALLLib)
inline constexpr CLSID CLSID_AlarmManager = MakeGuid("{529BC3D2-55B0-11D1-BD87-0000C019D9E8}");
inline constexpr IID IID_IAlarmManager = MakeGuid("{529BC3D1-55B0-11D1-BD87-0000C019D9E8}");
inline constexpr IID IID_IAlarmSync = MakeGuid("{9C2BFAF0-F135-11D3-9FD9-00E0290A8E65}");
inline constexpr IID IID_IZephrinPingAS = MakeGuid("{A96EB94B-6C9F-407D-89FE-8C964B1CB5B7}");
inline constexpr CLSID CLSID_EnhancedAlarm = MakeGuid("{46893A04-46B8-11D4-B8F2-00105AC8EF67}");
inline constexpr IID IID_IEnhancedAlarm = MakeGuid("{46893A03-46B8-11D4-B8F2-00105AC8EF67}");

// Hierarchy model (PIMBROOKLib)
inline constexpr CLSID CLSID_Pimbrookel = MakeGuid("{72635A02-4ED9-11D1-8505-00A024165DD0}");
inline constexpr IID IID_IHierarchy = MakeGuid("{72635A00-4ED9-11D1-8505-00A024165DD0}");
inline constexpr IID IID_IHierarchyUpdate = MakeGuid("{D50CC9A0-4EFB-11D1-8505-00A024165DD0}");
inline constexpr IID IID_IQNBRestoreUpdate = MakeGuid("{69DED722-48D8-4303-9896-7B5A4F659B4D}");
inline constexpr IID IID_IQNBFirmwareStatusUpdate = MakeGuid("{82F0A6E6-339B-4414-94E9-BA9EE63CEC55}");
inline constexpr IID IID_IZephrinPingCM = MakeGuid("{DFD97647-701A-4519-AB0D-2CA21A4CBF4C}");

// Notification server (NETTLEBYLib)
inline constexpr CLSID CLSID_MessageServer = MakeGuid("{BF5B64C1-AD03-11D1-8158-444553540000}");
inline constexpr IID IID_IMessageServer = MakeGuid("{BF5B64C0-AD03-11D1-8158-444553540000}");
