/*
 * Holds one remote object of the security server with one of its interfaces, and turns the
 * server's two-dimensional variant arrays into plain rows of cells. Connect fills the members only
 * after creation and interface query both succeeded, so a failed attempt leaves the link empty.
 * Release undoes this and may run repeatedly. ReadSecurityTable copies everything out of the
 * variant, so its table outlives the answer, and CellText and CellNumber read it with tolerance
 * for short rows.
 */
#include "Client/Aldmoor/Admin/SecurityLink.h"

#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/VariantWire.h"

#include <cstdint>

CSecurityLink::~CSecurityLink()
{
    Release();
}

BOOL CSecurityLink::Connect(const CLSID& clsid, const char* facet)
{
    // Connecting again first drops the old connection, which is gone even if the new attempt
    // fails.
    Release();
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(clsid, GetServerName(), 1, &qi, &object);
    // Creation and interface query report separately: the object can exist while qi.hr says that
    // it lacks the facet.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr) || !qi.itf)
        return FALSE;
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    m_object = object;
    m_pItf = qi.itf;
    m_dwPingCookie = RegisterPingInterface("IZephrinPingSS", object.get());
    m_bPinged = true;
    return TRUE;
}

void CSecurityLink::Release()
{
    // The ping leaves the list before its object goes.
    if (m_bPinged)
        UnregisterPingInterface(m_dwPingCookie);
    // Clearing the flag keeps a second Release, such as the destructor's, from unregistering the
    // same cookie again.
    m_bPinged = false;
    m_pItf.reset();
    m_object.reset();
}

CSecurityTable ReadSecurityTable(const std::shared_ptr<Zephrin::Types::Variant>& wire)
{
    CSecurityTable table;
    VARIANT v;
    VariantInit(&v);
    // The VT_ARRAY bit must be tested before parray is read, as parray shares a union with the
    // other values. A malformed answer gives the same empty table as an empty one.
    if (FAILED(zp::remote::VariantFromWire(wire, &v)) || (v.vt & VT_ARRAY) == 0 || v.parray == nullptr ||
        SafeArrayGetDim(v.parray) != 2)
    {
        (void)VariantClear(&v);
        return table;
    }
    // These starting bounds describe an empty range, so if an upper bound cannot be read the loops
    // run zero times.
    LONG lower = 0, upper = -1, lowerColumn = 0, upperColumn = -1;
    (void)SafeArrayGetLBound(v.parray, 1, &lower);
    (void)SafeArrayGetUBound(v.parray, 1, &upper);
    (void)SafeArrayGetLBound(v.parray, 2, &lowerColumn);
    (void)SafeArrayGetUBound(v.parray, 2, &upperColumn);
    // The array's own bounds are used, which need not start at 0: bounds 1 to 3 give three rows,
    // stored as 0 to 2.
    for (LONG row = lower; row <= upper; ++row)
    {
        std::vector<CSecurityCell> cells;
        for (LONG column = lowerColumn; column <= upperColumn; ++column)
        {
            LONG index[2] = {row, column};
            VARIANT cell;
            VariantInit(&cell);
            CSecurityCell c;
            if (SUCCEEDED(SafeArrayGetElement(v.parray, index, &cell)))
            {
                switch (cell.vt)
                {
                case VT_BSTR:
                    // The text is copied out before VariantClear below frees the cell's string.
                    c.text = std::string(zp::com::BstrView(cell.bstrVal));
                    c.bText = true;
                    break;
                case VT_I2:
                    c.number = cell.iVal;
                    break;
                case VT_I4:
                    c.number = cell.lVal;
                    break;
                case VT_UI4:
                    // Goes through 32 signed bits so that 4294967295 becomes -1 even where long
                    // has 64 bits.
                    c.number = static_cast<long>(static_cast<std::int32_t>(cell.ulVal));
                    break;
                // Other types, and cells that cannot be read, still add an empty cell, so the
                // columns after them keep their index.
                default:
                    break;
                }
            }
            (void)VariantClear(&cell);
            cells.push_back(std::move(c));
        }
        table.push_back(std::move(cells));
    }
    (void)VariantClear(&v);
    return table;
}

std::string CellText(const std::vector<CSecurityCell>& row, size_t column)
{
    return column < row.size() ? row[column].text : std::string();
}

// A missing column and a text cell both give 0; bText tells a text cell from a real zero.
long CellNumber(const std::vector<CSecurityCell>& row, size_t column)
{
    return column < row.size() ? row[column].number : 0;
}
