// The check of a label that a client gives an element (a control unit, a card, a port, a modem): the label
// goes into the label collection, to the hierarchy model, the alarm server and the device, whose field holds
// 40 bytes; a text that does not fit or that would break a line of the mails, reports and exports that show
// it is refused before anything is stored.
#pragma once

#include "Com/HResult.h"

#include <string>
#include <utility>

namespace zp::server
{
// S_OK for a label of at most 40 bytes without CR, LF or NUL; else ZPS_E_DEVICE_BAD_ARGUMENT (0x80044028),
// the answer the drivers' bad argument maps to.
HRESULT check_device_label(const std::string& label);

// A client's set of an element's properties whose general record carries its label: the label's refusal
// before anything is stored, else the answer of `set()` (which may change `general`); the general record
// handed back in `generalOut` either way.
template <class General, class Set>
HRESULT set_with_checked_label(General& general, General& generalOut, Set&& set)
{
    HRESULT hr = check_device_label(general.label);
    if (SUCCEEDED(hr))
        hr = set();
    generalOut = std::move(general);
    return hr;
}
} // namespace zp::server
