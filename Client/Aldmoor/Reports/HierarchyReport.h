// The system configuration report: the whole installation as the central server knows it (the system
// controller, every control unit with its modem and the cards in its slots, every port of every card),
// read through the front's IConfigReport and streamed as one report session, published with template 20.
// One object per report, on the stack of the report's caller. GUI thread.
#pragma once

#include "Client/Aldmoor/Reports/ReportDriver.h"

#include <memory>
#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
class IConfigReportPrx;
struct QNBINFO;
} // namespace Zephrin::Brenmarsh

// One card found while the unit sections are written.
struct CMyJbnInfo
{
    long uid = 0;
    std::string label;
    std::string qnbLabel;
    std::string qnbLocation;
    long slot = 0;
    std::string serialNumber;
};

class CHierarchyReport
{
public:
    CHierarchyReport();
    virtual ~CHierarchyReport();
    CHierarchyReport(const CHierarchyReport&) = delete;
    CHierarchyReport& operator=(const CHierarchyReport&) = delete;

    // Builds and publishes the report; nothing, and no message, when IConfigReport cannot be had.
    void WriteSystemConfigReport();

    // The flag cell: "E " then "T " (thresholds) or "B " (modems: broadcasting), "A ", "M " (ports:
    // monitoring) when enabled; " " alone when not.
    static std::string FlagCell(long enabled, long second, UINT nSecondId, long alarms, BOOL bWithMonitoring,
                                long monitoring);

private:
    void WriteUnitSection(const Zephrin::Brenmarsh::QNBINFO& unit);
    void WriteCardSection(const CMyJbnInfo& card);
    void WriteEmptySection();
    void Row(const std::vector<std::string>& cells);

    CReportDriver m_report;
    std::shared_ptr<Zephrin::Brenmarsh::IConfigReportPrx> m_pConfigReport;
    long m_lToken = 0;
    std::vector<CMyJbnInfo> m_cards;
};
