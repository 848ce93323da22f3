// The frame at the COM boundary: a sample in-process class with the Connect, Disconnect, "get" and "put"
// shape of every driver class, called through its interface with BSTRs; and the registration of both
// libraries' classes, including the odd keys of JBN3Demod and QNBBackupRestoreWrapper.
#include "Drivers/Frame/CDriverConnection.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Com/ComPtr.h"
#include "Com/UnknownImpl.h"
#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Registry/RegistryKey.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

using namespace zp::driver;

namespace
{
// A test interface with the shape of IQNBConfig's first methods.
struct IFrameSample : IUnknown
{
    static constexpr IID kIID = MakeGuid("{6C1F0A52-3B7E-4D4A-9E55-2A4F8D0C7B11}");
    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT PutLabel(BSTR bstrLabel) = 0;
    virtual HRESULT GetLabel(BSTR* pbstrLabel) = 0;

protected:
    // Protected and non-virtual, so a caller cannot delete through the interface pointer; a
    // reference is given up with Release.
    ~IFrameSample() = default;
};

// Every method works through the one m_connection: Connect opens it, the others refuse with
// DEVERR_NOT_CONNECTED unless it is open, and Disconnect closes it.
class CFrameSample final : public zp::com::CUnknownImpl<CFrameSample, IFrameSample>
{
public:
    // A repeated Connect returns S_OK without a second connect call. Otherwise the link is opened
    // first and the unit's connect procedure is then called over it; a failed Open returns before
    // any such call. The first address is ignored.
    HRESULT Connect(BSTR /*bstrSCIPAddr*/, BSTR bstrQNBIPAddr) override
    {
        if (m_connection.IsConnected())
            return S_OK;
        HRESULT hr = m_connection.Open(NarrowFromBstr(bstrQNBIPAddr));
        if (FAILED(hr))
            return hr;
        u_int status = 0;
        // Two results come back: stat tells whether the RPC itself worked, status is the unit's
        // own answer. Finish gets both and gives the HRESULT.
        const clnt_stat stat = qnbcfgsvr_connect_1(nullptr, &status, m_connection.Client());
        return m_connection.Finish(stat, status);
    }
    HRESULT Disconnect() override
    {
        if (!m_connection.IsConnected())
            return DEVERR_NOT_CONNECTED;
        u_int status = 0;
        const clnt_stat stat = qnbcfgsvr_disconnect_1(nullptr, &status, m_connection.Client());
        // Closed before the result is looked at, so the object ends up unconnected even when the
        // unit reports an error or does not reply. The client must not be used after this; stat
        // and status are local copies.
        m_connection.Close();
        return PutResult(stat, status);
    }
    HRESULT PutLabel(BSTR bstrLabel) override
    {
        if (!m_connection.IsConnected())
            return DEVERR_NOT_CONNECTED;
        std::string narrow = NarrowFromBstr(bstrLabel);
        // The limit counts narrow characters, after conversion: 40 pass, 41 are refused without a
        // call to the unit.
        if (narrow.size() > 40)
            return DEVERR_BAD_ARGUMENT;
        // Points into narrow's own buffer, so narrow has to stay alive and unchanged until the
        // call has returned.
        DeviceString text = narrow.data();
        u_int status = 0;
        const clnt_stat stat = qnbcfgsvr_putlabel_1(&text, &status, m_connection.Client());
        return PutResult(stat, status);
    }
    HRESULT GetLabel(BSTR* pbstrLabel) override
    {
        if (!m_connection.IsConnected())
            return DEVERR_NOT_CONNECTED;
        QNBRetString40Stc result{};
        const clnt_stat stat = qnbcfgsvr_getlabel_1(nullptr, &result, m_connection.Client());
        const HRESULT hr = GetResult(stat, result.ulReturn);
        // Compared with S_OK rather than tested with FAILED, so a success code other than S_OK
        // also returns early and leaves *pbstrLabel alone.
        if (hr != S_OK)
            return hr;
        // The field's size is passed along because a full field of 40 characters has no terminator
        // to stop at.
        return BstrFromField(result.szValue, sizeof result.szValue, pbstrLabel);
    }

private:
    CDriverConnection m_connection{QNBCFGSVR};
};

class DriverCom : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The unit has to be running before its port mapper port can be asked for, and that port
        // has to be set before a test calls Connect.
        ASSERT_HR(S_OK, m_unit.Start("127.0.0.9", 0, {"QNBCFGSVR"}));
        zp::device::SetDevicePortMapperPort(m_unit.PortMapperPort());
        ASSERT_HR(S_OK, CFrameSample::CreateInstance(nullptr, IFrameSample::kIID,
                                                     reinterpret_cast<void**>(&m_sample)));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when m_sample may still be null.
        if (m_sample)
            m_sample->Release();
        // The port setting lives outside the fixture, so it is put back to 0 for the tests that
        // follow.
        zp::device::SetDevicePortMapperPort(0);
    }
    CTestUnit m_unit;
    // Holds the reference obtained from CreateInstance in SetUp; TearDown releases it.
    IFrameSample* m_sample = nullptr;
};
} // namespace

