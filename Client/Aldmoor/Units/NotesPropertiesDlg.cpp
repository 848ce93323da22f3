/*
 * Shows a notes text in an edit box, holds it to the length limit and hands it back. Until the
 * page opens the text lives in m_strNotes; the data exchange moves it into the edit, and GetNotes
 * then copies it back from there. The read-only state is worked out once, in OnInitDialog, from
 * the privilege, the status words and m_bAlwaysEditable, so these must be set by then.
 */
#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"

#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Ui/DataExchange.h"
#include "Ui/StringTable.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace
{
// Runs while the base class is being constructed, ahead of the constructor's body, so the strings
// have to be added here before the caption is looked up.
std::string NotesCaption(UINT captionId)
{
    AddUnitStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("Notes");
}

// Return makes a new line; focusing the text puts the caret after its last character.
class CNotesEdit final : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QPlainTextEdit::focusInEvent(event);
        moveCursor(QTextCursor::End);
        ensureCursorVisible();
    }
};
} // namespace

CNotesPropertiesDlg::CNotesPropertiesDlg(UINT captionId, QWidget* parent)
    : CPropertyPage(NotesCaption(captionId), parent)
{
    setObjectName(QString::number(IDD_NOTES));
    auto* layout = new QVBoxLayout(this);
    m_editNotes = new CNotesEdit(this);
    m_editNotes->setObjectName(QString::number(IDC_NOTES_EDIT));
    m_editNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of entering a tab character.
    m_editNotes->setTabChangesFocus(true);
    SetDlgItem(IDC_NOTES_EDIT, m_editNotes);
    layout->addWidget(m_editNotes);
    // The edit takes no character past the limit (typed or pasted).
    connect(m_editNotes, &QPlainTextEdit::textChanged, this,
            [this]
            {
                const QString text = m_editNotes->toPlainText();
                // setPlainText raises textChanged again, so the nested run, now within the limit,
                // calls SetModified and the outer one just returns. It also sends the caret to the
                // start, hence the saved position: with 1030 characters and the caret at 1030, it
                // comes back at 1023.
                if (text.size() > kMaxNotes)
                {
                    QTextCursor cursor = m_editNotes->textCursor();
                    const int position = std::min<int>(cursor.position(), kMaxNotes);
                    m_editNotes->setPlainText(text.left(kMaxNotes));
                    cursor = m_editNotes->textCursor();
                    cursor.setPosition(position);
                    m_editNotes->setTextCursor(cursor);
                    return;
                }
                SetModified(TRUE);
            });
}

CNotesPropertiesDlg::~CNotesPropertiesDlg() = default;

BOOL CNotesPropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    // Has to follow UpdateData: filling the edit raises textChanged, which marks the page as
    // modified before the user has typed anything.
    SetModified(FALSE);
    // m_bAlwaysEditable lifts only the status rule below; without the privilege the page stays
    // read-only in any case.
    bool bReadOnly = !UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS);
    if (!m_words.UnitEditable() && !m_bAlwaysEditable)
        bReadOnly = true;
    m_editNotes->setReadOnly(bReadOnly);
    return TRUE;
}

std::string CNotesPropertiesDlg::GetNotes()
{
    // Before initialization the edit is still empty, and reading it would wipe the text given to
    // SetNotes.
    if (IsInitialized())
        m_strNotes = m_editNotes->toPlainText().toStdString();
    return m_strNotes;
}

// Takes lasting effect only after the page has opened, since OnInitDialog sets the state anew.
void CNotesPropertiesDlg::SetReadOnly(BOOL bReadOnly)
{
    if (m_editNotes != nullptr)
        m_editNotes->setReadOnly(bReadOnly != FALSE);
}

void CNotesPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_NOTES_EDIT, m_strNotes, kMaxNotes);
}
