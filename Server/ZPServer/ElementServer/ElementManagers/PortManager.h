// The port manager (JBNPortManager): the state of one manager object, its final release, and the methods of
// IJBNPortProperties and IJBNPortManagement.
//
// One object serves any number of ports (every method names its port by uid). What it remembers is the last
// data connection it opened: which families were used on it, whether that connection is still open, its
// port uid and connection id, and the family it belongs to. When the client lets the object go (a Release,
// or its link closes or goes silent), the final release closes that connection through its family and then
// drops the plan utilities. The data families register their close here (register_family_close).
//
// Everything here runs on the server's main apartment; the final release moves there when the run time
// reports the end of the object on another thread.
#pragma once

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Com/HResult.h"
#include "Com/Types.h"
#include "Remote/ServerObjects.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace Ice
{
class Object;
struct Current;
} // namespace Ice

namespace Zephrin::Brenmarsh
{
struct GENERALPROP;
struct PORTHARDWAREPROP;
struct NOTESPROP;
struct JBNSTATUSPROP;
struct BROADCASTPROP;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
// The four data families of a port, in the order the final release used to try them.
enum class PortFamily
{
    None,
    Analyzer,
    Live,
    Performance,
    Demodulator,
};

class CPortManagerState;
class ServerMonitoringPlanUtilities;

// How a family closes the connection a manager object remembers (halt, then disconnect, with the
// remembered connection id and uid); results are ignored. Main thread.
using FamilyClose = std::function<void(CPortManagerState& state)>;
// Registers (or, with an empty function, takes back) the close of a family. Call at start-up, before any
// manager object is made.
void register_family_close(PortFamily family, FamilyClose close);

inline constexpr LONG kNoRememberedValue = static_cast<LONG>(0xFFFFFFFFu);

// The state of one JBNPortManager object (not stored; made with the object).
class CPortManagerState
{
public:
    CPortManagerState();
    ~CPortManagerState();
    CPortManagerState(const CPortManagerState&) = delete;
    CPortManagerState& operator=(const CPortManagerState&) = delete;

    // --- for the data families ---
    // At the start of every connect of the family on this object.
    void begin_connect(PortFamily family);
    // After a successful connect: this connection is the one the object remembers.
    void connected(PortFamily family, LONG uid, LONG connectionId);
    // After the family's disconnect: the remembered connection is closed when it is the family's.
    void disconnected(PortFamily family);

    bool used(PortFamily family) const;
    bool is_connected() const { return m_connected != 0; }
    LONG remembered_uid() const { return m_uid; }
    LONG remembered_connection() const { return m_connection; }
    PortFamily last_family() const { return m_lastFamily; }

    // The plan step of a new port (AddJBNPort): gives the port with this uid its first plan and pushes it,
    // inside the caller's open transaction.
    std::function<HRESULT(LONG uid)> planStep;
    // The token the performance family's last connect was given: its purge is checked with it. Memory
    // only; never logged.
    LONG performanceToken = 0;
    // The plan utilities of the object (the plan-editing facet shares them); the final release drops them
    // after the connection.
    std::shared_ptr<ServerMonitoringPlanUtilities> planUtilities;

    // The final release: the remembered connection closed through the family that opened it (when still
    // open), then the plan utilities dropped. Runs once; main thread.
    void final_release();
    bool released() const { return m_released; }

private:
    LONG m_used[4] = {};
    LONG m_connected = 0;
    LONG m_uid = kNoRememberedValue;
    LONG m_connection = kNoRememberedValue;
    PortFamily m_lastFamily = PortFamily::None;
    bool m_released = false;
};

// How many final releases of port manager objects this process has run (diagnostics, tests).
long port_manager_releases();

// The methods of IJBNPortProperties (but PurgePerformance) and IJBNPortManagement, as the facets call them.
// The record outputs are cleared first; every method runs the element-manager frame.
class CPortManager
{
public:
    explicit CPortManager(std::shared_ptr<CPortManagerState> state) : m_state(std::move(state)) {}

