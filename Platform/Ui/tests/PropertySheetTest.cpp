// Property sheets (Apply follows the modified flags, OK applies, refusals keep the sheet) and wizards
// (explicit button states, Back/Next/Finish and their refusals), driven through the real buttons offscreen.
#include "Ui/PropertySheet.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace zp::ui;

namespace
{
// A page with one edit box; it records its hooks and can refuse to be left or applied.
class CEditPage : public CPropertyPage
{
public:
    explicit CEditPage(const std::string& caption, DWORD wizardButtons = PSWIZB_BACK | PSWIZB_NEXT)
        : CPropertyPage(caption), m_wizardButtons(wizardButtons)
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QString::fromStdString("Label of " + caption), this));
        m_pEdit = new QLineEdit(this);
        layout->addWidget(m_pEdit);
        layout->addWidget(new QCheckBox(QStringLiteral("Enable alarms"), this));
        layout->addStretch(1);
        connect(m_pEdit, &QLineEdit::textEdited, this, [this] { SetModified(TRUE); });
    }

    QLineEdit* m_pEdit;
    int nInit = 0;
    int nApply = 0;
    int nCancel = 0;
    bool bRefuseKill = false;
    bool bRefuseApply = false;
    bool bRefuseFinish = false;
    int nNextTarget = -1;
    std::string applied;

    BOOL OnInitDialog() override
    {
        ++nInit;
        return TRUE;
    }
    BOOL OnSetActive() override
    {
        if (GetSheet()->IsWizardMode())
            GetSheet()->SetWizardButtons(m_wizardButtons);
        return TRUE;
    }
    BOOL OnKillActive() override { return bRefuseKill ? FALSE : TRUE; }
    BOOL OnApply() override
    {
        ++nApply;
        if (bRefuseApply)
            return FALSE;
        applied = m_pEdit->text().toStdString();
        return TRUE;
    }
    void OnCancel() override { ++nCancel; }
    int OnWizardNext() override { return nNextTarget; }
    BOOL OnWizardFinish() override { return bRefuseFinish ? FALSE : TRUE; }

private:
    DWORD m_wizardButtons;
};

// A page whose fields go through its data exchange: a port from 0 to 65535 and a name without blanks.
class CExchangePage : public CPropertyPage
{
public:
    CExchangePage() : CPropertyPage("Exchange")
    {
        auto* layout = new QVBoxLayout(this);
        for (int nID : {10, 11})
        {
            auto* edit = new QLineEdit(this);
            SetDlgItem(nID, edit);
            layout->addWidget(edit);
        }
    }
    BOOL OnInitDialog() override { return UpdateData(FALSE); }
    BOOL OnKillActive() override { return UpdateData(TRUE); }

    std::uint32_t m_nPort = 25;
    std::string m_strName = "host";

protected:
    void DoDataExchange(CDataExchange& dx) override
    {
        dx.Value(10, m_nPort, 0, 65535);
        dx.Text(11, m_strName, 8);
        if (dx.IsSaving() && !dx.Failed() && m_strName.find(' ') != std::string::npos)
            dx.Fail(11, "No blanks.");
    }
};

void Click(CPropertySheet& sheet, int nID)
{
    QPushButton* button = sheet.GetButton(nID);
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}
} // namespace

