// Card firmware as the card element installs it and the card manager lists it: the file-name prefix of a
// card model. The installation itself is CJBN::set_firmware_version (JBNFirmware.cpp).
#pragma once

#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"

#include "Com/HResult.h"

#include <string>

namespace zp::server
{
// The card is in service (enabled and its unit not disabled): it takes no firmware.
inline constexpr HRESULT ZPS_E_CARD_IN_SERVICE = static_cast<HRESULT>(0x80044024u);
// No firmware service object could be had.
inline constexpr HRESULT ZPS_E_NO_FIRMWARE_SERVICE = static_cast<HRESULT>(0x80044019u);

// One installation between its steps (CJBN::begin_firmware_version, run_firmware, end_firmware).
struct CardFirmwareStep
{
    bool unitCall = false; // the checks passed: run_firmware calls the card
    HRESULT answer = S_OK; // the installation's result
    double revision = 0;
    bool transfer = false;
    std::string directory;   // the site's firmware directory
    std::string storedModel; // the model named when the card does not give its own
    CJBN::CardReadCall card; // the read the model comes from (stored after a successful installation)
    bool connectFailed = false;
};

// The firmware-file prefix of a card model ("JBN1", "JBN2", "JBN3": the model and "_"); empty for a model
// without firmware files.
std::string card_firmware_prefix(const std::string& model);
} // namespace zp::server
