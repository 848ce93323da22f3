// The client's broadcast listener: one BroadcastMessage object at the notification server with this
// client's IMessageOut sink advised on it, made at start-up and kept until the exit. Each message that
// arrives opens its own modeless pop-up over the main window; the same object sends the administrator's
// broadcasts. Main (GUI) thread: the sink's calls arrive there through the apartment.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}
class CBroadcastNotifyDlg;
class QWidget;

class CAdminBroadcastSink
{
public:
    // Creates the object (pinged through "IZephrinPingNS") and advises the sink; each failure shows its
    // text ("Broadcast client can not CreateInstance (%1)", "Notification Client Can Not Advise") and the
    // client runs on without broadcasts. mainWindow gives the pop-ups' parent when a message comes.
    explicit CAdminBroadcastSink(std::function<QWidget*()> mainWindow);
    // Unadvises before it releases the object.
    ~CAdminBroadcastSink();
    CAdminBroadcastSink(const CAdminBroadcastSink&) = delete;
    CAdminBroadcastSink& operator=(const CAdminBroadcastSink&) = delete;

    // IBroadcastMessage::SendBroadcast with the token; its return code. Without the object: "Broadcast
    // client interface pointer is invalid, Can not send." and 0.
    long SendBroadcast(long lToken, const std::string& message);
    // What a caller without any sink answers (the same text and 0).
    static long NoSink();

    // IMessageOut::SendMessage: a new pop-up with the text, centred in the screen's available area without
    // taking the focus; earlier pop-ups stay. S_OK.
    HRESULT OnMessage(const std::string& message);

    bool IsConnected() const { return m_dwCookie != 0; }
    // The object at the notification server (null when it could not be made).
    const std::shared_ptr<Ice::ObjectPrx>& GetBroadcastObject() const { return m_pBroadcast; }
    // The most recent pop-up while it is open.
    CBroadcastNotifyDlg* GetLastPopup() const;

private:
    struct Sink;

    std::function<QWidget*()> m_mainWindow;
    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Ice::ObjectPrx> m_pBroadcast;
    DWORD m_dwPingCookie = 0;
    bool m_bPinged = false;
    DWORD m_dwCookie = 0;
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<Ice::ObjectPrx> m_sinkProxy;
    QPointer<CBroadcastNotifyDlg> m_pLastPopup;
};
