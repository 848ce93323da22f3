/*
 * Serves the automation calls on the document. Each launch first brings up the window and gives
 * the user control, then hands its arguments on. The variants with threshold names hold the
 * converted names for the length of the call and turn a failed HRESULT into an Ice exception. The
 * servant keeps plain references, so the document and the frame must outlive it.
 */
#include "Client/Kestling/KestlingDocument.h"

#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"

#include "Com/Variant.h"
#include "Remote/Automation.h"
#include "Remote/VariantWire.h"

#include <Ice/Ice.h>

#include "Kestling.h"

namespace
{
// The names array as the document reads it; a failed read reaches the caller as an automation error.
class CPSVWireNames
{
public:
    explicit CPSVWireNames(const std::shared_ptr<Zephrin::Types::Variant>& wire)
    {
        // Initialized before the conversion, so that the destructor's VariantClear meets a valid
        // VARIANT even when the conversion fails.
        VariantInit(&m_value);
        m_hr = zp::remote::VariantFromWire(wire, &m_value);
    }
    ~CPSVWireNames() { (void)VariantClear(&m_value); }
    // A copy would clear the same contents a second time.
    CPSVWireNames(const CPSVWireNames&) = delete;
    CPSVWireNames& operator=(const CPSVWireNames&) = delete;
    // The VARIANT stays owned here, so the pointer holds only as long as this object. A failed
    // conversion gives null, not a half-read value.
    const VARIANT* Value() const { return SUCCEEDED(m_hr) ? &m_value : nullptr; }

private:
    VARIANT m_value;
    HRESULT m_hr;
};

void PSVThrowAutomationError(HRESULT hr)
{
    char text[64];
    // E_INVALIDARG, for example, reads "threshold names: 0x80070057", well within the 64
    // characters.
    std::snprintf(text, sizeof text, "threshold names: %#x", static_cast<unsigned>(hr));
    throw Ice::UnknownException(__FILE__, __LINE__, text);
}

class CKestlingDocumentServant final : public Zephrin::Kestling::IPerformanceStatisticsView
{
public:
    CKestlingDocumentServant(CPerformanceStatisticsViewDoc& doc, CPSVMainFrame& frame)
        : m_doc(doc), m_frame(frame)
    {
    }

    void LaunchPSV(int uid, std::string serverClassId, std::string serverName, int token, std::string label,
                   short units, const Ice::Current&) override
    {
        Shown();
        m_doc.LaunchPSV(uid, serverClassId, serverName, token, label, units);
    }
    void LaunchWithDates(int uid, std::string serverClassId, std::string serverName, int token,
                         std::string label, double start, double stop, short units,
                         const Ice::Current&) override
    {
        Shown();
        m_doc.LaunchWithDates(uid, serverClassId, serverName, token, label, start, stop, units);
    }
    void LaunchPSVWithThreshNames(int uid, std::string serverClassId, std::string serverName, int token,
                                  std::string label, short units,
                                  std::shared_ptr<Zephrin::Types::Variant> thresholdNames,
                                  const Ice::Current&) override
    {
        Shown();
        // A named local, so the pointer handed to the document stays valid until the launch
        // returns.
        const CPSVWireNames names(thresholdNames);
        const HRESULT hr = m_doc.LaunchPSVWithThreshNames(uid, serverClassId, serverName, token, label, units,
                                                          names.Value());
        if (FAILED(hr))
            PSVThrowAutomationError(hr);
    }
    void LaunchWithDatesAndThreshNames(int uid, std::string serverClassId, std::string serverName, int token,
                                       std::string label, double start, double stop, short units,
                                       std::shared_ptr<Zephrin::Types::Variant> thresholdNames,
                                       const Ice::Current&) override
    {
        Shown();
        const CPSVWireNames names(thresholdNames);
        const HRESULT hr = m_doc.LaunchWithDatesAndThreshNames(uid, serverClassId, serverName, token, label,
                                                               start, stop, units, names.Value());
        if (FAILED(hr))
            PSVThrowAutomationError(hr);
    }
    // Unlike the launches this does not call Shown(), so a new range neither brings up a hidden
    // window nor changes who controls the program.
    void SetFreqRange(double startMHz, double stopMHz, const Ice::Current&) override
    {
        m_doc.SetFreqRange(startMHz, stopMHz);
    }

private:
    void Shown()
    {
        // A window already visible is not activated again, so a later launch does not force it
        // back to its normal size.
        if (!m_frame.isVisible())
            m_frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
        zp::remote::SetUserControl(true);
    }

    CPerformanceStatisticsViewDoc& m_doc;
    CPSVMainFrame& m_frame;
};
} // namespace

std::shared_ptr<Ice::Object> MakeKestlingDocument(CPerformanceStatisticsViewDoc& doc, CPSVMainFrame& frame)
{
    // Returned as the base class, which is why the header can do with a forward declaration of
    // Ice::Object.
    return std::make_shared<CKestlingDocumentServant>(doc, frame);
}
