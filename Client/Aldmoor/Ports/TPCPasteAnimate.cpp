/*
 * Writes one port's compensation and input power to the unit above it while a progress dialog is
 * up. The five-argument Execute stores the request and the session token in members and calls Run;
 * the Execute override hands Paste to a worker, and Paste climbs from port to card to unit before
 * it sends the values. The outcome travels back through m_hrResult, which CRemoteTpcPaste reads
 * once the dialog is over.
 */
#include "Client/Aldmoor/Ports/TPCPasteAnimate.h"

#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Common/ClientSession.h"
#include "Remote/Modal.h"
#include "Ui/StringTable.h"

#include "BRENMARSHLibUnits.h"
#include "PIMBROOKLib.h"

namespace
{
constexpr UINT kTpcAnimation = 209;

class CRemoteTpcPaste final : public ITpcPasteCalls
{
public:
    CRemoteTpcPaste(std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> q,
                    std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> h, QWidget* parent)
        : m_q(std::move(q)), m_h(std::move(h)), m_parent(parent)
    {
    }
    HRESULT PasteToUnit(long lPortUid, const Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware) override
    {
        CTPCPasteAnimate paste(m_parent);
        paste.Execute(m_q, m_h, lPortUid, hardware.testPointComp, hardware.maxInputPower);
        return paste.m_hrResult;
    }

private:
    std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> m_q;
    std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> m_h;
    QWidget* m_parent;
};
} // namespace

CTPCPasteAnimate::CTPCPasteAnimate(QWidget* parent) : CAnimateDialogMgr(parent) {}

CTPCPasteAnimate::~CTPCPasteAnimate()
{
    // The worker's lambda holds this and reads members of this class, so it has to stop here; by
    // the time the base destructor runs, those members are already gone.
    StopWorker();
}

void CTPCPasteAnimate::Execute(std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> pQNBProperties,
                               std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> pHierarchy, long lPortUID,
                               double testPointComp, double maxInputPower)
{
    AddPortStrings();
    m_pQNBProperties = std::move(pQNBProperties);
    m_pHierarchy = std::move(pHierarchy);
    m_lPortUID = lPortUID;
    m_testPointComp = testPointComp;
    m_maxInputPower = maxInputPower;
    m_nToken = static_cast<int>(GetSecurityToken());
    SetStatusText(zp::ui::LoadResString(IDS_PORT_TPC_STATUS));
    Run(kTpcAnimation, zp::ui::LoadResString(IDS_PORT_TPC_CAPTION), 1, FALSE, TRUE);
}

BOOL CTPCPasteAnimate::Execute()
{
    // Covers the early return in Paste: without a properties proxy no call is made, and the caller
    // sees E_FAIL instead of the result of an earlier run.
    m_hrResult = E_FAIL;
    RunWorker([this](std::stop_token) { Paste(); });
    EndDialog(1);
    return FALSE;
}

void CTPCPasteAnimate::Paste()
{
    const auto qnb = m_pQNBProperties;
    const auto hierarchy = m_pHierarchy;
    if (!qnb)
        return;
    const int token = m_nToken;
    // A port whose card or unit is not found goes out with unit 0; the server's answer tells.
    int card = 0, unit = 0;
    if (hierarchy)
    {
        // Two steps up the hierarchy, each kept only on success: port 812 may give card 40, and
        // card 40 may give unit 7. found is set back to 0 in between, so a card number cannot pass
        // for a unit.
        int found = 0;
        if (SUCCEEDED(zp::remote::Modal(
                [&] {
                    return static_cast<HRESULT>(
                        hierarchy->GetParent(token, static_cast<int>(m_lPortUID), found));
                })))
            card = found;
        found = unit;
        if (SUCCEEDED(zp::remote::Modal(
                [&] { return static_cast<HRESULT>(hierarchy->GetParent(token, card, found)); })))
            unit = found;
    }
    Zephrin::Brenmarsh::PORTHARDWAREPROP hardware;
    hardware.testPointComp = m_testPointComp;
    hardware.maxInputPower = m_maxInputPower;
    m_hrResult =
        zp::remote::Modal([&] { return static_cast<HRESULT>(qnb->SetHWProperties(token, unit, hardware)); });
}

std::unique_ptr<ITpcPasteCalls>
MakeRemoteTpcPaste(std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> pQNB,
                   std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> pHierarchy, QWidget* parent)
{
    return std::make_unique<CRemoteTpcPaste>(std::move(pQNB), std::move(pHierarchy), parent);
}