// A non-zero "get" status leaves the caller's [out] BSTR as it was (no BSTR is allocated); a full field
// gives a BSTR of exactly the field's length; [in] BSTRs reach the unit as narrow text.
TEST_F(DriverCom, OutBstrUntouchedOnStatusAndFullFieldLength)
{
    zp::com::CBstr unit("127.0.0.9");
    ASSERT_HR(S_OK, m_sample->Connect(nullptr, unit.Get()));

    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_GetLabel, zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    BSTR label = nullptr;
    EXPECT_HR(DEVERR_NOT_READY, m_sample->GetLabel(&label));
    EXPECT_EQ(label, nullptr);

    // All 40 bytes become 'Q' with no terminator, so the length of 40 checked below can only come
    // from the field's size.
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetLabel,
                      [](void* p) { std::memset(static_cast<QNBRetString40Stc*>(p)->szValue, 'Q', 40); });
    ASSERT_HR(S_OK, m_sample->GetLabel(&label));
    EXPECT_EQ(SysStringLen(label), 40u);
    SysFreeString(label);

    // The two UTF-8 bytes C3 B6 are one character and reach the unit as the single byte F6, so the
    // label is sent as four bytes.
    zp::com::CBstr text("K\xC3\xB6ln");
    EXPECT_HR(S_OK, m_sample->PutLabel(text.Get()));
    // Taken before Disconnect, while the PutLabel call is still the last request recorded.
    const auto requests = m_unit.Requests();
    DeviceString sent = nullptr;
    ASSERT_TRUE(CTestUnit::DecodeArgs(requests.back(), &sent));
    EXPECT_STREQ(sent, "K\xF6ln");
    // Decoding allocated the string, so it is freed here, after the comparison has read it.
    zp::device::FreeBody(ZP_XDRPROC(xdr_DeviceString), &sent);
    EXPECT_HR(S_OK, m_sample->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_sample->Disconnect());
}

namespace
{
// Reads one value below Software\Classes; a key that cannot be opened gives std::nullopt, which is
// how the checks below recognise an absent key.
std::optional<std::string> ClassesValue(const std::string& key, const char* value = "")
{
    zp::reg::CRegistryKey k;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, "Software\\Classes\\" + key, KEY_READ, k) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return k.ReadString(value);
}
} // namespace

