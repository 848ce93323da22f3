/*
 * Carries the port property calls to the server: each method wraps one proxy call in Modal,
 * narrows the token and port id to int, and returns the HRESULT unchanged. Plain numbers come back
 * through a local int and reach the caller only on success. The factory at the end refuses a null
 * proxy, which is why the methods use m_p unchecked.
 */
#include "Client/Aldmoor/Ports/JbnPortCalls.h"

#include "Client/Aldmoor/Ports/JbnPortRecords.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"

namespace
{
namespace B = Zephrin::Brenmarsh;

class CRemotePortProperties final : public IJbnPortPropertiesCalls
{
public:
    explicit CRemotePortProperties(std::shared_ptr<B::IJBNPortPropertiesPrx> p) : m_p(std::move(p)) {}

    HRESULT GetAll(long lToken, long lUid, CJbnPortRecords& r) override
    {
        // The four property records are filled directly by the call, while psvTime and version are
        // copied only on success, so r is complete only when the result succeeded.
        int psv = 0, version = 0;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_p->GetAll(static_cast<int>(lToken), static_cast<int>(lUid), r.general, r.hardware,
                                   r.notes, r.status, psv, version);
            });
        if (SUCCEEDED(hr))
        {
            r.psvTime = psv;
            r.version = static_cast<unsigned int>(version);
        }
        return hr;
    }
    HRESULT VerifyAndSetAll(long lToken, long lUid, const CJbnPortRecords& r, std::string& lastUser) override
    {
        // The call needs a place for the general record it returns. It is dropped here, and r is
        // const, so the caller's records stay as they were.
        B::GENERALPROP out;
        return zp::remote::Modal(
            [&]
            {
                return m_p->VerifyAndSetAll(static_cast<int>(lToken), static_cast<int>(lUid),
                                            static_cast<int>(r.version), r.general, r.hardware, r.notes,
                                            r.status, out, lastUser);
            });
    }
    // Unlike VerifyAndSetAll this sends no version, so the server gets nothing to compare with the
    // records that were loaded.
    HRESULT SetAll(long lToken, long lUid, const CJbnPortRecords& r) override
    {
        B::GENERALPROP out;
        return zp::remote::Modal(
            [&]
            {
                return m_p->SetAll(static_cast<int>(lToken), static_cast<int>(lUid), r.general, r.hardware,
                                   r.notes, r.status, out);
            });
    }
    HRESULT GetVersionNumber(long lToken, long lUid, unsigned long& version) override
    {
        int v = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_p->GetVersionNumber(static_cast<int>(lToken), static_cast<int>(lUid), v); });
        // Going through unsigned int keeps the 32-bit pattern where long is wider: -1 arrives as
        // 4294967295, not as a sign-extended value.
        if (SUCCEEDED(hr))
            version = static_cast<unsigned int>(v);
        return hr;
    }
    HRESULT PurgePerformance(long lToken, long lUid, long& time) override
    {
        int t = 0;
        const HRESULT hr = zp::remote::Modal(
            [&] { return m_p->PurgePerformance(static_cast<int>(lToken), static_cast<int>(lUid), t); });
        if (SUCCEEDED(hr))
            time = t;
        return hr;
    }

private:
    std::shared_ptr<B::IJBNPortPropertiesPrx> m_p;
};
} // namespace

std::unique_ptr<IJbnPortPropertiesCalls>
MakeRemotePortPropertiesCalls(std::shared_ptr<B::IJBNPortPropertiesPrx> pProperties)
{
    if (!pProperties)
        return nullptr;
    return std::make_unique<CRemotePortProperties>(std::move(pProperties));
}
