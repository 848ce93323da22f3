// HResultSymbolicName: facility names, the order of the name look-ups and the interface-specific ranges.
#include "Common/HResultSymbolicName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
// Expected whole for codes of facility 4 whose low word is 0x200 or more and that have no name:
// 0x8004200C has facility 4 and low word 0x200C. The comparison is exact, so the space that ends
// the first literal piece counts.
constexpr const char* kItfSentence =
    "This is a FACILITY_ITF error that is specific to the interface that returned this error. See the "
    "documentation of the interface that returned this error for information about this HRESULT.";
// Wording differs from kItfSentence ("the control's interface"), so one text cannot serve both
// facilities. Being above 0x258 is not enough to get it: 0x800A02DF has a name of its own and
// expects no sentence.
constexpr const char* kControlSentence =
    "This is a FACILITY_CONTROL error that is specific to the control's interface that returned this error. "
    "See the documentation of the interface that returned this error for information about this HRESULT.";

// The rows fill this by position. The last three fields have the same type, so two swapped texts
// in a row still compile and show up only as a failed comparison. The pointers refer to string
// literals and own nothing.
struct SymbolCase
{
    // Only labels a failure; it is neither passed to the function nor compared.
    const char* name;
    // Unsigned, because a value such as 0x80070005 does not fit a signed 32-bit field and would be
    // a narrowing error in the braces. Bits 16 to 28 hold the facility and the low word the code:
    // 0x800706BC gives 7 and 0x06BC, which is 1724.
    std::uint32_t hr;
    // Filled in every row; a facility without a name still has a fixed text.
    const char* facility;
    // Empty exactly in the rows that expect a message. A code with neither name nor message has
    // "Unknown or new error" here.
    const char* symbol;
    const char* message;
};

