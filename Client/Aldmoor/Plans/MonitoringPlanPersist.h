// A port's monitoring plan written to a CSV file and read back as the port's new plan (the port's Import
// and Export Monitoring Plan commands). Both go through the plan model; an import checks the whole file
// before anything reaches the server and then saves a complete new plan or nothing. One object per
// command; GUI thread.
#pragma once

#include "Com/Types.h"

#include <memory>
#include <string>

namespace Zephrin::Brenmarsh
{
class IMonitoringPlanEditPrx;
}

class CMonitoringPlanPersist
{
public:
    // Fetches the port's card range (GetJbnFreqRange).
    CMonitoringPlanPersist(long lPortUid,
                           std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> pPlanEdit);
    virtual ~CMonitoringPlanPersist();
    CMonitoringPlanPersist(const CMonitoringPlanPersist&) = delete;
    CMonitoringPlanPersist& operator=(const CMonitoringPlanPersist&) = delete;

    // Everything is reported to the user.
    void Import();
    void Export();
    // The file dialog (open or save) through the Ui service in the client's export folder; the chosen path,
    // empty on Cancel.
    std::string PromptFileName(BOOL bOpen);

    // The proposed name of the file dialogs for a "ZephrinClientDir" value.
    static std::string ProposedName(const std::string& clientDir);

    double GetMinFreq() const { return m_dMinFreq; }
    double GetMaxFreq() const { return m_dMaxFreq; }

private:
    std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> m_pPlanEdit;
    long m_lPortUid;
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
};
