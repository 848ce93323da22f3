// "Broadcast Properties - %1" (dialog 240): one port's entry on its modem's broadcast list (the band, the
// dwell time, a note, when broadcasting started), read with GetBroadcastProperties and written with
// VerifyAndSetBroadcastProperties. The port's Edit Broadcast Properties and the modem's broadcast list pages
// open it. GUI thread.
#pragma once

#include "Client/Aldmoor/Ports/BroadcastCalls.h"
#include "Ui/Dialog.h"

#include <memory>
#include <string>

class QComboBox;
class QLineEdit;

class CBroadcastPropertiesDlg : public zp::ui::CDialog
{
public:
    // Makes the front's IBroadcastEdit; a failed creation throws its HRESULT as a long.
    explicit CBroadcastPropertiesDlg(QWidget* parent = nullptr);
    // Over the given interface (a test's).
    CBroadcastPropertiesDlg(std::unique_ptr<IBroadcastEditCalls> calls, QWidget* parent = nullptr);
    ~CBroadcastPropertiesDlg() override;

    void SetPortUID(long lUid) { m_lPortUid = lUid; }
    void SetPortName(const std::string& strName) { m_strPortName = strName; }

    // The combos' indexes (-1: none) and the texts, as the controls last gave them.
    int m_nDwellIndex = -1;
    int m_nFreqIndex = -1;
    std::string m_strNotes;
    std::string m_strStarted;

    const CBroadcastRecord& Record() const { return m_record; }
    bool IsModified() const { return m_bModified; }

    // The record's values of a combo index and back (-1 for a value not in the list).
    static int FreqIndexOf(short stopFreq);
    static int DwellIndexOf(unsigned long dwellTime);
    static void ApplyIndexes(int nFreqIndex, int nDwellIndex, CBroadcastRecord& record);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void Build();
    void OnChange();
    void OnHelp();

    std::unique_ptr<IBroadcastEditCalls> m_calls;
    BOOL m_bResult = FALSE;
    bool m_bModified = false;
    bool m_bLoading = false;
    unsigned long m_editToken = 0;
    CBroadcastRecord m_record;
    long m_lPortUid = 0;
    std::string m_strPortName;
    QComboBox* m_pFreq = nullptr;
    QComboBox* m_pDwell = nullptr;
    QLineEdit* m_pNotes = nullptr;
    QLineEdit* m_pStarted = nullptr;
};