// Boundaries: a name from the HRESULT table wins over the Win32 name of the same FACILITY_WIN32 code; a
// FACILITY_WIN32 code without HRESULT name takes its Win32 name, or none; the first interface-specific code
// of FACILITY_ITF (0x200) and FACILITY_CONTROL (0x258) and the last code below each; facilities without a
// name (5, 6, 13) and the largest facility number.
const SymbolCase kSymbolCases[] = {
    {"S_OK", 0x00000000, "FACILITY_NULL", "S_OK", ""},
    {"S_FALSE", 0x00000001, "FACILITY_NULL", "S_FALSE", ""},
    {"E_FAIL", 0x80004005, "FACILITY_NULL", "E_FAIL", ""},
    {"E_UNEXPECTED", 0x8000FFFF, "FACILITY_NULL", "E_UNEXPECTED", ""},
    {"E_ACCESSDENIED not ERROR_ACCESS_DENIED", 0x80070005, "FACILITY_WIN32", "E_ACCESSDENIED", ""},
    {"E_INVALIDARG", 0x80070057, "FACILITY_WIN32", "E_INVALIDARG", ""},
    {"E_OUTOFMEMORY", 0x8007000E, "FACILITY_WIN32", "E_OUTOFMEMORY", ""},
    {"E_HANDLE", 0x80070006, "FACILITY_WIN32", "E_HANDLE", ""},
    {"Win32 name of 1724", 0x800706BC, "FACILITY_WIN32", "RPC_S_INVALID_NETWORK_OPTIONS", ""},
    {"Win32 name of 1722", 0x800706BA, "FACILITY_WIN32", "RPC_S_SERVER_UNAVAILABLE", ""},
    {"Win32 name of 2", 0x80070002, "FACILITY_WIN32", "ERROR_FILE_NOT_FOUND", ""},
    {"Win32 code without a name", 0x8007FFFF, "FACILITY_WIN32", "Unknown or new error", ""},
    {"RPC_E_CALL_REJECTED", 0x80010001, "FACILITY_RPC", "RPC_E_CALL_REJECTED", ""},
    {"TYPE_E_ELEMENTNOTFOUND", 0x8002802B, "FACILITY_DISPATCH", "TYPE_E_ELEMENTNOTFOUND", ""},
    {"OLE_E_OLEVERB, not the range marker", 0x80040000, "FACILITY_ITF", "OLE_E_OLEVERB", ""},
    {"OLE_S_USEREG, not the range marker", 0x00040000, "FACILITY_ITF", "OLE_S_USEREG", ""},
    {"MK_E_UNAVAILABLE", 0x800401E3, "FACILITY_ITF", "MK_E_UNAVAILABLE", ""},
    {"NTE_BAD_KEY", 0x80090003, "FACILITY_SSPI", "NTE_BAD_KEY", ""},
    {"TRUST_E_NOSIGNATURE", 0x800B0100, "FACILITY_CERT", "TRUST_E_NOSIGNATURE", ""},
    {"CERT_E_EXPIRED", 0x800B0101, "FACILITY_CERT", "CERT_E_EXPIRED", ""},
    {"EPT_S_ Win32 family", 0x800706D9, "FACILITY_WIN32", "EPT_S_NOT_REGISTERED", ""},
    {"RPC_X_ Win32 family", 0x800706F4, "FACILITY_WIN32", "RPC_X_NULL_REF_POINTER", ""},
    {"OR_ Win32 family", 0x80070776, "FACILITY_WIN32", "OR_INVALID_OXID", ""},
    {"Win32 code 0", 0x80070000, "FACILITY_WIN32", "ERROR_SUCCESS", ""},
    {"DISP_E_TYPEMISMATCH", 0x80020005, "FACILITY_DISPATCH", "DISP_E_TYPEMISMATCH", ""},
    {"STG_E_FILENOTFOUND", 0x80030002, "FACILITY_STORAGE", "STG_E_FILENOTFOUND", ""},
    {"CLASS_E_NOAGGREGATION", 0x80040110, "FACILITY_ITF", "CLASS_E_NOAGGREGATION", ""},
    {"REGDB_E_CLASSNOTREG", 0x80040154, "FACILITY_ITF", "REGDB_E_CLASSNOTREG", ""},
    {"CO_E_NOTINITIALIZED", 0x800401F0, "FACILITY_ITF", "CO_E_NOTINITIALIZED", ""},
    {"ITF code below 0x200 without a name", 0x80040050, "FACILITY_ITF", "Unknown or new error", ""},
    {"first interface-specific ITF code", 0x80040200, "FACILITY_ITF", "", kItfSentence},
    {"server's own code", 0x8004200C, "FACILITY_ITF", "", kItfSentence},
    {"ITF success code above 0x200", 0x00044016, "FACILITY_ITF", "", kItfSentence},
    {"CTL_E_ILLEGALFUNCTIONCALL", 0x800A0005, "FACILITY_CONTROL", "CTL_E_ILLEGALFUNCTIONCALL", ""},
    {"CTL_E_CANTSAVEFILETOTEMP above 0x258", 0x800A02DF, "FACILITY_CONTROL", "CTL_E_CANTSAVEFILETOTEMP", ""},
    {"control code below 0x258", 0x800A0257, "FACILITY_CONTROL", "Unknown or new error", ""},
    {"first control-specific code", 0x800A0258, "FACILITY_CONTROL", "", kControlSentence},
    {"windows facility", 0x8008FFFF, "FACILITY_WINDOWS", "Unknown or new error", ""},
    {"sspi facility", 0x8009FFFF, "FACILITY_SSPI", "Unknown or new error", ""},
    {"cert facility", 0x800BFFFF, "FACILITY_CERT", "Unknown or new error", ""},
    {"internet facility", 0x800CFFFF, "FACILITY_INTERNET", "Unknown or new error", ""},
    {"facility 5", 0x8005FFFF, "Unknown or new FACILITY code", "Unknown or new error", ""},
    {"facility 6", 0x8006FFFF, "Unknown or new FACILITY code", "Unknown or new error", ""},
    {"facility 13", 0x800DFFFF, "Unknown or new FACILITY code", "Unknown or new error", ""},
    {"facility 0x1FFF", 0x9FFFFFFF, "Unknown or new FACILITY code", "Unknown or new error", ""},
    {"plain Win32 number 1722", 1722, "FACILITY_NULL", "Unknown or new error", ""},
};

// Each code yields its facility, its symbol and its message.
TEST(HResultSymbolicNameTest, TableOfCodes)
{
    for (const SymbolCase& c : kSymbolCases)
    {
        // Lasts until the end of this pass, so a failure below names its row.
        SCOPED_TRACE(c.name);
        // New strings for each row, so no text can carry over from the row before.
        std::string facility, symbol, message;
        // The cast keeps the bits and changes only the sign: 0x80070005 becomes -2147024891.
        HResultSymbolicName(static_cast<HRESULT>(c.hr), facility, symbol, message);
        // Compares contents, not pointers, since one side is a std::string. EXPECT rather than
        // ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(c.facility, facility);
        EXPECT_EQ(c.symbol, symbol);
        // Also checks that a named code leaves the message empty.
        EXPECT_EQ(c.message, message);
    }
}

// The out-texts are emptied first, not appended to.
TEST(HResultSymbolicNameTest, OutTextsAreReplaced)
{
    // Non-empty starting texts make appending visible: it would give "oldFACILITY_NULL".
    std::string facility = "old", symbol = "old", message = "old";
    HResultSymbolicName(E_FAIL, facility, symbol, message);
    EXPECT_EQ("FACILITY_NULL", facility);
    EXPECT_EQ("E_FAIL", symbol);
    // The strictest of the three checks: E_FAIL has no message to write, so "old" disappears only
    // if the text is explicitly cleared.
    EXPECT_EQ("", message);
}
} // namespace
