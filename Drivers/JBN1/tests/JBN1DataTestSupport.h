// What the tests of the card data classes share: the test unit fixture of the driver tests, a pusher
// playing the unit's side of a data socket, and a fence that tells when every message before it has been
// handled by the receive thread.
#pragma once

#include "Drivers/QNB/tests/QNBTestSupport.h"
#include "Drivers/TestUnit/CTestDataPusher.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1Records.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace zp::jbn1::testing
{
inline constexpr const char* kServer = "127.0.0.1";

inline void PutBigEndianWord(std::vector<char>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift));
}

// A demodulator result (JBN3Demod's data socket) written by hand, so that its arrays may announce more values
// than the record holds.
inline std::vector<char> DemodResultMessage(std::uint32_t seq, std::uint32_t cConstellation,
                                            std::uint32_t cFft = 3, std::uint32_t cEq = 2,
                                            bool bCutShort = false)
{
    std::vector<char> body;
    PutBigEndianWord(body, seq);
    PutBigEndianWord(body, 1234); // time stamp
    for (std::uint32_t w : {2u, 4u, 5555u, 0u, 36000000u, 100u, 5120u, 7u, 1u, 500u, 0u})
        PutBigEndianWord(body, w); // the echoed request
    for (std::uint32_t w : {0u, 98u, static_cast<std::uint32_t>(-3), 2u, 355u, 1u})
        PutBigEndianWord(body, w); // status, level, offsets, MER, mode
    PutBigEndianWord(body, 0xA1B2C3D4);
    PutBigEndianWord(body, 0x0000E5F6);
    PutBigEndianWord(body, 9); // erred symbols
    PutBigEndianWord(body, cConstellation);
    for (std::uint32_t i = 0; i < cConstellation; ++i)
        PutBigEndianWord(body, i + 1);
    PutBigEndianWord(body, 5000000);
    PutBigEndianWord(body, 100000);
    PutBigEndianWord(body, cFft);
    for (std::uint32_t i = 0; i < cFft; ++i)
        PutBigEndianWord(body, 1000 + i);
    PutBigEndianWord(body, cEq);
    for (std::uint32_t i = 0; i < cEq; ++i)
        PutBigEndianWord(body, 2000 + i);
    if (bCutShort)
        body.resize(body.size() - 8);
    return CTestDataPusher::Frame(0, body);
}

// Sends one framed message and returns the sequence number of its acknowledgement (nothing: none came).
inline std::optional<std::uint32_t> PushAndAck(CTestDataPusher& pusher, const std::vector<char>& frame)
{
    if (!pusher.Send(frame))
        return std::nullopt;
    const auto ack = pusher.ReadAck();
    if (!ack || ack->size() != 24)
        return std::nullopt;
    return WordAt(*ack, 20);
}

// A body of nothing but a sequence number decodes as no record of any data path; the receive thread
// acknowledges it after it has handled every message before it.
inline bool Fence(CTestDataPusher& pusher)
{
    const std::vector<char> body = {0, 0, 0x7f, 0x7f};
    return PushAndAck(pusher, CTestDataPusher::Frame(0, body)) == 0x7f7fu;
}

// A data object of class Class (interface Interface) made fresh for each test, the test unit serving its
// program, and the pusher that plays the unit's side of its data socket.
template <class Class, class Interface> class DataObjectFixture : public zp::qnb::testing::UnitFixture
{
protected:
    void StartFor(const char* szUnit, const char* szProgram)
    {
        m_szProgram = szProgram;
        StartUnit(szUnit, {szProgram});
        ASSERT_HR(S_OK, Class::CreateInstance(nullptr, IID_PPV_ARGS(&m_object)));
    }
    void TearDown() override
    {
        m_pusher.Close();
        m_object.Reset();
        UnitFixture::TearDown();
    }
    // Connects the pusher to the socket port named in the last call of the connect procedure, whose
    // argument record is Request.
    template <class Request> void AttachPusher(std::uint32_t ulConnectProc)
    {
        Request request{};
        ASSERT_TRUE(zp::qnb::testing::LastArgs(m_unit, m_szProgram, ulConnectProc, &request));
        ASSERT_TRUE(m_pusher.Connect(kServer, request.usSocketPort, m_address.c_str()));
    }

    // The same for the port programs (analyzer, demodulator, archive), whose request also names the card
    // and the port of the connection.
    void AttachPortPusher(std::uint32_t ulConnectProc, USHORT usJBNID, USHORT usPortID)
    {
        JBN1ConnectReqStc request{};
        ASSERT_TRUE(zp::qnb::testing::LastArgs(m_unit, m_szProgram, ulConnectProc, &request));
        EXPECT_EQ(request.usJBNID, usJBNID);
        EXPECT_EQ(request.usPortID, usPortID);
        EXPECT_STREQ(request.szIPAddr, kServer);
        ASSERT_TRUE(m_pusher.Connect(kServer, request.usSocketPort, m_address.c_str()));
    }

    const char* m_szProgram = "";
    zp::com::ComPtr<Interface> m_object;
    CTestDataPusher m_pusher;
};
} // namespace zp::jbn1::testing