    HRESULT GetAll(LONG token, LONG uid, Zephrin::Brenmarsh::GENERALPROP& general,
                   Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware, Zephrin::Brenmarsh::NOTESPROP& notes,
                   Zephrin::Brenmarsh::JBNSTATUSPROP& status, LONG& psvTime, LONG& versionNumber);
    // general is in and out: modifyDate comes back as the server's UTC time of the store.
    HRESULT SetAll(LONG token, LONG uid, Zephrin::Brenmarsh::GENERALPROP& general,
                   const Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware,
                   const Zephrin::Brenmarsh::NOTESPROP& notes,
                   const Zephrin::Brenmarsh::JBNSTATUSPROP& status);
    HRESULT VerifyAndSetAll(LONG token, LONG uid, LONG versionNumber,
                            Zephrin::Brenmarsh::GENERALPROP& general,
                            const Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware,
                            const Zephrin::Brenmarsh::NOTESPROP& notes,
                            const Zephrin::Brenmarsh::JBNSTATUSPROP& status, std::string& lastUser);
    HRESULT GetVersionNumber(LONG token, LONG uid, LONG& versionNumber);
    HRESULT GetReportData(LONG token, LONG uid, std::string& qnbLabel, std::string& qnbLocation,
                          SHORT& slotNumber, SHORT& portNumber, std::string& portLocation,
                          double& testPointComp, double& maxInputPower);
    // No rights check. An unknown uid, an element that is not a port or a port without its card:
    // 0x80044020 with every output cleared.
    HRESULT GetJBNPortID(LONG uid, LONG& cardId, LONG& portId, std::string& serverAddress,
                         std::string& unitAddress);

    // A new port at `hardwareId` (0 to 7) of card `parentUid`, in up to three attempts; an attempt that fails
    // after its registration is undone before the next one (hierarchy entry, collection entry, the port).
    // A hardware id above 7: E_INVALIDARG before any rights or database work.
    HRESULT AddJBNPort(LONG token, ULONG hardwareId, LONG parentUid);
    // --- IBroadcastEdit: the port's broadcast entry and the default properties ---
    // A port element (else 0x80044020) connected (else 0x80044010); its unit must be connected (else
    // 0x80044023). A failure undoes the call.
    HRESULT AddToBroadcast(LONG token, LONG uid);
    HRESULT RemoveFromBroadcast(LONG token, LONG uid);
    HRESULT GetBroadcastProperties(LONG token, LONG uid, ULONG& version,
                                   Zephrin::Brenmarsh::BROADCASTPROP& prop);
    // Unchecked: as VerifyAndSetBroadcastProperties with version 0.
    HRESULT SetBroadcastProperties(LONG token, LONG uid, const Zephrin::Brenmarsh::BROADCASTPROP& prop);
    HRESULT VerifyAndSetBroadcastProperties(LONG token, LONG uid, ULONG version,
                                            const Zephrin::Brenmarsh::BROADCASTPROP& prop);
    // The default object (root "broadcastDefault"): 0x80044001 without the root, nothing changed.
    HRESULT GetDefaultBroadcast(LONG token, ULONG& version, Zephrin::Brenmarsh::BROADCASTPROP& prop);
    HRESULT SetDefaultBroadcast(LONG token, const Zephrin::Brenmarsh::BROADCASTPROP& prop);
    // 0x80044021 without the root or for another version.
    HRESULT VerifyAndSetDefaultBroadcast(LONG token, ULONG version,
                                         const Zephrin::Brenmarsh::BROADCASTPROP& prop);

    // The port backup lock; the callers check who may call.
    HRESULT LockForBackup(LONG unitUid);
    HRESULT UnlockForBackup(LONG unitUid);

    CPortManagerState& state() { return *m_state; }

private:
    std::shared_ptr<CPortManagerState> m_state;
};

// A new object's state: its plan utilities, with the plan step of AddJBNPort bound to their
// verify_and_modify.
std::shared_ptr<CPortManagerState> make_port_manager_state();

// The facets IJBNPortProperties, IJBNPortManagement and IBroadcastEdit of one object over its CPortManager,
// and the final release as the object's destroyed hook. LockForBackup and UnlockForBackup serve only the
// server's own threads (a collocated call); any other caller gets E_ACCESSDENIED and nothing happens.
void add_port_manager_facets(zp::remote::CObjectFacets& made, std::shared_ptr<CPortManagerState> state);
} // namespace zp::server
