// The interfaces and the class of the boot-notification component (Outside/BootNotification): a source that
// takes the online notices of units that have started and hands each one to the sinks advised on its
// connection point for IBootMessageSink. The ids are part of the component's contract and never change.
#pragma once

#include "Com/Bstr.h"
#include "Com/ClassRegistration.h"
#include "Com/Interfaces.h"

struct IBootMessageSource : IUnknown
{
    static constexpr IID kIID = MakeGuid("{B7F991BE-E557-11D1-A025-006008EB9060}");

    // Starts taking notices on the server's own address. S_FALSE when it listens already.
    virtual HRESULT StartListening() = 0;
    // Stops taking notices; notices not yet handed to the sinks are dropped. S_FALSE when it did not listen.
    virtual HRESULT StopListening() = 0;

protected:
    ~IBootMessageSource() = default;
};

struct IBootMessageSink : IUnknown
{
    static constexpr IID kIID = MakeGuid("{B7F991C0-E557-11D1-A025-006008EB9060}");

    // One notice: the unit's IPv4 address text, its UID and the notice's reserved word (0 from every unit
    // of the system; a control unit takes it as "reconnect"). The source frees the text after the call.
    virtual HRESULT OnBootMessage(BSTR bstrIPAddress, ULONG ulUID, ULONG ulPayload) = 0;

protected:
    ~IBootMessageSink() = default;
};

namespace zp::boot
{
inline constexpr CLSID CLSID_BootMessageSource = MakeGuid("{B7F991BF-E557-11D1-A025-006008EB9060}");

inline constexpr zp::com::ClassRegistration kBootMessageSourceRegistration{
    .clsid = CLSID_BootMessageSource, .description = "BootMessageSource Class", .threadingModel = "Both"};
} // namespace zp::boot
