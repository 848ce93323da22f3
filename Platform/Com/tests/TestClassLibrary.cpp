// The test class library: two small classes served in process, loaded by the activation tests.
#include "TestInterfaces.h"

#include "Com/ConnectionPoint.h"
#include "Com/ConnectionPointContainer.h"
#include "Com/Module.h"

// The classes sit at namespace scope, as a real class library's do (so that the build sees what such classes
// see).
namespace zp::comtest
{
// A value holder that tells its sinks every new value.
class CTestWidget final
    : public zp::com::CUnknownImpl<CTestWidget, ITestWidgetEx, zp::com::CConnectionPointContainer>
{
public:
    CTestWidget() { AddConnectionPoint(&m_events); }

    HRESULT GetValue(LONG* value) override
    {
        if (!value)
            return E_POINTER;
        *value = m_value;
        return S_OK;
    }
    HRESULT SetValue(LONG value) override
    {
        m_value = value;
        return m_events.Fire<ITestEvents>([value](ITestEvents* sink) { return sink->OnValue(value); });
    }
    HRESULT GetLibraryLocks(LONG* locks) override
    {
        if (!locks)
            return E_POINTER;
        *locks = zp::com::ModuleLockCount();
        return S_OK;
    }

private:
    LONG m_value = 0;
    zp::com::CConnectionPoint m_events{GetUnknown(), ITestEvents::kIID};
};

class CTestGadget final : public zp::com::CUnknownImpl<CTestGadget, ITestNamed>
{
public:
    HRESULT GetName(LONG* nameId) override
    {
        if (!nameId)
            return E_POINTER;
        *nameId = 2;
        return S_OK;
    }
};

} // namespace zp::comtest

namespace
{
using zp::comtest::CTestGadget;
using zp::comtest::CTestWidget;

const zp::com::ObjectMapEntry kObjectMap[] = {
    zp::com::ObjectEntry<CTestWidget>({.clsid = CLSID_TestWidget,
                                       .description = "TestWidget Class",
                                       .progId = "ZpTest.Widget.1",
                                       .versionIndependentProgId = "ZpTest.Widget",
                                       .threadingModel = "Apartment"}),
    zp::com::ObjectEntry<CTestGadget>({.clsid = CLSID_TestGadget,
                                       .description = "TestGadget Class",
                                       .progId = "ZpTest.Gadget.1",
                                       .versionIndependentProgId = "ZpTest.Gadget",
                                       .typeLib = "{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E20}"}),
};
} // namespace

ZP_COM_LIBRARY_ENTRY_POINTS(kObjectMap)
