// ReportServerError: the fixed sentences, the generic sentence and the message box it goes through.
#include "Common/ReportServerError.h"
#include "Common/MessageBoxService.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* kQnbCommunication = "A failure occurred in communicating with the QNB.";
constexpr const char* kBackupOrRestore =
    "Modifications to this device cannot be made because it is either being backed up or restored.";
const std::string kGenericHead = "The server was unable to correctly respond to this command.\n";
const std::string kReportItfSentence =
    "This is a FACILITY_ITF error that is specific to the interface that returned this error. See the "
    "documentation of the interface that returned this error for information about this HRESULT.";
constexpr const char* kRpcFailure =
    "Error communicating with the QNB.  Check the status of the Zephrin server.";

struct TextCase
{
    const char* name;
    std::uint32_t hr;
    std::string text;
};

// Boundaries: codes that share a sentence, the plain Win32 number against its HRESULT, the RPC code that is
// left out of the RPC group (0x800706BC), a text with its trailing blank, and generic texts for a named
// code, a code named only by the Win32 table, an interface-specific code and a code of value 0.
const TextCase kTextCases[] = {
    {"QNB communication, server code", 0x80044016, kQnbCommunication},
    {"QNB communication, driver code", 0x8004200C, kQnbCommunication},
    {"backup or restore, control unit", 0x80044108, kBackupOrRestore},
    {"backup or restore, card", 0x80044201, kBackupOrRestore},
    {"backup or restore, modem", 0x8004431B, kBackupOrRestore},
    {"logged off keeps its trailing blank", 0x80044009,
     "The administrator has logged you off the system. Please exit the application and log back in. "},
    {"firmware upgrade in progress", 0x8004101D,
     "Firmware upgrade still in progress. Please wait and try again."},
    {"master QNB unreachable", 0x80044406,
     "This operation cannot be completed because the master QNB is unreachable."},
    {"plain 1722", 1722,
     "The server is unavailable.  Please shut down the application, and start it up again."},
    {"RPC_S_SERVER_UNAVAILABLE", 0x800706BA, kRpcFailure},
    {"RPC_S_SERVER_TOO_BUSY", 0x800706BB, kRpcFailure},
    {"RPC_S_NO_CALL_ACTIVE", 0x800706BD, kRpcFailure},
    {"RPC_S_CALL_FAILED", 0x800706BE, kRpcFailure},
    {"RPC_S_CALL_FAILED_DNE", 0x800706BF, kRpcFailure},
    {"RPC_S_PROTOCOL_ERROR", 0x800706C0, kRpcFailure},
    {"RPC_S_INVALID_NETWORK_OPTIONS is generic", 0x800706BC,
     "The server was unable to correctly respond to this command.\n\n\n HRESULT = 0x800706bc, "
     "FACILITY_WIN32, "
     "RPC_S_INVALID_NETWORK_OPTIONS"},
    {"E_FAIL is generic", 0x80004005,
     "The server was unable to correctly respond to this command.\n\n\n HRESULT = 0x80004005, FACILITY_NULL, "
     "E_FAIL"},
    {"ITF-specific code carries the ITF sentence", 0x80040200,
     kGenericHead + kReportItfSentence + "\n\n HRESULT = 0x80040200, FACILITY_ITF, "},
    {"unlisted server code", 0x80044008,
     kGenericHead + kReportItfSentence + "\n\n HRESULT = 0x80044008, FACILITY_ITF, "},
    {"S_OK prints %#x as 0", 0x00000000,
     "The server was unable to correctly respond to this command.\n\n\n HRESULT = 0, FACILITY_NULL, S_OK"},
};

// Each code gives its sentence.
TEST(ReportServerErrorTest, TextOfEachCode)
{
    for (const TextCase& c : kTextCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, GetServerErrorText(static_cast<HRESULT>(c.hr)));
    }
}

class CRecordingMessageBox : public IMessageBoxService
{
public:
    struct Shown
    {
        std::string text;
        UINT type;
        UINT helpId;
    };
    std::vector<Shown> m_shown;

    int MessageBox(const std::string& text, UINT type, UINT helpId) override
    {
        m_shown.push_back({text, type, helpId});
        return IDOK;
    }
};

// One OK box without icon or help id per report, showing the code's text.
TEST(ReportServerErrorTest, ShowsOneOkBox)
{
    CRecordingMessageBox recorder;
    SetMessageBoxService(&recorder);
    ReportServerError(static_cast<HRESULT>(0x80044003u));
    SetMessageBoxService(nullptr);

    ASSERT_EQ(1u, recorder.m_shown.size());
    EXPECT_EQ("Network element does not exist!", recorder.m_shown[0].text);
    EXPECT_EQ(MB_OK, recorder.m_shown[0].type);
    EXPECT_EQ(0u, recorder.m_shown[0].helpId);
}
} // namespace
