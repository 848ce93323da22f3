/*
 * Holds one object at the notification server and uses it both ways: SendBroadcast calls out
 * through m_pBroadcast, and incoming messages reach the exported Sink servant, which passes them
 * to OnMessage. The constructor creates the object, sets authentication, registers the ping,
 * exports the servant and then advises it. It can stop partway, so the destructor tests what was
 * set up before undoing it.
 */
#include "Client/Aldmoor/Admin/AdminBroadcastSink.h"

#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/BroadcastNotifyDlg.h"
#include "Common/ClientLog.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/ServerObjects.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "NETTLEBYLib.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <QApplication>
#include <QTimer>

namespace N = Zephrin::Nettleby;

namespace
{
constexpr CLSID kClsidBroadcastMessage = MakeGuid("{D03F926E-880B-11D1-8158-00E0290590D1}");
} // namespace

// The IMessageOut servant; it outlives the sink only as an exported object whose owner pointer is cleared.
struct CAdminBroadcastSink::Sink final : public N::IMessageOut
{
    // Null once the owner's destructor has started; a message that still arrives is then dropped
    // and answered with S_OK.
    CAdminBroadcastSink* owner = nullptr;

    int SendMessage(std::string message, const Ice::Current&) override
    {
        return owner != nullptr ? owner->OnMessage(message) : S_OK;
    }
    int Ping(const Ice::Current&) override { return S_OK; }
};

CAdminBroadcastSink::CAdminBroadcastSink(std::function<QWidget*()> mainWindow)
    : m_mainWindow(std::move(mainWindow))
{
    // The interface result starts as E_NOINTERFACE, so it counts as missing unless the creation
    // call fills it in. Both hr and qi.hr must succeed.
    zp::remote::RemoteQI qi{"IBroadcastMessage", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kClsidBroadcastMessage, GetServerName(), 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    // Returning here leaves m_pBroadcast null, which makes SendBroadcast fall back to NoSink.
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(nullptr,
                             FormatMessageText(admin_text::kNoBroadcastClient, {AdminHResultText(hr)}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    m_object = object;
    m_pBroadcast = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pBroadcast, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    m_dwPingCookie = RegisterPingInterface("IZephrinPingNS", object.get());
    m_bPinged = true;

    m_sink = std::make_shared<Sink>();
    // Set before the export, so the servant already has its owner when the first call can reach
    // it.
    m_sink->owner = this;
    zp::remote::CObjectFacets facets;
    facets.facets["IMessageOut"] = m_sink;
    m_sinkProxy = zp::remote::ExportObject(facets);
    WriteClientLog("Advising on notification event sink");
    DWORD cookie = 0;
    const BOOL bAdvised = ZPInterfaceHelper::ConnectionAdvise(
        m_pBroadcast, GetClientAuthInfo(), "IMessageOut", m_sinkProxy->ice_facet("IMessageOut"), &cookie);
    WriteClientLog("Advise on notification event sink complete");
    // Without the advise m_dwCookie stays 0 and IsConnected is false, but m_pBroadcast is set, so
    // sending still works.
    if (!bAdvised)
    {
        zp::ui::UiMessageBox(nullptr, admin_text::kNoAdvise, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    m_dwCookie = cookie;
}

// The order matters: the servant loses its owner first, so no message reaches a half-destroyed
// object. The unadvise needs m_pBroadcast and therefore precedes its release, and the servant is
// unexported last, after the server has been told to drop it.
CAdminBroadcastSink::~CAdminBroadcastSink()
{
    if (m_sink)
        m_sink->owner = nullptr;
    if (m_dwCookie != 0)
        (void)ZPInterfaceHelper::ConnectionUnadvise(m_pBroadcast, "IMessageOut", m_dwCookie,
                                                    GetClientAuthInfo());
    m_dwCookie = 0;
    if (m_bPinged)
        UnregisterPingInterface(m_dwPingCookie);
    m_pBroadcast.reset();
    m_object.reset();
    if (m_sinkProxy)
        zp::remote::UnexportObject(m_sinkProxy);
}

// Returns 0 because the user has already been told; callers show a message for any other value.
long CAdminBroadcastSink::NoSink()
{
    zp::ui::UiMessageBox(nullptr, admin_text::kNoBroadcastInterface,
                         zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    return 0;
}

long CAdminBroadcastSink::SendBroadcast(long lToken, const std::string& message)
{
    if (!m_pBroadcast)
        return NoSink();
    const auto broadcast = Ice::uncheckedCast<N::IBroadcastMessagePrx>(m_pBroadcast);
    int nCode = 0;
    const int token = static_cast<int>(lToken);
    // A failed call is reported here and becomes 0, while a code from the server is returned for
    // the caller to show.
    const HRESULT hr = zp::remote::Modal([&] { return broadcast->SendBroadcast(token, message, nCode); });
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return 0;
    }
    return nCode;
}

CBroadcastNotifyDlg* CAdminBroadcastSink::GetLastPopup() const
{
    return m_pLastPopup.data();
}

HRESULT CAdminBroadcastSink::OnMessage(const std::string& message)
{
    // Each message its own window; earlier ones stay open.
    auto* popup = new CBroadcastNotifyDlg(message, m_mainWindow ? m_mainWindow() : nullptr);
    // Taken before Create, because showing the pop-up may change the active window.
    QPointer<QWidget> active = QApplication::activeWindow();
    if (!popup->Create())
        return S_OK;
    popup->raise();
    // The window the user works in keeps the focus, also where the platform activates a shown window
    // anyway (its activation arrives after the show).
    if (active != nullptr)
        QTimer::singleShot(0, active,
                           [active]
                           {
                               if (QApplication::activeWindow() != active)
                                   active->activateWindow();
                           });
    m_pLastPopup = popup;
    return S_OK;
}
