// Small pieces the device program handlers share: a status as the wire carries it, a string argument that
// may be absent, a text answer and the answer to a firmware listing step.
#pragma once

#include "Simulator/CFirmwareFolder.h"
#include "Simulator/SimText.h"

#include "Interfaces/Device/DeviceCommon.h"

#include <string>

namespace sim_handler
{
inline u_int Status(HRESULT hr)
{
    return static_cast<u_int>(hr);
}

// A string argument; a null one reads as empty.
inline std::string Arg(const DeviceString& s)
{
    return s ? std::string(s) : std::string();
}

// A successful text answer, cut to what the result field holds.
template <typename Res> void Text(Res& res, const std::string& text)
{
    res.ulReturn = 0;
    CopyToField(res.szValue, text);
}

// One step of a firmware listing answered: the status, and on success the file's name, time and size (every
// file is listed as revision 1.0).
template <typename Res> void FillFileInfo(HRESULT hr, const CFirmwareFolder::FileInfo& info, Res& r)
{
    r.ulReturn = Status(hr);
    if (FAILED(hr))
        return;
    CopyToField(r.szFileName, info.strName);
    r.usMajorRev = 1;
    r.usMinorRev = 0;
    r.DateTime = info.ulTime;
    r.ulSize = info.ulSize;
}
} // namespace sim_handler
