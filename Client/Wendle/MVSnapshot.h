// The live viewer's snapshots in the snapshot catalogue (WendleSnapshotLog): Save stores what the view shows
// (the chart's state as its bytes, the settings, the port's identity and location) under a label the user
// types; Retrieve loads one back and makes the viewer a historical view of it. The object keeps the port
// data of the snapshot on show for the report. GUI thread only.
//
// Both stop at the first call that fails (an HRESULT or a return code other than 0), show its message and
// end the program. Retrieve asks for the chart state in a room of 20000 bytes, doubled while the catalogue
// answers "buffer too small" (10), up to 4 MiB.
#pragma once

#include "Client/ViewerCommon/ViewerLabelDialog.h"
#include "Com/HResult.h"

#include <cstdint>
#include <functional>
#include <string>

class CWendleApp;

// "Save Snapshot As" (dialog 268): the label, at most 255 characters.
class CMVSnapshotLabel final : public CViewerLabelDialog
{
public:
    static constexpr int kLabelEdit = 1009;
    static constexpr int kMaxLabel = 255;
    explicit CMVSnapshotLabel(QWidget* parent = nullptr);
    std::string m_strLabel;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};

class CMVSnapshot
{
public:
    static constexpr unsigned long kFirstRoom = 20000;
    static constexpr unsigned long kMostRoom = 4ul * 1024 * 1024;

    explicit CMVSnapshot(CWendleApp& app);

    // Asks for the label: TRUE with it, FALSE for Cancel (default: "Save Snapshot As").
    using LabelPrompt = std::function<bool(std::string& label)>;
    void SetLabelPrompt(LabelPrompt prompt) { m_prompt = std::move(prompt); }

    // TRUE when the snapshot was stored; FALSE for Cancel (nothing stored) or a failure (reported).
    bool Save();
    // TRUE when the snapshot is on show.
    bool Retrieve(long snapshotUid, long token, const std::string& server);

    // The OLE date as the catalogue keeps it: "%lf" in the C locale.
    static std::string DateText(double oleDate);

    const std::string& Label() const { return m_strLabel; }
    const std::string& User() const { return m_strUser; }
    const std::string& QnbLabel() const { return m_strQnbLabel; }
    const std::string& QnbLocation() const { return m_strQnbLocation; }
    const std::string& PortLocation() const { return m_strPortLocation; }
    double MaxInputLevel() const { return m_dMaxInputLevel; }
    short Slot() const { return m_nSlot; }
    short Port() const { return m_nPort; }

private:
    // Shows the message of the failed step and ends the program; FALSE.
    bool Fail(HRESULT hr, long rc, const char* text);

    CWendleApp& m_app;
    LabelPrompt m_prompt;
    std::string m_strLabel;
    std::string m_strUser;
    std::string m_strQnbLabel;
    std::string m_strQnbLocation;
    std::string m_strPortLocation;
    double m_dMaxInputLevel = 0.0;
    short m_nSlot = 0;
    short m_nPort = 0;
};