// Registering both libraries writes their class ids, ProgIDs, threading models and type libraries;
// JBN3Demod names ProgIDs under which it creates no keys, QNBBackupRestoreWrapper has no threading model
// and names the type library. Unregistering removes them again.
TEST(DriverClasses, RegistrationKeys)
{
    // The registry is pointed at hive files in this scratch directory. That has to happen before
    // the first registration, and the directory has to last until the last read.
    zp::testing::ScratchDir site;
    ::setenv("ZP_REG_HKLM", (site / "HKLM.hive").c_str(), 1);
    ::setenv("ZP_REG_HKCU", (site / "HKCU.hive").c_str(), 1);
    ASSERT_HR(S_OK,
              RegisterDriverLibrary(kQNBTypeLibrary, QNBClassRegistrations(), "/opt/zephrin/lib/libQNB.so"));
    ASSERT_HR(S_OK, RegisterDriverLibrary(kJBN1TypeLibrary, JBN1ClassRegistrations(),
                                          "/opt/zephrin/lib/libJBN1.so"));
    // These counts pin the size of both class tables, so adding or removing a class means changing
    // them too.
    EXPECT_EQ(QNBClassRegistrations().size(), 5u);
    EXPECT_EQ(JBN1ClassRegistrations().size(), 8u);

    const std::string config = "CLSID\\" + StringFromGUID(CLSID_QNBConfig);
    EXPECT_EQ(ClassesValue(config + "\\InprocServer32"), "/opt/zephrin/lib/libQNB.so");
    EXPECT_EQ(ClassesValue(config + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ClassesValue("QNBConfig.QNBConfig\\CurVer"), "QNBConfig.QNBConfig.1");

    const std::string wrapper = "CLSID\\" + StringFromGUID(CLSID_QNBBackupRestoreWrapper);
    EXPECT_EQ(ClassesValue(wrapper + "\\InprocServer32", "ThreadingModel"), std::nullopt);
    EXPECT_EQ(ClassesValue(wrapper + "\\TypeLib"), StringFromGUID(LIBID_QNBLib));
    EXPECT_EQ(ClassesValue("QNB.QNBBackupRestoreWrapper.1\\CLSID"),
              StringFromGUID(CLSID_QNBBackupRestoreWrapper));

    // The class key names JBN1.JBN3Demod, while the ProgID keys exist under JBN3Demod.JBN3Demod.
    // Looking up JBN3Demod.JBN3Demod.1 leads to the class id, but following CurVer from
    // JBN3Demod.JBN3Demod leads to JBN1.JBN3Demod.1, which has no key. The checks hold this
    // mismatch in place.
    const std::string demod = "CLSID\\" + StringFromGUID(CLSID_JBN3Demod);
    EXPECT_EQ(ClassesValue(demod + "\\ProgID"), "JBN3Demod.JBN3Demod.1");
    EXPECT_EQ(ClassesValue(demod + "\\VersionIndependentProgID"), "JBN1.JBN3Demod");
    EXPECT_EQ(ClassesValue("JBN3Demod.JBN3Demod\\CurVer"), "JBN1.JBN3Demod.1");
    EXPECT_EQ(ClassesValue("JBN3Demod.JBN3Demod.1\\CLSID"), StringFromGUID(CLSID_JBN3Demod));
    EXPECT_EQ(ClassesValue("JBN1.JBN3Demod"), std::nullopt);
    EXPECT_EQ(ClassesValue("JBN1.JBN3Demod.1"), std::nullopt);

    const std::string qnbLib = "TypeLib\\" + StringFromGUID(LIBID_QNBLib) + "\\1.0";
    EXPECT_EQ(ClassesValue(qnbLib), "QNB 1.0 Type Library");
    // Below the version, 0 is the language id and linux the platform; HELPDIR is the library's
    // path without its file name.
    EXPECT_EQ(ClassesValue(qnbLib + "\\0\\linux"), "/opt/zephrin/lib/libQNB.so");
    EXPECT_EQ(ClassesValue(qnbLib + "\\HELPDIR"), "/opt/zephrin/lib");
    EXPECT_EQ(ClassesValue("TypeLib\\" + StringFromGUID(LIBID_JBN1Lib) + "\\1.0"), "JBN1 1.0 Type Library");

    EXPECT_HR(S_OK, UnregisterDriverLibrary(kJBN1TypeLibrary, JBN1ClassRegistrations()));
    EXPECT_HR(S_OK, UnregisterDriverLibrary(kQNBTypeLibrary, QNBClassRegistrations()));
    // Checks the key above the version 1.0, so removing only the version's subkey would not be
    // enough.
    EXPECT_EQ(ClassesValue("TypeLib\\" + StringFromGUID(LIBID_QNBLib)), std::nullopt);
    EXPECT_EQ(ClassesValue(demod), std::nullopt);
    EXPECT_EQ(ClassesValue("QNBConfig.QNBConfig"), std::nullopt);
    ::unsetenv("ZP_REG_HKLM");
    ::unsetenv("ZP_REG_HKCU");
}
