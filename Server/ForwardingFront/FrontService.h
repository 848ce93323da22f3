// The front's service module (Server/ServerCommon/ServiceModule.h) under its own name: an installed service
// is the server "Yarrowfen" made always active in the site's application, and as a service its texts go to
// syslog (ident "Yarrowfen") and to stderr.
//
// Service controls are signals, taken by a thread of its own (zp::server::CSignalWatch over kControlSignals):
// SIGTERM and SIGINT stop, SIGHUP does nothing (pause, continue, interrogate and shutdown did nothing
// either), SIGUSR1 stands for any other control ("Bad service request").
#pragma once

#include "Server/ServerCommon/ServiceModule.h"

#include <csignal>
#include <initializer_list>

namespace zp::front
{
using zp::server::ServiceControl;
using zp::server::ServiceControlResult;
using zp::server::SyslogSink;

class CFrontService : public zp::server::CServiceModule
{
public:
    CFrontService();
};

// The control signals, blocked on the main thread before any other thread starts (SIGTERM first: it also
// ends the watch).
inline constexpr std::initializer_list<int> kControlSignals{SIGTERM, SIGINT, SIGHUP, SIGUSR1};
} // namespace zp::front
