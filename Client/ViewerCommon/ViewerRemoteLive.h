// The live-data calls the 2D and 3D viewers' port managers share over IWendleData: check, request, halt,
// disconnect and the read with its trace information. Each viewer derives its own port manager and keeps
// its own connect (its ports differ) and whatever else it asks. Only the remote server sources include this.
#pragma once

#include "Client/ViewerCommon/ViewerRemote.h"

#include <cstdint>
#include <memory>

#include "BRENMARSHLibLiveData.h"

// `Interface` is the viewer's port manager, `Reply` its read reply (numArrays, numPoints, base, step, packed
// and info of the viewer's trace information).
template <class Interface, class Reply> class CViewerRemoteLiveData : public Interface
{
public:
    HRESULT MVCheckConnection(unsigned id, long uid) override
    {
        return zp::remote::Modal([&] { return m_data->MVCheckConnection(static_cast<int>(id), uid); });
    }
    HRESULT MVReqMultTrace(unsigned id, long uid, unsigned long interval) override
    {
        return zp::remote::Modal(
            [&] { return m_data->MVReqMultTrace(static_cast<int>(id), uid, static_cast<int>(interval)); });
    }
    HRESULT MVHaltMultTrace(unsigned id, long uid) override
    {
        return zp::remote::Modal([&] { return m_data->MVHaltMultTrace(static_cast<int>(id), uid); });
    }
    HRESULT MVDisconnect(unsigned id, long uid) override
    {
        return zp::remote::Modal([&] { return m_data->MVDisconnect(static_cast<int>(id), uid); });
    }
    HRESULT MVReadTrace(unsigned id, long uid, int room, short mode, Reply& reply) override
    {
        short traces = 0;
        short points = 0;
        short queued = 0;
        Zephrin::Brenmarsh::DoubleSeq base;
        Zephrin::Brenmarsh::DoubleSeq step;
        Zephrin::Brenmarsh::PackedValueSeq packed;
        Zephrin::Brenmarsh::MonDataInfoSeq info;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return m_data->MVReadTrace(static_cast<int>(id), uid, static_cast<short>(room), mode, traces,
                                           points, base, step, packed, info, queued);
            });
        reply.numArrays = traces;
        reply.numPoints = points;
        reply.base = std::move(base);
        reply.step = std::move(step);
        reply.packed.assign(packed.begin(), packed.end());
        reply.info.clear();
        reply.info.reserve(info.size());
        for (const auto& i : info)
        {
            typename decltype(reply.info)::value_type out;
            out.numDataPoints = static_cast<std::uint16_t>(i.numDataPoints);
            out.jbnID = static_cast<std::uint16_t>(i.jbnID);
            out.portID = static_cast<std::uint16_t>(i.PortID);
            out.testPointComp = i.testPointComp;
            out.monPlanRev.major = static_cast<std::uint16_t>(i.monPlanRev.uMajorRevNo);
            out.monPlanRev.minor = static_cast<std::uint16_t>(i.monPlanRev.uMinorRevNo);
            reply.info.push_back(out);
        }
        return hr;
    }

protected:
    CViewerRemoteLiveData(std::shared_ptr<zp::remote::CRemoteObject> object,
                          std::shared_ptr<Zephrin::Brenmarsh::IWendleDataPrx> data)
        : m_object(std::move(object)), m_data(std::move(data))
    {
    }

    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Zephrin::Brenmarsh::IWendleDataPrx> m_data;
};
