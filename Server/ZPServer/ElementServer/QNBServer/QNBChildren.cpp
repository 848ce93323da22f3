// The control unit's operations on its children: the take-up of a new unit, its modem (real or virtual)
// and its cards added and removed, its reset and its modem's report record.
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "BRENMARSHLib.h"

namespace zp::server
{
HRESULT CQNB::take_up(Transaction& tx, const Zephrin::Brenmarsh::QNBCOMMPROP& comm, std::string& message,
                      HRESULT& statusWord)
{
    (void)tx;
    (void)comm;
    (void)message;
    statusWord = m_statusWord;
    return E_NOTIMPL;
}

HRESULT CQNB::add_zda(Transaction& tx, LONG& uid)
{
    (void)tx;
    uid = 0;
    return E_NOTIMPL;
}

HRESULT CQNB::attach_virtual_zda(Transaction& tx, CQNB& master, LONG& uid)
{
    (void)tx;
    (void)master;
    uid = 0;
    return E_NOTIMPL;
}

HRESULT CQNB::add_jbn(Transaction& tx, SHORT slotNumber, const std::string& label, LONG& uid)
{
    (void)tx;
    (void)slotNumber;
    (void)label;
    uid = 0;
    return E_NOTIMPL;
}

HRESULT CQNB::apply_zda_change(Transaction& tx, LONG zdaUid, bool force)
{
    (void)tx;
    (void)zdaUid;
    (void)force;
    return E_NOTIMPL;
}

HRESULT CQNB::delete_jbn(Transaction& tx, LONG jbnUid)
{
    (void)tx;
    (void)jbnUid;
    return E_NOTIMPL;
}

HRESULT CQNB::reset_qnb(Transaction& tx)
{
    (void)tx;
    return E_NOTIMPL;
}

HRESULT CQNB::get_zda_info(Transaction& tx, Zephrin::Brenmarsh::ZDAINFO& info)
{
    (void)tx;
    (void)info;
    return E_NOTIMPL;
}

HRESULT CQNB::add_detected_zda(Transaction& tx, bool viaWizard, LONG& uid)
{
    (void)tx;
    (void)viaWizard;
    uid = 0;
    return E_NOTIMPL;
}

HRESULT CQNB::detect_zda(Transaction& tx, USHORT& portNo, bool& detected)
{
    (void)tx;
    portNo = 0;
    detected = false;
    return E_NOTIMPL;
}

HRESULT CQNB::add_detected_cards(Transaction& tx, std::unique_ptr<CElementEvent> record)
{
    (void)tx;
    (void)record;
    return E_NOTIMPL;
}
} // namespace zp::server
