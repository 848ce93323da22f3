/*
 * Directs UI calls to the installed service or, while the pointer is null, to a Qt service built
 * on first use; the installed pointer is not owned.
 */
#include "Ui/UiService.h"

#include "Ui/QtUiService.h"

namespace zp::ui
{
namespace
{
IUiService* g_pInstalled = nullptr;

IUiService& QtService()
{
    static CQtUiService service;
    return service;
}
} // namespace

IUiService& UiService()
{
    return g_pInstalled != nullptr ? *g_pInstalled : QtService();
}

void SetUiService(IUiService* service)
{
    g_pInstalled = service;
}

int UiMessageBox(QWidget* parent, const std::string& text, UINT type, const std::string& caption)
{
    return UiService().MessageBox(parent, text, caption, type);
}
} // namespace zp::ui
