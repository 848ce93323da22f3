// The restore of a control unit: CRestoreQnbAnimate makes the one blocking IQNBRestore::Restore in its
// first tick; CQNBRestoreSink listens meanwhile on an object of its own of the hierarchy model (Pimbrookel,
// IQNBRestoreNotify) and collects what happened to each card and modem; CQNBRestoreReport shows the
// outcome afterwards. A sink that cannot connect leaves the restore running, with no card lines and an
// empty unit name. GUI thread (the sink's calls run on it while Restore blocks).
#pragma once

#include "Client/Aldmoor/Cards/CardRules.h"
#include "Common/AnimateDialogMgr.h"
#include "Ui/Dialog.h"

#include <memory>
#include <string>
#include <vector>

class CHierarchyTable;
class IQnbRestoreCalls;

class CQNBRestoreSink
{
public:
    // bConnect: advise on a Pimbrookel object of the sink's own (tests without servers pass false).
    explicit CQNBRestoreSink(bool bConnect = true);
    ~CQNBRestoreSink();
    CQNBRestoreSink(const CQNBRestoreSink&) = delete;
    CQNBRestoreSink& operator=(const CQNBRestoreSink&) = delete;

    void SetUnit(long lUid) { m_lUnitUid = lUid; }
    void SetTable(const CHierarchyTable* pTable) { m_pTable = pTable; }
    void SetProgress(CAnimateDialogMgr* pProgress) { m_pProgress = pProgress; }
    const std::vector<JBN_STATUS>& GetRecords() const { return m_arrRecords; }
    std::string GetStatusText() const { return m_strStatusText; }
    bool IsConnected() const { return m_dwAdviseCookie != 0; }

    // IQNBRestoreNotify.
    void QNBRestoreTaskBegin(long lSrcUid, long lTaskUid);
    void QNBRestoreJBNStatus(long lSrcUid, long lJbnUid, unsigned short nStartModel,
                             unsigned short nEndModel);

private:
    struct Link;
    BOOL Connect();

    std::string m_strStatusText;
    std::vector<JBN_STATUS> m_arrRecords;
    const CHierarchyTable* m_pTable = nullptr;
    long m_lUnitUid = 0;
    CAnimateDialogMgr* m_pProgress = nullptr;
    DWORD m_dwAdviseCookie = 0;
    std::unique_ptr<Link> m_pLink;
};

// "QNB Restore Successful" (13): the report in a read-only edit (57687) and OK.
class CQNBRestoreReport : public zp::ui::CDialog
{
public:
    explicit CQNBRestoreReport(QWidget* parent = nullptr);
    void SetText(const std::string& text) { m_strReport = text; }
    const std::string& GetText() const { return m_strReport; }

protected:
    BOOL OnInitDialog() override;

private:
    std::string m_strReport;
};

class CRestoreQnbAnimate : public CAnimateDialogMgr
{
public:
    explicit CRestoreQnbAnimate(QWidget* parent = nullptr);

    void SetRestoreTarget(IQnbRestoreCalls* pRestore, long lUnitUid);
    // Work on the first tick only; always FALSE.
    BOOL Execute() override;
    // Tests: the sink without its connection, the report's run (none: modal).
    void SetConnectSink(bool bConnect) { m_bConnectSink = bConnect; }
    void SetSinkHook(std::function<void(CQNBRestoreSink&)> hook) { m_sinkHook = std::move(hook); }
    void SetReportRunner(std::function<void(const std::string&)> runner)
    {
        m_reportRunner = std::move(runner);
    }

    BOOL m_bFirstTick = TRUE;

private:
    IQnbRestoreCalls* m_pRestore = nullptr;
    long m_lUnitUid = 0;
    bool m_bConnectSink = true;
    std::function<void(CQNBRestoreSink&)> m_sinkHook;
    std::function<void(const std::string&)> m_reportRunner;
};
