// The progress of the New control unit wizard's add: one blocking AddQNB from the first tick (the tree's
// echo writes the "Adding" lines meanwhile), then, for the answers that leave the unit still connecting,
// a wait on IsInitialized at 2-second ticks for up to 900 seconds.
//
//   first phase --S_OK / other success--> IDOK (m_lNewUid: the UID AddQNB returned)
//               --0x80044020, 0x80044116, 0x80044000, other failure--> message, IDCANCEL
//               --0x00044110..0x00044117--> status text, waiting on the returned UID
//               --0x800706BE (the link broke)--> "Error, but retrying", waiting on the unit the tree
//                 announces, taken only when its stored address is the address typed
//               --0x80010005--> AddQNB again at the next tick
//   waiting     --IsInitialized S_OK--> IDOK; 0x80044010 or another success: wait; failure: IDCANCEL
//               --tick 900 / 2 + 1--> our time-out message, IDCANCEL (the server may still add the unit)
// GUI thread.
#pragma once

#include "Common/AnimateDialogMgr.h"

#include <functional>
#include <memory>
#include <string>

class IQnbManagementCalls;
class IQnbPropertiesCalls;
namespace Zephrin::Brenmarsh
{
struct QNBCOMMPROP;
}

class CAddQnbAnimate : public CAnimateDialogMgr
{
public:
    explicit CAddQnbAnimate(QWidget* parent = nullptr);
    ~CAddQnbAnimate() override;

    // The management interface adds, the properties interface reads an announced unit's address.
    void SetParameters(IQnbManagementCalls* pManagement, IQnbPropertiesCalls* pProperties,
                       const Zephrin::Brenmarsh::QNBCOMMPROP& comm, long lUid);
    BOOL Execute() override;
    // The hierarchy view's read of the new unit's model; none: the main window's view.
    void SetModelFetcher(std::function<void(long)> fetch) { m_fetchModel = std::move(fetch); }

    static constexpr int kTickSeconds = 2;
    static constexpr int kWaitSeconds = 900;

    long m_lNewUid = 0;
    BOOL m_bContinue = TRUE;
    int m_nTicks = 0;
    BOOL m_bWaitingForUnit = FALSE;
    // The wait began after a broken link: the UID comes from the tree's announcement.
    BOOL m_bFromBrokenLink = FALSE;
    BOOL m_bTimedOut = FALSE;

private:
    BOOL Wait();
    void Finish(int nCode);
    bool AnnouncedAtTypedAddress(long lUid);

    IQnbManagementCalls* m_pManagement = nullptr;
    IQnbPropertiesCalls* m_pProperties = nullptr;
    std::unique_ptr<Zephrin::Brenmarsh::QNBCOMMPROP> m_pComm;
    std::function<void(long)> m_fetchModel;
    long m_lCheckedUid = 0;
    bool m_bCheckedMatches = false;
};
