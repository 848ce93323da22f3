// "Default Broadcast Properties" (234): the system's default broadcast properties (frequency range, dwell
// time, notes of at most 40 characters) on the front's JBNPortManager (IBroadcastEdit), written with the
// version read (another user's save meanwhile asks 42889). The constructor throws the HRESULT (as a long)
// when the server object cannot be made. OK writes first and closes only when the write went through or
// the user chose to keep the other user's default; a refused write keeps the dialog and the input.
// GUI thread.
#pragma once

#include "Client/Aldmoor/AldmoorApp.h"
#include "Ui/Dialog.h"

#include <memory>
#include <string>

class IZdaBroadcastEditCalls;
class QComboBox;
namespace Zephrin::Brenmarsh
{
struct BROADCASTPROP;
}

class CBroadcastDefaultPropertiesDlg : public zp::ui::CDialog, public CAldmoorApp::CDefaultPropertiesDialog
{
public:
    explicit CBroadcastDefaultPropertiesDlg(QWidget* parent = nullptr);
    ~CBroadcastDefaultPropertiesDlg() override;

    int DoModal() override { return CDialog::DoModal(); }
    const Zephrin::Brenmarsh::BROADCASTPROP& Record() const { return *m_pRecord; }
    BOOL IsModified() const { return m_bModified; }
    // Writes the record; TRUE when it was written, or when the user kept the other user's default.
    BOOL Save();

    static constexpr int kMaxNotes = 40;

    int m_nDwellIndex = -1;
    int m_nRangeIndex = -1;
    std::string m_strNotes;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void OnChange();
    std::unique_ptr<IZdaBroadcastEditCalls> m_pEdit;
    std::unique_ptr<Zephrin::Brenmarsh::BROADCASTPROP> m_pRecord;
    unsigned long m_ulVersion = 0;
    BOOL m_bModified = FALSE;
    bool m_bLoading = false;
};
