// The modem manager (ZDAManager): the methods of IZDAProperties, IZDAManagement, IZDABroadcast and
// IFirmwareUpdate, and the facets of one object over them.
//
// The object keeps no state: every method names its modem by uid (or, for AddZDA, the unit that takes it)
// and runs the element-manager frame, or (the firmware lists) the part of it the method needs. Everything
// here runs on the server's main apartment.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"
#include "Remote/ServerObjects.h"

#include <optional>
#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct BROADCASTLIST;
struct GENERALPROP;
struct NOTESPROP;
struct ZDAHARDWAREPROP;
struct ZDASTATUSPROP;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
using BROADCASTLIST = ::Zephrin::Brenmarsh::BROADCASTLIST;

// What the event log is told of an AddZDA, with the parent unit as the source.
inline constexpr const char* kModemAddedText = "The ZDA was added successfully.";
inline constexpr const char* kModemAddFailedText = "ZDA Add Failed: Please check ZDA connection";

class CZDAManager
{
public:
    // --- IZDAProperties ---
    // Both versions are 0 until the modem is found; a null record is skipped.
    HRESULT GetAll(LONG token, LONG uid, Zephrin::Brenmarsh::GENERALPROP* general,
                   Zephrin::Brenmarsh::ZDASTATUSPROP* status, Zephrin::Brenmarsh::ZDAHARDWAREPROP* hardware,
                   Zephrin::Brenmarsh::NOTESPROP* notes, LONG& versionNumber, LONG& telemetryVersionNumber);
    // general (may be null) is in and out: modifyDate comes back as the server's UTC time of the store. A
    // failure of the modem undoes what was stored.
    HRESULT SetAll(LONG token, LONG uid, Zephrin::Brenmarsh::GENERALPROP* general,
                   const Zephrin::Brenmarsh::ZDASTATUSPROP& status,
                   const Zephrin::Brenmarsh::NOTESPROP& notes);
    // The version is compared before the connection status. lastUser: null until the comparison, the
    // stored last user with 0x80044021 on a mismatch, the empty text on a match.
    HRESULT VerifyAndSetAll(LONG token, LONG uid, LONG versionNumber,
                            Zephrin::Brenmarsh::GENERALPROP* general,
                            const Zephrin::Brenmarsh::ZDASTATUSPROP& status,
                            const Zephrin::Brenmarsh::NOTESPROP& notes, std::optional<std::string>& lastUser);
    HRESULT GetVersionNumber(LONG token, LONG uid, LONG& versionNumber, LONG& telemetryVersionNumber);
    // modifyDate: the store's UTC time when something changed (0 otherwise).
    HRESULT SetTelemetry(LONG token, LONG uid, const Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware,
                         const std::string& lastUser, DATE& modifyDate);
    // Compared with the telemetry version before the connection status. lastUser is in and out: on a
    // mismatch it becomes the stored last user (0x80044021); otherwise it stays as it came (the write
    // stores it, a null one as the empty text).
    HRESULT VerifyAndSetTelemetry(LONG token, LONG uid, LONG versionNumber,
                                  const Zephrin::Brenmarsh::ZDAHARDWAREPROP& hardware, DATE& modifyDate,
                                  std::optional<std::string>& lastUser);
    // The label and location of the modem's control unit.
    HRESULT GetReportData(LONG token, LONG uid, std::string& qnbLabel, std::string& qnbLocation);
    // At most maxSize uids (negative: none) in slot order; 0x80044014 with the uids copied so far when more
    // are there. actual is their count.
    HRESULT GetVirtualZDAs(LONG token, LONG uid, SHORT maxSize, std::vector<LONG>& virtuals, SHORT& actual);
    // The master unit of a virtual modem and that unit's modem; 0 and 0 for a real modem or a virtual one
    // without a master.
    HRESULT GetMasterUIDs(LONG token, LONG uid, LONG& masterQNB, LONG& masterZDA);

    // --- IZDAManagement ---
    // A new real modem on I/O port `deviceId` of unit `parentUid`, in up to three attempts (each a new
    // element and uid; a failed one is destroyed before the next). The event log is told either way, once
    // the transaction has ended; when no attempt succeeds nothing is stored, zdaId stays 0 and the answer
    // is the last attempt's.
    HRESULT AddZDA(LONG token, LONG parentUid, USHORT deviceId, LONG viaWizard, LONG& zdaId);
    // A virtual modem below `unitUid` standing for the modem of `masterUnitUid` (master first); a failure
    // leaves nothing stored. The master's own table is the caller's to update.
    HRESULT AddVirtualZDA(LONG token, LONG masterUnitUid, LONG unitUid, LONG& zdaId);
    // The broadcast lists of every modem pruned (entries a whole day old or more): S_OK after a full
    // pass, 0x80044001 without the element collection.
    HRESULT PruneBroadcastList(LONG token);

    // --- IZDABroadcast: the operators' view of a modem's broadcast list ---
    // The modem's list (connection status S_OK, else 0x80044010); 0x80044014 with nothing copied when it
    // holds more than `maxSize` entries.
    HRESULT GetBroadcastList(LONG token, LONG uid, SHORT maxSize, std::vector<BROADCASTLIST>& list,
                             SHORT& actual);
    // Every route off the modem and its list emptied; a modem that cannot be reached keeps its list and the
    // failure undoes the call.
    HRESULT RemoveAllBroadcast(LONG token, LONG uid);
    // The lists of the master's virtual modems. E_UNEXPECTED for a uid that names no modem; only a negative
    // connection status is refused (0x80044010).
    HRESULT GetVirtualBroadcast(LONG token, LONG uid, SHORT maxSize, std::vector<BROADCASTLIST>& list,
                                SHORT& actual);
    // Every route of the modem and of its virtual modems, then all their lists emptied.
    HRESULT RemoveAllBroadcastComprehensive(LONG token, LONG uid);

    // --- IFirmwareUpdate ---
    // The modem firmware files ("ZDA1_*.ext") of the firmware directory, by full path and in name order;
    // the uid is not looked up. 0x80044013 when there is none.
    HRESULT GetVersionNumbersSize(LONG token, LONG uid, LONG& size);
    // At most `size` (in) revisions; 0x80044014 with the first `size` when more files match.
    HRESULT GetVersionNumbers(LONG token, LONG uid, LONG& size, std::vector<double>& versions);
    // The modem must be out of service; transferFile's low 16 bits are the transfer flag.
    HRESULT SetFirmwareVersion(LONG token, LONG uid, double revision, LONG transferFile);
    HRESULT GetCurrentVersionNumber(LONG token, LONG uid, double& currentVersion);

private:
    HRESULT firmware_files(LONG token, std::vector<std::string>& names);
};

// The facets IZDAProperties, IZDAManagement, IZDABroadcast and IFirmwareUpdate of one object.
void add_modem_manager_facets(zp::remote::CObjectFacets& made);
} // namespace zp::server
