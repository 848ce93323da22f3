// The site's simulated control unit as an operator takes it up: the administrator's login at the security
// server, the installer's slot configuration on the unit, the unit added through the control-unit manager,
// and the element model (the hierarchy) read back: the unit, its cards with their ports, and its modem.
// One multithreaded client process; every call is bounded (Zephrin.CallTimeout, and the take-up's own bound).
#pragma once

#include "Com/Guid.h"
#include "Com/HResult.h"

#include <memory>
#include <string>
#include <vector>

namespace zp::remote
{
class CRemoteObject;
}

namespace zp::siteunit
{
// A card of the unit as the central server's configuration report lists it.
struct CUnitCard
{
    int uid = 0;
    int type = 0;    // the element type of the card
    short slot = -1; // its slot (the unit's slot table); -1 when the table does not name it
    std::string model;
    std::vector<int> ports;              // the port UIDs, in port order
    std::vector<std::string> portLabels; // their labels, as the element tree shows them
};

// The unit as the element model holds it: the central server's units, cards, ports and modem, and the
// hierarchy model's state of the unit (what a login shows).
struct CUnitView
{
    int uid = 0;
    std::string label;
    std::string address;
    std::vector<CUnitCard> cards;
    bool modem = false;
    std::string modemModel;
    std::vector<int>
        twins; // other units of the central server at the same address (none, unless added twice)
    bool inHierarchy = false;
    bool online = false;
};

class CSiteUnit
{
public:
    CSiteUnit();
    ~CSiteUnit();
    CSiteUnit(const CSiteUnit&) = delete;
    CSiteUnit& operator=(const CSiteUnit&) = delete;

    // Logs in as the user with the password (kept only for the call). E_ACCESSDENIED when the security
    // server refuses the account; Why() says what failed.
    [[nodiscard]] HRESULT Login(const std::string& user, const std::string& password);
    // The unit at the address in the element model: S_OK and the view, S_FALSE when the model holds no unit
    // there.
    [[nodiscard]] HRESULT Find(const std::string& address, CUnitView& view);
    // The installer's step on the unit itself: each slot's default configuration (its device id is then its
    // slot number), as a unit needs before its cards can be taken up.
    [[nodiscard]] HRESULT ConfigureSlots(const std::string& serverAddress, const std::string& address,
                                         const std::vector<unsigned short>& slots);
    // AddQNB of the unit at the address; uid receives the new unit's UID.
    [[nodiscard]] HRESULT Add(const std::string& address, int& uid);

    const std::string& Why() const { return m_why; }

private:
    template <class Prx> std::shared_ptr<Prx> Make(const char* what, const CLSID& clsid, const char* iid);
    [[nodiscard]] HRESULT Fail(HRESULT hr, const std::string& what);

    int m_token = 0;
    std::vector<std::shared_ptr<zp::remote::CRemoteObject>> m_objects; // the login's holds the session
    std::string m_why;
};

// The view as the table lines that ./zp run and ./zp status print.
std::vector<std::string> DescribeUnit(const CUnitView& view);
} // namespace zp::siteunit
