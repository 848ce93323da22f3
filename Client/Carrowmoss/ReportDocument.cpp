/*
 * Turns incoming Ice calls into calls on the report document. MakeReportDocument hands out one
 * servant as a plain Ice::Object. The content, table, repeat and publishing calls go straight to
 * CReportDoc, whose bool answers return to the caller, while JustPrint goes to the view together
 * with the document to publish. The servant keeps no state of its own besides its two references.
 */
#include "Client/Carrowmoss/ReportDocument.h"

#include "Client/Carrowmoss/ReportDoc.h"
#include "Client/Carrowmoss/ReportView.h"

#include <Ice/Current.h>
#include <Ice/Object.h>

#include "Carrowmoss.h"

namespace carrowmoss
{
namespace
{
class CReportDocumentServant final : public Zephrin::Carrowmoss::IReportDocument
{
public:
    CReportDocumentServant(CReportDoc& doc, CReportView& view) : m_doc(doc), m_view(view) {}

    bool AddCell(std::string text, const Ice::Current&) override { return m_doc.AddCell(text); }
    bool AddHeader(std::string text, const Ice::Current&) override { return m_doc.AddHeader(text); }
    bool AddFooter(std::string text, const Ice::Current&) override { return m_doc.AddFooter(text); }
    bool AddTextBlock(std::string text, const Ice::Current&) override { return m_doc.AddTextBlock(text); }
    bool AddImage(std::string path, const Ice::Current&) override { return m_doc.AddImage(path); }
    bool StartTable(const Ice::Current&) override { return m_doc.StartTable(); }
    bool StartRow(const Ice::Current&) override { return m_doc.StartRow(); }
    bool EndRow(const Ice::Current&) override { return m_doc.EndRow(); }
    bool EndTable(const Ice::Current&) override { return m_doc.EndTable(); }
    bool EndData(const Ice::Current&) override { return m_doc.EndData(); }
    bool InitReport(const Ice::Current&) override { return m_doc.InitReport(); }
    bool PublishReport(short templateNumber, const Ice::Current&) override
    {
        return m_doc.PublishReport(templateNumber);
    }
    // Goes through the view because the job needs both the merge and the view's printer. Nothing
    // is returned, so the outcome of the publishing stays on this side.
    void JustPrint(short templateNumber, const Ice::Current&) override
    {
        m_view.JustPrint(m_doc, templateNumber);
    }
    bool AddFormattedCell(std::string text, const Ice::Current&) override
    {
        return m_doc.AddFormattedCell(text);
    }
    void AddTitle(std::string title, const Ice::Current&) override { m_doc.AddTitle(title); }
    void StartRepeat(const Ice::Current&) override { m_doc.StartRepeat(); }
    void EndRepeat(const Ice::Current&) override { m_doc.EndRepeat(); }

private:
    // Neither object is owned. Both must outlive the servant, which can live on through shared
    // pointers after the caller of MakeReportDocument has dropped its own.
    CReportDoc& m_doc;
    CReportView& m_view;
};
} // namespace

std::shared_ptr<Ice::Object> MakeReportDocument(CReportDoc& doc, CReportView& view)
{
    return std::make_shared<CReportDocumentServant>(doc, view);
}
} // namespace carrowmoss
