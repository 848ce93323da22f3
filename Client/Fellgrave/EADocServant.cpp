/*
 * Turns automation calls that arrive through Ice into calls on the document and its frame. A
 * launch first brings the window up, then unpacks its wire variants into local VARIANTs, lends
 * them to the document for that one call and clears them on return. The servant keeps plain
 * references, so the document and the frame must outlive it.
 */
#include "Client/Fellgrave/EADocServant.h"

#include "Client/Fellgrave/EADocument.h"
#include "Client/Fellgrave/EAMainFrame.h"

#include "Com/Variant.h"
#include "Remote/Automation.h"
#include "Remote/VariantWire.h"

#include <Ice/Current.h>
#include <Ice/LocalException.h>
#include <Ice/Object.h>

#include "Fellgrave.h"

#include <cstdio>

namespace
{
// A VARIANT read from its wire form (its raw type kept), cleared with the object.
class CEAWireVariant
{
public:
    explicit CEAWireVariant(const std::shared_ptr<Zephrin::Types::Variant>& wire)
    {
        // Initialised before the conversion, so the destructor's VariantClear finds a valid
        // VARIANT even when VariantFromWire fails.
        VariantInit(&m_value);
        m_hr = zp::remote::VariantFromWire(wire, &m_value);
    }
    ~CEAWireVariant() { (void)VariantClear(&m_value); }
    // A copy would hold the same array pointer, and VariantClear would free it twice.
    CEAWireVariant(const CEAWireVariant&) = delete;
    CEAWireVariant& operator=(const CEAWireVariant&) = delete;
    // Null after a failed conversion: as alarm ids the document then takes four zeros, as names it
    // answers DISP_E_TYPEMISMATCH.
    const VARIANT* Value() const { return SUCCEEDED(m_hr) ? &m_value : nullptr; }

private:
    VARIANT m_value;
    HRESULT m_hr;
};

class CFellgraveDocumentServant final : public Zephrin::Fellgrave::IFellgrave
{
public:
    CFellgraveDocumentServant(ZP_CEADoc& doc, ZP_CEAMainFrame& frame) : m_doc(doc), m_frame(frame) {}

    void Run(int token, std::string server, std::string label, int uid,
             std::shared_ptr<Zephrin::Types::Variant> ids, int existOnly, short units,
             const Ice::Current&) override
    {
        Shown();
        const CEAWireVariant alarmIds(ids);
        m_doc.Run(token, server, label, uid, alarmIds.Value(), existOnly, units);
    }
    void RunWithThreshNames(int token, std::string server, std::string label, int uid,
                            std::shared_ptr<Zephrin::Types::Variant> ids, int existOnly, short units,
                            std::shared_ptr<Zephrin::Types::Variant> names, const Ice::Current&) override
    {
        Shown();
        const CEAWireVariant alarmIds(ids);
        const CEAWireVariant thresholdNames(names);
        const HRESULT hr = m_doc.RunWithThreshNames(token, server, label, uid, alarmIds.Value(), existOnly,
                                                    units, thresholdNames.Value());
        // Run has already taken effect here; only the names failed. An array of the wrong type
        // gives the text "threshold names: 0x80020005".
        if (FAILED(hr))
        {
            char text[64];
            std::snprintf(text, sizeof text, "threshold names: %#x", static_cast<unsigned>(hr));
            throw Ice::UnknownException(__FILE__, __LINE__, text);
        }
    }
    void SetFreqRange(double startMHz, double stopMHz, const Ice::Current&) override
    {
        m_doc.SetFreqRange(startMHz, stopMHz);
    }

private:
    void Shown()
    {
        // The placement is applied only to a hidden window, so a further launch leaves a visible
        // one where it is.
        if (!m_frame.isVisible())
        {
            m_frame.ApplyPlacement();
            m_frame.show();
        }
        // Started by another program's call: to the front.
        m_frame.raise();
        m_frame.activateWindow();
        zp::remote::SetUserControl(true);
    }

    ZP_CEADoc& m_doc;
    ZP_CEAMainFrame& m_frame;
};
} // namespace

std::shared_ptr<Ice::Object> MakeFellgraveDocument(ZP_CEADoc& doc, ZP_CEAMainFrame& frame)
{
    return std::make_shared<CFellgraveDocumentServant>(doc, frame);
}
