// The progress of the New card wizard's add ("Adding JBN", 1-second ticks, no Cancel): one blocking AddJBN
// from the first tick, while the tree's echo writes the "Adding" lines of the card and its ports.
//
//   first tick --S_OK--> IDOK (m_lNewUid: the id AddJBN returned)
//              --0x800706BE (the link broke)--> waiting
//              --other failure--> ReportServerError, IDCANCEL
//   waiting    --no id yet--> the card the tree announced, taken only under this unit with the label typed
//              --GetVersionNumber 0x80044010 (still waiting on its unit)--> wait; any other answer--> IDOK
//              --tick 900--> our time-out message, IDCANCEL (the server may still add the card)
// GUI thread.
#pragma once

#include "Common/AnimateDialogMgr.h"

#include <functional>
#include <string>

class ICardManagementCalls;
class ICardPropertiesCalls;

class CAddJBNAnimate : public CAnimateDialogMgr
{
public:
    explicit CAddJBNAnimate(QWidget* parent = nullptr);

    void SetInterfaces(ICardManagementCalls* pManagement, ICardPropertiesCalls* pProperties);
    void SetParameters(long lToken, long lUnitUid, short nSlot, const std::string& label);
    BOOL Execute() override;
    // Whether an announced card is this add's; none: its node in the tree's table is under the unit and
    // bears the label typed.
    void SetCardMatcher(std::function<bool(long)> matcher) { m_matcher = std::move(matcher); }

    static constexpr int kTickSeconds = 1;
    static constexpr int kWaitSeconds = 900;

    long m_lNewUid = 0;
    BOOL m_bStarted = FALSE;
    BOOL m_bWaiting = FALSE;
    BOOL m_bTimedOut = FALSE;
    int m_nTicks = 0;
    int m_nEndCode = 0; // the code the add ended its dialog with (0: not yet)

private:
    BOOL Wait();
    void Finish(int nCode);
    bool IsOurCard(long lUid) const;

    ICardManagementCalls* m_pManagement = nullptr;
    ICardPropertiesCalls* m_pProperties = nullptr;
    long m_lToken = 0;
    long m_lUnitUid = 0;
    short m_nSlot = 0;
    std::string m_strLabel;
    std::function<bool(long)> m_matcher;
};
