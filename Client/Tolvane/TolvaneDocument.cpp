/*
 * Forwards automation calls to the analyzer's document and describes its class for registration.
 * The servant that MakeTolvaneDocument returns keeps references to the document and the frame; the
 * launch methods go through Shown before they reach the document, while the two setters go
 * straight to it and leave the window as it is. TolvaneRegistration needs neither object, so it
 * can run before they exist.
 */
#include "Client/Tolvane/TolvaneDocument.h"

#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/MainFrame.h"

#include "Com/ClassRegistration.h"
#include "Remote/Automation.h"
#include "Ui/UiService.h"

#include <Ice/Current.h>
#include <Ice/Object.h>

#include "Tolvane.h"

namespace
{
class CTolvaneDocumentServant final : public Zephrin::Tolvane::IDemodAnalyzer
{
public:
    // Holds plain references: the document and the frame must outlive every call that reaches the
    // servant, however long its shared pointer is kept.
    CTolvaneDocumentServant(CDemodAnalyzerDoc& doc, CMainFrame& frame) : m_doc(doc), m_frame(frame) {}

    void LaunchDemodAnalyzer(int uid, std::string classId, std::string serverName, int token, short units,
                             std::string portName, const Ice::Current&) override
    {
        Shown();
        zp::ui::CWaitCursor cursor;
        m_doc.LaunchDemodAnalyzer(uid, classId, serverName, token, units, portName);
    }
    void LaunchDemodAnalyzerSnapshot(int snapshotUid, int token, std::string serverName,
                                     const Ice::Current&) override
    {
        Shown();
        zp::ui::CWaitCursor cursor;
        m_doc.LaunchDemodAnalyzerSnapshot(snapshotUid, token, serverName);
    }
    void LaunchDemodAnalyzerImport(std::string path, int token, std::string serverName,
                                   const Ice::Current&) override
    {
        Shown();
        zp::ui::CWaitCursor cursor;
        m_doc.LaunchDemodAnalyzerImport(path, token, serverName);
    }
    void SetFreqRange(double lowestMHz, double highestMHz, const Ice::Current&) override
    {
        m_doc.SetFreqRange(lowestMHz, highestMHz);
    }
    void SetJBNModelNumber(std::string modelNumber, const Ice::Current&) override
    {
        m_doc.SetJBNModelNumber(modelNumber);
    }

private:
    void Shown()
    {
        // A second launch into a visible window does not activate the frame again; user control is
        // set on each launch regardless.
        if (!m_frame.isVisible())
            m_frame.ActivateFrame();
        zp::remote::SetUserControl(true);
    }

    CDemodAnalyzerDoc& m_doc;
    CMainFrame& m_frame;
};
} // namespace

std::shared_ptr<Ice::Object> MakeTolvaneDocument(CDemodAnalyzerDoc& doc, CMainFrame& frame)
{
    return std::make_shared<CTolvaneDocumentServant>(doc, frame);
}

zp::com::ClassRegistration TolvaneRegistration()
{
    zp::com::ClassRegistration registration;
    (void)GUIDFromString(Zephrin::Tolvane::CLSIDDemodAnalyzer, &registration.clsid);
    registration.description = "REVeda Document";
    // Built once, on the first call, and kept for the life of the program, so the joined text
    // outlasts the registration that is returned.
    static const std::string versioned = std::string(Zephrin::Tolvane::ProgIDDemodAnalyzer) + ".1";
    registration.progId = versioned;
    registration.versionIndependentProgId = Zephrin::Tolvane::ProgIDDemodAnalyzer;
    return registration;
}
