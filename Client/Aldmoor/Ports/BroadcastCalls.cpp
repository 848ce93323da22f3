/*
 * Carries the broadcast calls of a port to the central server and translates between
 * CBroadcastRecord and the wire structure. MakeRemoteBroadcastCalls creates the object and
 * connects it, and hands it out only if that succeeded, so the other methods use the proxy without
 * testing it. Each call runs inside Modal and gives back the HRESULT that comes out of it. The
 * edit token from GetBroadcastProperties is meant to be passed on to
 * VerifyAndSetBroadcastProperties.
 */
#include "Client/Aldmoor/Ports/BroadcastCalls.h"

#include "Client/Aldmoor/ServerInterfacePtr.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibBroadcast.h"

#include <Ice/Proxy.h>

namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr CLSID kBroadcastPortManager = MakeGuid("{e1e1f603-5464-11d1-b74d-00a0c909e2dc}");

// Copies every field, the start date included, so a record that was loaded and then changed in
// part goes back with its other values intact.
B::BROADCASTPROP ToWire(const CBroadcastRecord& record)
{
    B::BROADCASTPROP wire;
    wire.startFreq = record.startFreq;
    wire.stopFreq = record.stopFreq;
    wire.dwellTime = static_cast<int>(record.dwellTime);
    wire.notes = record.notes;
    wire.startDate = record.startDate;
    return wire;
}

class CRemoteBroadcastCalls final : public IBroadcastEditCalls
{
public:
    HRESULT Connect()
    {
        const HRESULT hr = m_link.CreateInstance(kBroadcastPortManager, "IBroadcastEdit", "IZephrinPingZP");
        // The unchecked cast does not ask the server whether the object has this interface; it
        // relies on CreateInstance having been given "IBroadcastEdit".
        if (SUCCEEDED(hr))
            m_edit = Ice::uncheckedCast<B::IBroadcastEditPrx>(m_link.Interface());
        return hr;
    }

    HRESULT AddToBroadcast(long lToken, long lUid) override
    {
        return zp::remote::Modal(
            [&] { return m_edit->AddToBroadcast(static_cast<int>(lToken), static_cast<int>(lUid)); });
    }
    HRESULT RemoveFromBroadcast(long lToken, long lUid) override
    {
        return zp::remote::Modal(
            [&] { return m_edit->RemoveFromBroadcast(static_cast<int>(lToken), static_cast<int>(lUid)); });
    }
    // Both outputs are written after the success check, so on failure the caller's token and
    // record keep their former contents.
    HRESULT GetBroadcastProperties(long lToken, long lUid, unsigned long& editToken,
                                   CBroadcastRecord& record) override
    {
        int token = 0;
        B::BROADCASTPROP wire;
        const HRESULT hr = zp::remote::Modal(
            [&] {
                return m_edit->GetBroadcastProperties(static_cast<int>(lToken), static_cast<int>(lUid), token,
                                                      wire);
            });
        if (FAILED(hr))
            return hr;
        // Going through unsigned int keeps the 32 bits from being sign-extended where unsigned
        // long is wider: a wire token of -1 becomes 4294967295, and the cast to int in
        // VerifyAndSetBroadcastProperties turns it back into -1.
        editToken = static_cast<unsigned int>(token);
        record.startFreq = wire.startFreq;
        record.stopFreq = wire.stopFreq;
        record.dwellTime = static_cast<unsigned int>(wire.dwellTime);
        record.notes = wire.notes;
        record.startDate = wire.startDate;
        return hr;
    }
    HRESULT SetBroadcastProperties(long lToken, long lUid, const CBroadcastRecord& record) override
    {
        const B::BROADCASTPROP wire = ToWire(record);
        return zp::remote::Modal(
            [&] {
                return m_edit->SetBroadcastProperties(static_cast<int>(lToken), static_cast<int>(lUid), wire);
            });
    }
    HRESULT VerifyAndSetBroadcastProperties(long lToken, long lUid, unsigned long editToken,
                                            const CBroadcastRecord& record) override
    {
        const B::BROADCASTPROP wire = ToWire(record);
        return zp::remote::Modal(
            [&]
            {
                return m_edit->VerifyAndSetBroadcastProperties(
                    static_cast<int>(lToken), static_cast<int>(lUid), static_cast<int>(editToken), wire);
            });
    }

private:
    // Declared before m_edit and therefore destroyed after it, so the typed proxy is released
    // while the link still exists.
    CServerInterfacePtr m_link;
    std::shared_ptr<B::IBroadcastEditPrx> m_edit;
};
} // namespace

// hr is written on success as well, so the caller can read it in either case.
std::unique_ptr<IBroadcastEditCalls> MakeRemoteBroadcastCalls(HRESULT& hr)
{
    auto calls = std::make_unique<CRemoteBroadcastCalls>();
    hr = calls->Connect();
    if (FAILED(hr))
        return nullptr;
    return calls;
}
