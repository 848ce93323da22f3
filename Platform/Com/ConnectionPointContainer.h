// CConnectionPointContainer: IConnectionPointContainer for an object built on CUnknownImpl. List it among the
// object's interfaces and hand it the object's points from the constructor:
//
//     class CSource final : public zp::com::CUnknownImpl<CSource, ISource,
//     zp::com::CConnectionPointContainer>
//     {
//     public:
//         CSource() { AddConnectionPoint(&m_events); }
//     private:
//         zp::com::CConnectionPoint m_events{GetUnknown(), IID_ISourceEvents};
//     };
//
// An object with no point answers the interface with an empty enumeration and CONNECT_E_NOCONNECTION.
#pragma once

#include "Interfaces.h"

#include <vector>

namespace zp::com
{
class CConnectionPoint;

class CConnectionPointContainer : public IConnectionPointContainer
{
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** ppCP) override;

protected:
    CConnectionPointContainer() = default;
    ~CConnectionPointContainer() = default;
    // Called while the owner is being built; the point must live as long as the owner.
    void AddConnectionPoint(CConnectionPoint* point) { m_points.push_back(point); }

private:
    std::vector<CConnectionPoint*> m_points;
};
} // namespace zp::com
