// The Notes page (178) of every device property sheet and add wizard: one multi-line edit (1252) of at most
// 1023 characters. The owner loads the text and the unit's status words before the page opens and reads
// the text back; the page opens read-only without privilege 1, or for a disabled element or one under a
// disabled parent unless it is always editable. GUI thread.
#pragma once

#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Ui/PropertyPage.h"

#include <string>

class QPlainTextEdit;

class CNotesPropertiesDlg : public zp::ui::CPropertyPage
{
public:
    // captionId 0: "Notes".
    explicit CNotesPropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);
    ~CNotesPropertiesDlg() override;

    BOOL OnInitDialog() override;

    void SetNotes(const std::string& notes) { m_strNotes = notes; }
    // The text as the page holds it (the edit's, once the page was shown).
    std::string GetNotes();
    void SetStatus(const Zephrin::Brenmarsh::QNBSTATUSPROP& status) { m_words.Set(status); }
    void SetReadOnly(BOOL bReadOnly);

    static constexpr int kMaxNotes = 1023;

    BOOL m_bAlwaysEditable = FALSE;
    std::string m_strNotes;
    CQnbStatusWords m_words;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    QPlainTextEdit* m_editNotes = nullptr;
};
