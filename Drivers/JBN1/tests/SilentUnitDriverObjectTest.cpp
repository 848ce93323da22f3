// A card's and a unit's per-request driver object whose call timed out, against the scriptable test unit:
// no further call goes out on its out-of-step client, its Disconnect reaches nothing and returns at once,
// the closed client frees the unit's connection, and the next request connects a fresh object that works.
#include "Drivers/JBN1/JBN1Cfg.h"
#include "Drivers/QNB/QNBConfig.h"

#include "Drivers/QNB/tests/QNBTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1CFGSVR.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

using zp::com::CBstr;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr const char* kSilentObjectUnit = "127.128.0.1";
constexpr USHORT kSilentObjectCard = 4;
// The whole release of a timed-out object: far below the call time-out a Disconnect sent would wait.
constexpr auto kReleaseBound = std::chrono::milliseconds(1500);
constexpr auto kConnectionBound = std::chrono::seconds(10);

// How one driver class of the rows is made, connected and asked; the procedures it calls.
template <class I> struct RequestOf
{
    const char* program;
    std::uint32_t getLabel;
    std::uint32_t putLabel;
    std::uint32_t disconnect;
    std::function<HRESULT(zp::com::ComPtr<I>&)> make;
    std::function<HRESULT(I&, BSTR unit)> connect;
};

class SilentUnitDriverObjectTest : public zp::qnb::testing::UnitFixture
{
protected:
    void SetUp() override { StartUnit(kSilentObjectUnit, {"JBN1CFGSVR", "QNBCFGSVR"}); }

    // Waits until the unit counts `count` connections; false when it still counts otherwise at the bound.
    bool UnitConnectionsBecome(std::size_t count)
    {
        const auto end = Clock::now() + kConnectionBound;
        while (m_unit.OpenConnections() != count)
        {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    template <class I> void TimedOutObjectIsClosedAndRenewed(const RequestOf<I>& row)
    {
        ASSERT_TRUE(UnitConnectionsBecome(0));
        zp::com::ComPtr<I> object;
        ASSERT_HR(S_OK, row.make(object));
        ASSERT_HR(S_OK, row.connect(*object.Get(), Address()));
        ASSERT_TRUE(UnitConnectionsBecome(1)) << "the request holds one connection of the unit";

        // The card or unit stops answering: the call times out.
        m_unit.Silent(row.program, row.getLabel);
        m_unit.Silent(row.program, row.disconnect);
        BSTR label = nullptr;
        EXPECT_HR(DEVERR_COMM_FAILURE, object->GetLabel(&label));
        EXPECT_EQ(label, nullptr);
        // It answers again, yet nothing more goes out on the client that timed out.
        m_unit.Answer(row.program, row.getLabel, 0);
        m_unit.Answer(row.program, row.disconnect, 0);
        CBstr text("after");
        EXPECT_HR(DEVERR_COMM_FAILURE, object->PutLabel(text.Get()));
        EXPECT_EQ(m_unit.CountOf(row.program, row.putLabel), 0u);

        // The request's end: Disconnect, then the release.
        const auto start = Clock::now();
        EXPECT_HR(DEVERR_COMM_FAILURE, object->Disconnect());
        object = nullptr;
        EXPECT_LT(Clock::now() - start, kReleaseBound);
        EXPECT_EQ(m_unit.CountOf(row.program, row.disconnect), 0u) << "no Disconnect reaches the unit";
        EXPECT_TRUE(UnitConnectionsBecome(0)) << "the closed client frees the unit's connection";

        // The next request: a fresh object and connection that work, and end with a Disconnect.
        ASSERT_HR(S_OK, row.make(object));
        ASSERT_HR(S_OK, row.connect(*object.Get(), Address()));
        EXPECT_TRUE(UnitConnectionsBecome(1));
        EXPECT_HR(S_OK, object->PutLabel(text.Get()));
        EXPECT_EQ(m_unit.CountOf(row.program, row.putLabel), 1u);
        EXPECT_HR(S_OK, object->Disconnect());
        EXPECT_EQ(m_unit.CountOf(row.program, row.disconnect), 1u);
        object = nullptr;
        EXPECT_TRUE(UnitConnectionsBecome(0));
    }
};
} // namespace

TEST_F(SilentUnitDriverObjectTest, ACardRequestThatTimedOutEndsWithoutDisconnect)
{
    TimedOutObjectIsClosedAndRenewed<IJBN1Cfg>(
        {"JBN1CFGSVR", JBN1CFGSVR_GetLabel, JBN1CFGSVR_PutLabel, JBN1CFGSVR_Disconnect,
         [](zp::com::ComPtr<IJBN1Cfg>& o) { return CJBN1Cfg::CreateInstance(nullptr, IID_PPV_ARGS(&o)); },
         [](IJBN1Cfg& o, BSTR unit) { return o.Connect(nullptr, unit, kSilentObjectCard); }});
}

TEST_F(SilentUnitDriverObjectTest, AUnitRequestThatTimedOutEndsWithoutDisconnect)
{
    TimedOutObjectIsClosedAndRenewed<IQNBConfig>(
        {"QNBCFGSVR", QNBCFGSVR_GetLabel, QNBCFGSVR_PutLabel, QNBCFGSVR_Disconnect,
         [](zp::com::ComPtr<IQNBConfig>& o) { return CQNBConfig::CreateInstance(nullptr, IID_PPV_ARGS(&o)); },
         [](IQNBConfig& o, BSTR unit) { return o.Connect(nullptr, unit); }});
}
