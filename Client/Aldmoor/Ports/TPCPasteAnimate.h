// The port's test point compensation and attenuation written to every port of its control unit in one
// SetHWProperties call, on a worker thread behind the progress dialog ("Hardware Properties" / "Setting
// properties for all JBN ports."). The worker gets copies of the proxies (thread-safe) and the token read on
// the GUI thread and calls directly from its plain thread; the GUI thread paints meanwhile. GUI thread.
#pragma once

#include "Client/Aldmoor/Ports/JbnPortCalls.h"
#include "Com/HResult.h"
#include "Common/AnimateDialogMgr.h"

#include <memory>

namespace Zephrin::Brenmarsh
{
class IQNBPropertiesPrx;
}
namespace Zephrin::Pimbrook
{
class IHierarchyPrx;
}

class CTPCPasteAnimate : public CAnimateDialogMgr
{
public:
    explicit CTPCPasteAnimate(QWidget* parent = nullptr);
    ~CTPCPasteAnimate() override;

    // Runs the dialog until the worker is done; the server's result in m_hrResult.
    void Execute(std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> pQNBProperties,
                 std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> pHierarchy, long lPortUID,
                 double testPointComp, double maxInputPower);
    BOOL Execute() override;

    HRESULT m_hrResult = E_UNEXPECTED;

private:
    void Paste();

    std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> m_pQNBProperties;
    std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> m_pHierarchy;
    long m_lPortUID = 0;
    double m_testPointComp = 0.0;
    double m_maxInputPower = 0.0;
    int m_nToken = 0;
};

// The remote form of the paste: a CTPCPasteAnimate over the proxies for each call.
std::unique_ptr<ITpcPasteCalls>
MakeRemoteTpcPaste(std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> pQNB,
                   std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> pHierarchy, QWidget* parent);
