// "JBN Card Configuration": one card's texts, revisions and UID, one port at a time with its texts, values
// and flags, the card events and the port's limit events. The card programs post 0x405 (card flags) and
// 0x407 (port fields) while it is open, and it reloads what they name. Sending waits for the host's
// acknowledgement, never under the model lock.
#pragma once

#include "Ui/Dialog.h"
#include "Ui/PostMessage.h"

#include <cstdint>
#include <memory>
#include <string>

class CBrackwaterDoc;

class CJbnCardDlg : public zp::ui::CDialog, public zp::ui::CMessageTarget
{
public:
    CJbnCardDlg(CBrackwaterDoc& doc, std::uint16_t usCardId, QWidget* parent = nullptr);
    ~CJbnCardDlg() override;

    // What the slot view does before it runs the dialog: the card's fields, port 1, and the registration
    // with the card manager (undone by the destructor).
    void FillFromCard();

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

    // The handlers (public for the tests, which also click the controls).
    void OnSelectPort();
    void OnSavePort();
    void OnSaveJbn();
    void OnSendEvent();
    void OnClearAcks();
    void OnEnableAll();
    void OnViewPlan();
    void OnHistoryClicked();
    void OnExceededClicked(int k);

    // Card.
    bool m_bLimitEventsEnabled = false, m_bCardState = false;
    std::string m_strModel, m_strSerial, m_strFirmware[5], m_strBootFirmware, m_strCalibrated, m_strCalibDue;
    std::uint16_t m_usCardId = 0;
    std::uint32_t m_ulUID = 0;
    std::string m_strLabel, m_strNotes;
    int m_nCardEvent = 0;
    // Selected port.
    int m_nPort = 0;
    bool m_bPortEnabled = false, m_bLimitState = false, m_bMonState = false, m_bHistory = false;
    std::uint32_t m_ulPortUID = 0;
    std::string m_strPortLabel, m_strPortLocation, m_strPortNotes;
    double m_dTestPntComp = 0, m_dMaxInputPower = 0;
    bool m_bExceeded[5] = {}, m_bAcked[5] = {};

protected:
    BOOL OnInitDialog() override;
    // OK (Close) reads and checks the fields first, so a refused value keeps the dialog open.
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    // The DSP, DEMOD, FPGA and Aux fields enabled while the model field reads "JBN3".
    void EnableExtraFirmware();
    template <typename T> T* Control(int nID) const { return qobject_cast<T*>(GetDlgItem(nID)); }
    // Caller holds the model lock.
    void LoadPortFields();
    void LoadCardFlags();
    // The Save Port part: the shown port's texts, state and values into the card (model lock taken here).
    void StorePort();

    CBrackwaterDoc& m_doc;
    std::shared_ptr<zp::ui::CPostTarget> m_target;
    bool m_bRegistered = false;
};