class PropertySheetTest : public QObject
{
    Q_OBJECT

private slots:
    // Apply is disabled until a page is modified; Apply writes every page shown so far (not the others)
    // and disables itself again; the sample sheet is saved as a screenshot.
    void applyFollowsModified()
    {
        CPropertySheet sheet("Port Properties");
        CEditPage general("General"), thresholds("Thresholds"), unseen("Alarms");
        sheet.AddPage(&general);
        sheet.AddPage(&thresholds);
        sheet.AddPage(&unseen);
        QVERIFY(sheet.Create(false));
        QVERIFY(!sheet.GetButton(ID_APPLY_NOW)->isEnabled());
        QCOMPARE(general.nInit, 1);
        QCOMPARE(thresholds.nInit, 0);

        QVERIFY(sheet.SetActivePage(1));
        QTest::keyClicks(thresholds.m_pEdit, "-10.5");
        QVERIFY(thresholds.IsModified());
        QVERIFY(sheet.GetButton(ID_APPLY_NOW)->isEnabled());
        sheet.resize(360, 260);
        QVERIFY(!zp::ui::testing::SaveScreenshot(&sheet, "property-sheet").empty());

        Click(sheet, ID_APPLY_NOW);
        QCOMPARE(thresholds.applied, std::string("-10.5"));
        QCOMPARE(general.nApply, 1);
        QCOMPARE(unseen.nApply, 0);
        QVERIFY(!thresholds.IsModified());
        QVERIFY(!sheet.GetButton(ID_APPLY_NOW)->isEnabled());
        sheet.DestroyWindow();
    }

    // OK applies and ends with IDOK; a page that refuses to apply keeps the sheet open on that page and
    // keeps its modified flag; Cancel tells every shown page and ends with IDCANCEL.
    void okAndCancel()
    {
        {
            CPropertySheet sheet("Card");
            CEditPage a("A"), b("B");
            sheet.AddPage(&a);
            sheet.AddPage(&b);
            QTimer::singleShot(0, &sheet,
                               [&]
                               {
                                   a.m_pEdit->setText("x");
                                   a.SetModified();
                                   Click(sheet, IDOK);
                               });
            QCOMPARE(sheet.DoModal(), IDOK);
            QCOMPARE(a.applied, std::string("x"));
        }
        {
            CPropertySheet sheet("Card");
            CEditPage a("A"), b("B");
            sheet.AddPage(&a);
            sheet.AddPage(&b);
            QVERIFY(sheet.Create(false));
            QVERIFY(sheet.SetActivePage(1));
            a.bRefuseApply = true;
            a.SetModified();
            Click(sheet, IDOK);
            QVERIFY(sheet.isVisible());
            QCOMPARE(sheet.GetActiveIndex(), 0);
            QVERIFY(a.IsModified());
            Click(sheet, IDCANCEL);
            QCOMPARE(sheet.result(), IDCANCEL);
            QCOMPARE(a.nCancel, 1);
            QCOMPARE(b.nCancel, 1);
        }
    }

    // A page whose data is invalid cannot be left, neither by SetActivePage nor by its tab.
    void killActiveRefusal()
    {
        CPropertySheet sheet("Unit");
        CEditPage a("A"), b("B");
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        QVERIFY(sheet.Create(false));
        a.bRefuseKill = true;
        QVERIFY(!sheet.SetActivePage(1));
        QCOMPARE(sheet.GetActiveIndex(), 0);
        QVERIFY(!sheet.SetActivePage(5));
        a.bRefuseKill = false;
        QVERIFY(sheet.SetActivePage(1));
        QVERIFY(b.isVisible());
    }

