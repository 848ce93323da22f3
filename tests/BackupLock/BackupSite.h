// The site of the backup-lock and restore tests: the control-unit manager's test site with the central
// server on 127.0.82.1, and the recording backup client (zp_backup_testclient) started as a child with the
// site's backup-client or plain client certificate. Test code only.
#pragma once

#include "QNBManagerSite.h"

#include "ChildProcess.h"

#include <memory>
#include <string>

namespace zp::server::test
{
inline constexpr const char* kBackupServerAddress = "127.0.82.1";

class BackupSiteTest : public QNBManagerSiteTest
{
protected:
    std::string ServerAddress() const override { return kBackupServerAddress; }

    // The recording client with the site's settings file `config` ("backup-client.cfg", "client.cfg"), once
    // it has made its control-unit manager.
    std::unique_ptr<zp::testing::CChildProcess> StartClient(const std::string& config);
    // The number of lines of the central server's log that hold `piece`.
    int LogLines(const std::string& piece);
};
} // namespace zp::server::test
