// IConfigReport::GetQNBList with room for every unit. The central server refuses a list longer than the
// caller's room with 0x80044014 and gives no unit then; the client asks first with the room it has always
// asked for and, on that refusal alone, once more with the largest room the call can name (a short), so
// that a site with more units than the first room still lists them all. Used by the configuration report
// and the control-unit administration page. Any thread; the calls go through Modal.
#pragma once

#include "Com/HResult.h"

#include <memory>
#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
class IConfigReportPrx;
struct QNBINFO;
} // namespace Zephrin::Brenmarsh

// The room of the first call and the largest room of the second.
inline constexpr short kQnbListFirstRoom = 99;
inline constexpr short kQnbListLargestRoom = 32767;
// The central server's answer for a list that does not fit the room.
inline constexpr HRESULT kQnbListTooSmall = static_cast<HRESULT>(0x80044014u);

// count, address and units as the last call answered them (emptied on a failure); the last call's HRESULT.
HRESULT GetWholeQNBList(const std::shared_ptr<Zephrin::Brenmarsh::IConfigReportPrx>& pReport, long lToken,
                        int& count, std::string& strAddress, std::vector<Zephrin::Brenmarsh::QNBINFO>& units,
                        short nFirstRoom = kQnbListFirstRoom);
