// A temporary site for the central server's tests: the IceGrid node with the security server and Brenmarsh
// deployed (or, for switches that need no node, the registry alone), the default hives with the boot-
// notification class registered (and, with the node, a port-mapper port of the site's own), the security
// server's accounts, and the service account's secrets. ZP_SITE names it for this process and its children.
#pragma once

#include "TestSite.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zp::server::test
{
inline const std::string kBin = ZP_BRENMARSH_BIN_DIR;
inline const std::string kBrenmarsh = kBin + "/Brenmarsh";
// The build's product version: the "Version" of the site's server key.
inline const std::string kProductVersion = ZP_PRODUCT_VERSION_TEXT;

class CBrenmarshSite
{
public:
    // withNode: the IceGrid node runs with both servers deployed; otherwise a folder with the hives only.
    // extraManifest: further manifest lines (the side servers' stand-ins); extraSettings: further settings;
    // brenmarshLine: the central server's manifest line (the test build's executable and class ids).
    explicit CBrenmarshSite(bool withNode, const std::string& extraManifest = {},
                            const std::vector<std::string>& extraSettings = {},
                            const std::string& brenmarshLine = "Brenmarsh Brenmarsh sta");
    ~CBrenmarshSite();

    bool Ready() const { return m_ready; }
    const std::filesystem::path& Path() const;
    // The site's own port-mapper port (its hive's "PortMapperPort"), with the node; 0 without.
    std::uint16_t PortMapperPort() const { return m_portMapper; }

    // Registers (or removes) the boot-notification library's class in the site's class registry.
    bool RegisterBootNotification(bool registered);
    // Sets a secret of the site's store (zp-reg secret set).
    bool SetSecret(const std::string& name, const std::string& value);
    // Sets an account's password at the security server (zp-security passwd).
    bool SetPassword(const std::string& user, const std::string& password);
    // Runs the site script's subcommand for Brenmarsh ("server SITE start Brenmarsh" and the like).
    zp::remote::test::CommandResult Script(const std::string& args) const;
    // Brenmarsh's pid as the node knows it; 0 when it does not run.
    int ServerPid() const;
    // The central server's log in the site, as far as it is written.
    std::string Log() const;
    // The positions of the pieces in the log, each searched after the one before; false when one is missing.
    bool LogHasInOrder(const std::vector<std::string>& pieces, std::size_t from = 0) const;

private:
    std::unique_ptr<zp::remote::test::CTestSite> m_node;
    std::unique_ptr<zp::testing::ScratchDir> m_folder;
    bool m_ready = false;
    std::uint16_t m_portMapper = 0;
};

// Runs Brenmarsh with the arguments, stdin not a terminal; the exit status and what it wrote to stdout and
// stderr.
zp::remote::test::CommandResult RunBrenmarsh(const std::vector<std::string>& args);
// A text in single quotes for the shell.
std::string Quoted(const std::string& text);
} // namespace zp::server::test
