// What a control unit asks of its modem element (real or virtual) for the configuration report. The modem
// class implements it.
#pragma once

#include "ObjectStore/Transaction.h"

#include "Com/HResult.h"

namespace Zephrin::Brenmarsh
{
struct ZDAINFO;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
class IModemReport
{
public:
    // The modem's record of the report: its flags, label, location, model, serial number and firmware.
    virtual HRESULT get_zda_info(zp::objectstore::Transaction& tx, Zephrin::Brenmarsh::ZDAINFO& info) = 0;

protected:
    ~IModemReport() = default;
};
} // namespace zp::server
