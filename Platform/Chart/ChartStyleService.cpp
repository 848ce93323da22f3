/*
 * Shows a list of style fields as a tabbed modal dialog and writes the edits back when the user
 * accepts. Callers reach it through one process-wide service pointer: a program may put its own
 * service there, and with none set the built-in dialog serves. While the widgets are made, each
 * field also gets a small reader function; these run only after OK, so Cancel leaves the fields as
 * they were.
 */
#include "Chart/ChartStyleService.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>
#include <map>

namespace zp::chart
{
namespace
{
// Pages of spin boxes, colour fields (hex 0xBBGGRR), check boxes and line edits; OK writes them back.
class CStylePagesDialog final : public IChartStyleService
{
public:
    bool EditStyles(QWidget* parent, const std::string& caption, std::vector<StyleField>& fields) override
    {
        QDialog dialog(parent);
        dialog.setWindowTitle(QString::fromStdString(caption));
        auto* layout = new QVBoxLayout(&dialog);
        auto* tabs = new QTabWidget(&dialog);
        layout->addWidget(tabs);
        std::map<std::string, QFormLayout*> pages;
        std::vector<std::function<void()>> readers;
        for (StyleField& f : fields)
        {
            // A reference into the map, so that assigning `form` below also records the page. Tabs
            // appear in the order in which the fields first name their pages, not in the map's
            // sorted order.
            QFormLayout*& form = pages[f.page];
            if (!form)
            {
                auto* page = new QWidget(tabs);
                form = new QFormLayout(page);
                tabs->addTab(page, QString::fromStdString(f.page));
            }
            QString label = QString::fromStdString(f.name);
            switch (f.kind)
            {
            case StyleField::Kind::Boolean:
            {
                auto* box = new QCheckBox;
                box->setChecked(f.value != 0);
                form->addRow(label, box);
                // The readers keep references to elements of `fields`, so the vector must not be
                // resized before they have run.
                readers.push_back([&f, box] { f.value = box->isChecked() ? 1 : 0; });
                break;
            }
            case StyleField::Kind::Text:
            {
                auto* edit = new QLineEdit(QString::fromStdString(f.text));
                form->addRow(label, edit);
                readers.push_back([&f, edit] { f.text = edit->text().toStdString(); });
                break;
            }
            case StyleField::Kind::Color:
            {
                auto* edit =
                    new QLineEdit(QStringLiteral("0x%1").arg(qulonglong(f.value), 6, 16, QChar('0')));
                form->addRow(label, edit);
                readers.push_back(
                    [&f, edit]
                    {
                        bool ok = false;
                        // Base 0 goes by the prefix, so 0x0000ff and 255 both give 255. Text that
                        // is no number, or one above 0xFFFFFF, leaves the field's value unchanged.
                        qulonglong v = edit->text().toULongLong(&ok, 0);
                        if (ok && v <= 0xFFFFFF)
                            f.value = (long long)v;
                    });
                break;
            }
            case StyleField::Kind::Integer:
            {
                auto* spin = new QSpinBox;
                // The range goes first, because a new spin box stops at 99 and would cut a larger
                // value.
                spin->setRange(-1000000, 1000000);
                spin->setValue(int(f.value));
                form->addRow(label, spin);
                readers.push_back([&f, spin] { f.value = spin->value(); });
                break;
            }
            }
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        for (auto& read : readers)
            read();
        return true;
    }
};

CStylePagesDialog g_dialog;
IChartStyleService* g_service = nullptr;
} // namespace

IChartStyleService& ChartStyleService()
{
    return g_service ? *g_service : g_dialog;
}

// The pointer is kept but not owned, so the service must outlive its use here; null brings the
// built-in dialog back.
void SetChartStyleService(IChartStyleService* service)
{
    g_service = service;
}

// Gives the first match or null. The pointer goes into the vector and is void once that
// reallocates.
StyleField* FindStyleField(std::vector<StyleField>& fields, const std::string& page, const std::string& name)
{
    for (StyleField& f : fields)
        if (f.page == page && f.name == name)
            return &f;
    return nullptr;
}
} // namespace zp::chart
