// The server's own addresses: the setting before the host name, null without an IPv4 address, and the MAC
// address of the first real interface.
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "ServerUtilitiesFixture.h"

#include <algorithm>

namespace zp::server
{
namespace
{
// Takes ownership of the returned text, which is freed when the local wrapper goes out of scope. A
// null pointer becomes "<null>", so the tests can tell it from an empty text.
std::string Take(BSTR text)
{
    zp::com::CBstr owned;
    owned.Attach(text);
    // The parameter still holds the pointer value after Attach, so it can be tested for null here.
    // The characters are copied into the string before the wrapper is destroyed.
    return text == nullptr ? "<null>" : std::string(zp::com::BstrView(owned.Get()));
}

TEST_F(ServerUtilitiesTest, LocalIpAddressFromSettingOrHostName)
{
    struct Case
    {
        const char* setting; // null: not set
        std::vector<std::string> hostName;
        const char* expected;
    } cases[] = {
        {nullptr, {}, "<null>"},
        {nullptr, {"10.1.2.3", "192.168.7.9"}, "10.1.2.3"},
        {"", {"10.1.2.3"}, "10.1.2.3"},
        {"172.16.0.5", {"127.0.1.1"}, "172.16.0.5"},
        {"172.16.0.5", {}, "172.16.0.5"},
        {"not an address", {"10.1.2.3"}, "<null>"},
        {"fe80::1", {"10.1.2.3"}, "<null>"},
    };
    for (const Case& c : cases)
    {
        // The rows share one key, so a row without a setting has to remove what an earlier row may
        // have left. The result of the delete is ignored, because in the first row there is
        // nothing to delete.
        if (c.setting != nullptr)
            SetText(kServerIPAddressValue, c.setting);
        else
            ServerKey().DeleteValue(kServerIPAddressValue);
        int asked = 0;
        const std::string address = Take(get_local_ip_address(
            [&]
            {
                ++asked;
                return c.hostName;
            }));
        EXPECT_EQ(c.expected, address) << (c.setting ? c.setting : "no setting");
        // An empty setting counts as not set, so its row does ask the resolver and is left out
        // here. A setting that is no IPv4 address, such as "fe80::1", gives null without falling
        // back to the host name, again with no question asked.
        if (c.setting != nullptr && *c.setting != '\0')
        {
            EXPECT_EQ(0, asked) << "the setting wins without asking the resolver";
        }
    }
}

TEST_F(ServerUtilitiesTest, MacAddressOfTheFirstInterfaceWithAHardwareAddress)
{
    // The first five interfaces must each be passed over for a different reason: a loopback with
    // zeros, a loopback even with a usable address, no address at all, six zero bytes, and twenty
    // bytes instead of six.
    const HostInterface lo{"lo", true, {0, 0, 0, 0, 0, 0}};
    const HostInterface loWithAddress{"lo", true, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
    const HostInterface tunnel{"tun0", false, {}};
    const HostInterface zeros{"dummy0", false, {0, 0, 0, 0, 0, 0}};
    const HostInterface infiniband{"ib0", false, std::vector<BYTE>(20, 0xab)};
    const HostInterface eth0{"eth0", false, {0x02, 0xfc, 0x0a, 0xbc, 0xde, 0x01}};
    const HostInterface eth1{"eth1", false, {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}};
    struct Case
    {
        std::vector<HostInterface> interfaces;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{lo}, ""},
        {{loWithAddress, tunnel, zeros, infiniband}, ""},
        {{lo, tunnel, zeros, infiniband, eth0, eth1}, "02FC0ABCDE01"},
        {{eth1, eth0}, "525400123456"},
    };
    for (const Case& c : cases)
    {
        // The given list replaces the machine's own, so the order is fixed: with eth1 before eth0
        // the answer is eth1's address, which shows that list order decides and not the name.
        BSTR mac = get_mac_address([&] { return c.interfaces; });
        // Null has to be ruled out before Take, which frees the text and would turn null into
        // "<null>".
        ASSERT_NE(nullptr, mac) << "an empty text, never null";
        EXPECT_EQ(c.expected, Take(mac)) << c.interfaces.size() << " interfaces";
    }
}

TEST_F(ServerUtilitiesTest, HostInterfacesListTheLoopback)
{
    const std::vector<HostInterface> interfaces = host_interfaces();
    const auto lo = std::find_if(interfaces.begin(), interfaces.end(),
                                 [](const HostInterface& i) { return i.name == "lo"; });
    ASSERT_NE(interfaces.end(), lo);
    EXPECT_TRUE(lo->loopback);
    const std::string mac = Take(get_mac_address());
    // The real machine may have nothing but a loopback, so an empty text is accepted. Otherwise
    // six bytes give twelve upper-case hexadecimal digits without separators.
    EXPECT_TRUE(mac.empty() ||
                (mac.size() == 12 &&
                 std::all_of(mac.begin(), mac.end(),
                             [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); })))
        << mac;
}
} // namespace
} // namespace zp::server
