// The thread's last activation or registration failure text (ClassRegistry.h), shared by the files that set
// it: the COM core's and the remoting layer's document activation (Remote/Automation.h).
#pragma once

#include <string>

namespace zp::com::detail
{
void SetActivationError(std::string text);
void ClearActivationError();
} // namespace zp::com::detail
