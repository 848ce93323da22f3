// The common library's message-box door (IMessageBoxService) opened onto the Ui service, so that a client
// program's server-error boxes go where all its other boxes go, and tests record them in one place.
#pragma once

#include "Common/MessageBoxService.h"

#include <string>

class CUiMessageBoxService final : public IMessageBoxService
{
public:
    // Shows the text through zp::ui::UiService() with the application's caption; the help id is not shown.
    int MessageBox(const std::string& text, UINT type, UINT helpId) override;
};
