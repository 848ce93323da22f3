/*
 * Passes message boxes to the Ui service with the active window as parent.
 */
#include "Common/UiMessageBoxService.h"

#include "Ui/UiService.h"

#include <QApplication>

int CUiMessageBoxService::MessageBox(const std::string& text, UINT type, UINT /*helpId*/)
{
    return zp::ui::UiService().MessageBox(QApplication::activeWindow(), text, std::string(), type);
}
