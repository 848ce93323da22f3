// One connection to a class of the security server, as the users, groups and sessions dialogs make them:
// the class created on the machine chosen at login with one interface, the blanket set on it and on the
// object, and the object in the keep-alive list ("IZephrinPingSS") until the connection goes. And the
// security server's [row][column] tables read into rows of cells. Main (GUI) thread.
#pragma once

#include "Com/Guid.h"
#include "Com/Types.h"

#include <memory>
#include <string>
#include <vector>

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}
namespace Zephrin::Types
{
class Variant;
}

class CSecurityLink
{
public:
    CSecurityLink() = default;
    ~CSecurityLink();
    CSecurityLink(const CSecurityLink&) = delete;
    CSecurityLink& operator=(const CSecurityLink&) = delete;

    // TRUE when the class was created with the interface (the facet name); a failure shows nothing.
    BOOL Connect(const CLSID& clsid, const char* facet);
    // Unregisters the ping and releases both references.
    void Release();
    bool IsConnected() const { return m_pItf != nullptr; }
    const std::shared_ptr<Ice::ObjectPrx>& Interface() const { return m_pItf; }

private:
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Ice::ObjectPrx> m_pItf;
    DWORD m_dwPingCookie = 0;
    bool m_bPinged = false;
};

// One cell of a table: its text (a BSTR) or its number (an integer of any width).
struct CSecurityCell
{
    std::string text;
    long number = 0;
    bool bText = false;
};
using CSecurityTable = std::vector<std::vector<CSecurityCell>>;
// The [row][column] array of the answer (an empty answer: no rows).
CSecurityTable ReadSecurityTable(const std::shared_ptr<Zephrin::Types::Variant>& wire);
// The cell's text, empty where the row is shorter.
std::string CellText(const std::vector<CSecurityCell>& row, size_t column);
long CellNumber(const std::vector<CSecurityCell>& row, size_t column);
