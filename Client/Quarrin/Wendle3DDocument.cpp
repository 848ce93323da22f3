/*
 * Lets an automation client bring up the 3D view and load it. The servant made by
 * MakeWendle3DDocument first sees that the main window is visible, then passes the call on: the
 * two snapshot calls go to the frame, the launch goes to the application. The launch's arrays
 * arrive as VARIANTs and are turned into plain vectors on the way, with their length bounded by
 * what was really sent.
 */
#include "Client/Quarrin/Wendle3DDocument.h"

#include "Client/Quarrin/MainFrame.h"
#include "Client/Quarrin/QuarrinText.h"
#include "Client/Quarrin/Wendle3DApp.h"

#include "Com/Variant.h"
#include "Remote/Automation.h"

#include <Ice/Current.h>
#include <Ice/Object.h>

#include "Wendle3D.h"

#include <algorithm>

namespace
{
// Holds plain references, so the application and the frame must outlive every shared pointer to
// the servant.
class CWendle3DDocumentServant final : public Zephrin::Wendle3D::IWendle3D
{
public:
    CWendle3DDocumentServant(CWendle3DApp& app, CMainFrame& frame) : m_app(app), m_frame(frame) {}

    void FATMV3DHistorical(int snapshotUid, int token, std::string serverName, const Ice::Current&) override
    {
        Shown();
        (void)m_frame.OnHistorical(false, snapshotUid, token, serverName);
    }
    void FAPMV3DHistorical(int snapshotUid, int token, std::string serverName, const Ice::Current&) override
    {
        Shown();
        (void)m_frame.OnHistorical(true, snapshotUid, token, serverName);
    }
    void LaunchWendle3D(int uid, std::string classId, std::string serverName, int token,
                        std::shared_ptr<Zephrin::Types::Variant> names,
                        std::shared_ptr<Zephrin::Types::Variant> cards,
                        std::shared_ptr<Zephrin::Types::Variant> ports, short count, short units,
                        const Ice::Current&) override
    {
        Shown();
        (void)m_app.LaunchWendle3D(uid, classId, serverName, token, Wendle3DTexts(names),
                                   Wendle3DNumbers(cards), Wendle3DNumbers(ports), count, units);
    }

private:
    void Shown()
    {
        if (!m_frame.isVisible())
            m_frame.show();
        zp::remote::SetUserControl(true);
    }

    CWendle3DApp& m_app;
    CMainFrame& m_frame;
};

// The element count of a 1-D array, bounded by what its sequence holds.
std::size_t Wendle3DElements(const Zephrin::Types::Variant& v, std::size_t held)
{
    // Negative counts are turned away before the cast, which would make them huge. A count of 5
    // over 3 held elements gives 3, so callers can index up to the result without a further check.
    if ((v.vt & VT_ARRAY) == 0 || v.bounds.size() != 1 || v.bounds[0].cElements < 0)
        return 0;
    return std::min(static_cast<std::size_t>(v.bounds[0].cElements), held);
}
} // namespace

std::shared_ptr<Ice::Object> MakeWendle3DDocument(CWendle3DApp& app, CMainFrame& frame)
{
    return std::make_shared<CWendle3DDocumentServant>(app, frame);
}

std::vector<std::string> Wendle3DTexts(const std::shared_ptr<Zephrin::Types::Variant>& value)
{
    // The type must match exactly: a lone BSTR, or an array with a further flag set, gives an
    // empty list.
    if (!value || value->vt != (VT_ARRAY | VT_BSTR))
        return {};
    const std::size_t n = Wendle3DElements(*value, value->texts.size());
    return {value->texts.begin(), value->texts.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<long> Wendle3DNumbers(const std::shared_ptr<Zephrin::Types::Variant>& value)
{
    if (!value)
        return {};
    // Only the array bit is masked off, so a scalar integer passes the switch too;
    // Wendle3DElements then gives 0 for it and the result is empty.
    switch (value->vt & ~VT_ARRAY)
    {
    case VT_I2:
    case VT_I4:
    case VT_UI2:
    case VT_UI4:
        break;
    default:
        return {};
    }
    const std::size_t n = Wendle3DElements(*value, value->integers.size());
    std::vector<long> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<long>(value->integers[i]));
    return out;
}

const char* Wendle3DDocumentClass::ClsidText()
{
    return "{6C6DBA63-55BF-11D1-B755-00A0C905D11B}";
}

const char* Wendle3DDocumentClass::ProgId()
{
    return "Wendle3D.Document";
}
