// The card manager (JBNManager): the methods of IJBNProperties, IJBNManagement and IFirmwareUpdate, and the
// facets of one object over them.
//
// The object keeps no state: every method names its card by uid and runs the element-manager frame, or
// (the backup lock, the firmware lists) the part of it the method needs. Everything here runs on the
// server's main apartment.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"
#include "Remote/ServerObjects.h"

#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct GENERALPROP;
struct JBNHARDWAREPROP;
struct JBNHARDWAREEXTPROP;
struct NOTESPROP;
struct JBNSTATUSPROP;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
// A new card below a unit that is locked for a backup.
inline constexpr HRESULT ZPS_E_CARD_ADD_LOCKED = static_cast<HRESULT>(0x8004431Bu);
// The card did not answer a live read (the device's 0x8004200c as the card manager answers it).
inline constexpr HRESULT ZPS_E_CARD_NO_ANSWER = static_cast<HRESULT>(0x80044016u);
// What the event log is told when no attempt of AddJBN could add the card (the slot number filled in).
inline constexpr const char* kCardAddFailedText = "JBN Add Failed: Please check card slot %d";

class CCardManager
{
public:
    // --- IJBNProperties; the record outputs are cleared first ---
    HRESULT GetAll(LONG token, LONG uid, Zephrin::Brenmarsh::GENERALPROP& general,
                   Zephrin::Brenmarsh::JBNHARDWAREPROP& hardware, Zephrin::Brenmarsh::NOTESPROP& notes,
                   Zephrin::Brenmarsh::JBNSTATUSPROP& status, LONG& versionNumber);
    // general is in and out: modifyDate comes back as the server's UTC time of the store.
    HRESULT SetAll(LONG token, LONG uid, Zephrin::Brenmarsh::GENERALPROP& general,
                   const Zephrin::Brenmarsh::JBNHARDWAREPROP& hardware,
                   const Zephrin::Brenmarsh::NOTESPROP& notes,
                   const Zephrin::Brenmarsh::JBNSTATUSPROP& status);
    HRESULT VerifyAndSetAll(LONG token, LONG uid, LONG versionNumber,
                            Zephrin::Brenmarsh::GENERALPROP& general,
                            const Zephrin::Brenmarsh::JBNHARDWAREPROP& hardware,
                            const Zephrin::Brenmarsh::NOTESPROP& notes,
                            const Zephrin::Brenmarsh::JBNSTATUSPROP& status, std::string& lastUser);
    HRESULT GetVersionNumber(LONG token, LONG uid, LONG& versionNumber);
    // Enables every child of the card; E_UNEXPECTED when no child was enabled.
    HRESULT EnableAllPorts(LONG token, LONG uid);
    HRESULT GetReportData(LONG token, LONG uid, std::string& qnbLabel, std::string& qnbLocation,
                          SHORT& slotNumber);
    // Reads the card first; 0x8004200c (no answer) becomes 0x80044016.
    HRESULT GetLiveHWProperties(LONG token, LONG uid, Zephrin::Brenmarsh::JBNHARDWAREPROP& hardware);
    // The slot of any element that has one (a card's own, a port's card's); no kind or status check.
    HRESULT GetSlotNumber(LONG token, LONG uid, SHORT& slotNumber);
    // The stored values; the card is not asked.
    HRESULT GetFreqRange(LONG token, LONG uid, double& minFreq, double& maxFreq);
    HRESULT GetModelNumber(LONG token, LONG uid, std::string& modelNumber);
    HRESULT GetHardwareEx(LONG token, LONG uid, Zephrin::Brenmarsh::JBNHARDWAREEXTPROP& hardwareEx);
    // Reads the card first; 0x8004200c (no answer) becomes 0x80044016.
    HRESULT GetLiveHWPropertiesEx(LONG token, LONG uid, Zephrin::Brenmarsh::JBNHARDWAREEXTPROP& hardwareEx);

    // --- IJBNManagement ---
    // A new card in `slotNumber` below unit `parentUid`, in up to three attempts (each a new element and
    // uid; a failed one is destroyed before the next). When none succeeds, one event-log entry names the
    // slot and nothing is stored; uid stays 0.
    HRESULT AddJBN(LONG token, LONG parentUid, ULONG slotNumber, LONG viaWizard, LONG& uid);
    // The card backup lock; the facet checks who may call.
    HRESULT LockForBackup(LONG unitUid);
    HRESULT UnlockForBackup(LONG unitUid);

    // --- IFirmwareUpdate ---
    // The firmware files of the card's model in the firmware directory: their count, their revisions in
    // name order. The model is read live when the caller may (right 1), else the stored one is taken.
    HRESULT GetVersionNumbersSize(LONG token, LONG uid, LONG& size);
    // At most `size` (in) revisions; 0x80044014 with the first `size` when more files match.
    HRESULT GetVersionNumbers(LONG token, LONG uid, LONG& size, std::vector<double>& versions);
    HRESULT SetFirmwareVersion(LONG token, LONG uid, double revision, LONG transferFile);
    HRESULT GetCurrentVersionNumber(LONG token, LONG uid, double& currentVersion);

private:
    HRESULT firmware_files(LONG token, LONG uid, std::vector<std::string>& names);
};

// The facets IJBNProperties, IJBNManagement and IFirmwareUpdate of one object. LockForBackup and
// UnlockForBackup serve only the server's own threads (a collocated call); any other caller gets
// E_ACCESSDENIED and nothing happens.
void add_card_manager_facets(zp::remote::CObjectFacets& made);
} // namespace zp::server
