/*
 * Turns the remote launch calls of the automation document into calls on the application object.
 * Each call first brings the window up and then starts the live or the historical view. The
 * variants with threshold names go through the plain launch and afterwards hand the names to both
 * the application and the frame. The caller gets no result back: a failed live launch posts the
 * program's quit instead.
 */
#include "Client/Wendle/WendleDocument.h"

#include "Client/Wendle/MainFrame.h"
#include "Client/Wendle/WendleApp.h"
#include "Client/Wendle/WendleText.h"

#include "Com/Variant.h"
#include "Remote/Automation.h"

#include <Ice/Current.h>
#include <Ice/Object.h>

#include "Wendle.h"

namespace
{
class CWendleDocumentServant final : public Zephrin::Wendle::IWendle
{
public:
    CWendleDocumentServant(CWendleApp& app, CMainFrame& frame) : m_app(app), m_frame(frame) {}

    void WendleHistorical(int uid, int token, std::string serverName, const Ice::Current&) override
    {
        Shown();
        (void)m_app.WendleHistorical(uid, token, serverName);
        // Commands that need live data are off while a snapshot is on show, so the frame refreshes
        // them after the attempt, whether or not it succeeded.
        m_frame.UpdateCommands();
    }
    void LaunchWendle(int uid, std::string classId, std::string serverName, int token, std::string label,
                      int card, short unused, short units, const Ice::Current&) override
    {
        Shown();
        (void)m_app.LaunchWendle(uid, classId, serverName, token, label, card, unused, units);
    }
    void LaunchMVWithThreshNames(int uid, std::string classId, std::string serverName, int token,
                                 std::string label, int card, short unused, short units,
                                 std::shared_ptr<Zephrin::Types::Variant> names,
                                 const Ice::Current& current) override
    {
        LaunchWendle(uid, std::move(classId), std::move(serverName), token, std::move(label), card, unused,
                     units, current);
        std::array<std::string, 4> texts;
        // The names are applied whatever the launch came to; a value of another shape leaves the
        // names in force as they are.
        if (WendleThresholdNames(names, texts))
        {
            m_app.SetThresholdNames(texts);
            m_frame.ApplyThresholdNames(texts);
        }
    }
    void MVHistoricalWithThreshNames(int uid, int token, std::string serverName,
                                     std::shared_ptr<Zephrin::Types::Variant> names,
                                     const Ice::Current& current) override
    {
        WendleHistorical(uid, token, std::move(serverName), current);
        std::array<std::string, 4> texts;
        if (WendleThresholdNames(names, texts))
        {
            m_app.SetThresholdNames(texts);
            m_frame.ApplyThresholdNames(texts);
        }
    }

private:
    void Shown()
    {
        if (!m_frame.isVisible())
            m_frame.show();
        zp::remote::SetUserControl(true);
    }

    // Both are held by reference, so they must outlive the servant.
    CWendleApp& m_app;
    CMainFrame& m_frame;
};
} // namespace

std::shared_ptr<Ice::Object> MakeWendleDocument(CWendleApp& app, CMainFrame& frame)
{
    return std::make_shared<CWendleDocumentServant>(app, frame);
}

bool WendleThresholdNames(const std::shared_ptr<Zephrin::Types::Variant>& value,
                          std::array<std::string, 4>& names)
{
    // The length declared in the bounds and the number of texts that came are checked apart: 6
    // declared with 5 texts is refused although four would do, while 4 declared with 5 texts
    // passes. The tests run from left to right, so bounds[0] is read only once there is exactly
    // one dimension.
    if (!value || value->vt != (VT_ARRAY | VT_BSTR) || value->bounds.size() != 1 ||
        value->bounds[0].cElements < 4 || value->texts.size() < 4 ||
        value->texts.size() < static_cast<std::size_t>(value->bounds[0].cElements))
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        names[i] = value->texts[i];
    return true;
}

const char* WendleDocumentClass::ClsidText()
{
    return "{95779503-5292-11D1-B223-00E029058EB4}";
}

const char* WendleDocumentClass::ProgId()
{
    return "Wendle.Document";
}
