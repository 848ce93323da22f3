// The front's service module.
#include "Server/ForwardingFront/FrontService.h"

#include "Server/ForwardingFront/FrontClasses.h"

namespace zp::front
{
CFrontService::CFrontService() : CServiceModule({kServiceName, kServiceName, true}) {}
} // namespace zp::front