    // A wizard shows the buttons its pages set: Finish takes Next's place (disabled with
    // PSWIZB_DISABLEDFINISH); Next may jump or stay; Back returns; Finish ends with ID_WIZFINISH unless
    // the page refuses.
    void wizardButtons()
    {
        CPropertySheet sheet("Add Card");
        sheet.SetWizardMode();
        CEditPage first("Slot", PSWIZB_NEXT), middle("Name", PSWIZB_BACK | PSWIZB_NEXT),
            last("Done", PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
        sheet.AddPage(&first);
        sheet.AddPage(&middle);
        sheet.AddPage(&last);
        QVERIFY(sheet.Create(false));
        QVERIFY(!sheet.GetButton(ID_WIZBACK)->isEnabled());
        QVERIFY(sheet.GetButton(ID_WIZNEXT)->isEnabled());
        QVERIFY(!sheet.GetButton(ID_WIZFINISH)->isVisible());

        first.nNextTarget = -2; // stays
        Click(sheet, ID_WIZNEXT);
        QCOMPARE(sheet.GetActiveIndex(), 0);
        first.nNextTarget = 2; // jumps over the middle page
        Click(sheet, ID_WIZNEXT);
        QCOMPARE(sheet.GetActiveIndex(), 2);
        QCOMPARE(middle.nInit, 0);
        QVERIFY(!sheet.GetButton(ID_WIZNEXT)->isVisible());
        QVERIFY(sheet.GetButton(ID_WIZFINISH)->isVisible());
        QVERIFY(!sheet.GetButton(ID_WIZFINISH)->isEnabled());
        sheet.resize(360, 260);
        QVERIFY(!zp::ui::testing::SaveScreenshot(&sheet, "wizard").empty());

        Click(sheet, ID_WIZBACK);
        QCOMPARE(sheet.GetActiveIndex(), 1);
        Click(sheet, ID_WIZNEXT);
        QCOMPARE(sheet.GetActiveIndex(), 2);
        sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
        QVERIFY(sheet.GetButton(ID_WIZFINISH)->isEnabled());
        last.bRefuseFinish = true;
        Click(sheet, ID_WIZFINISH);
        QVERIFY(sheet.isVisible());
        last.bRefuseFinish = false;
        Click(sheet, ID_WIZFINISH);
        QCOMPARE(sheet.result(), ID_WIZFINISH);
    }

    // A page's data exchange over its own controls: loaded at its start; a refused value keeps the sheet
    // open with the message and the focus in that control, a check of the page's own likewise; good values
    // are read back.
    void pageDataExchange()
    {
        CRecordingUiService ui;
        CPropertySheet sheet("Mail");
        CExchangePage page;
        sheet.AddPage(&page);
        QVERIFY(sheet.Create(false));
        auto* port = static_cast<QLineEdit*>(page.GetDlgItem(10));
        auto* name = static_cast<QLineEdit*>(page.GetDlgItem(11));
        QCOMPARE(port->text(), QString("25"));
        QCOMPARE(name->maxLength(), 8);
        port->setText("70000");
        sheet.GetButton(IDOK)->setFocus();
        Click(sheet, IDOK);
        QVERIFY(sheet.isVisible());
        QCOMPARE(ui.messageBoxes.back().text, std::string("Please enter an integer between 0 and 65535."));
        QCOMPARE(sheet.focusWidget(), static_cast<QWidget*>(port));
        port->setText("40000");
        name->setText("a b");
        Click(sheet, IDOK);
        QVERIFY(sheet.isVisible());
        QCOMPARE(ui.messageBoxes.back().text, std::string("No blanks."));
        QCOMPARE(sheet.focusWidget(), static_cast<QWidget*>(name));
        name->setText("ab");
        Click(sheet, IDOK);
        QCOMPARE(sheet.result(), IDOK);
        QCOMPARE(page.m_nPort, std::uint32_t(40000));
        QCOMPARE(page.m_strName, std::string("ab"));
        QCOMPARE(ui.messageBoxes.size(), std::size_t(2));
    }

    // A heap page belongs to the sheet; a page deleted first leaves the sheet's list.
    void pageOwnership()
    {
        auto* sheet = new CPropertySheet("Owner");
        auto* heapPage = new CEditPage("Heap");
        auto* early = new CEditPage("Early");
        sheet->AddPage(heapPage);
        sheet->AddPage(early);
        QCOMPARE(sheet->GetPageCount(), 2);
        delete early;
        QCOMPARE(sheet->GetPageCount(), 1);
        QVERIFY(sheet->Create(false));
        QCOMPARE(sheet->GetActivePage(), static_cast<CPropertyPage*>(heapPage));
        QPointer<QWidget> watch(heapPage);
        delete sheet;
        QVERIFY(watch.isNull());
    }
};

ZP_QTEST_SUITE(UiSheetTests, PropertySheetTest)
#include "PropertySheetTest.moc"

#include <string>
