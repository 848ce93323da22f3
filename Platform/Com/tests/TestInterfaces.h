// Interfaces and class ids of the test classes: those of the test class library, and the event interface the
// connection-point tests fire.
#pragma once

#include "Com/Interfaces.h"

struct ITestWidget : IUnknown
{
    static constexpr IID kIID = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E01}");
    virtual HRESULT GetValue(LONG* value) = 0;
    virtual HRESULT SetValue(LONG value) = 0;

protected:
    ~ITestWidget() = default;
};

// Extends ITestWidget: an object that answers this one answers ITestWidget too.
struct ITestWidgetEx : ITestWidget
{
    static constexpr IID kIID = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E02}");
    using BaseInterface = ITestWidget;
    virtual HRESULT GetLibraryLocks(LONG* locks) = 0;

protected:
    ~ITestWidgetEx() = default;
};

struct ITestNamed : IUnknown
{
    static constexpr IID kIID = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E03}");
    virtual HRESULT GetName(LONG* nameId) = 0;

protected:
    ~ITestNamed() = default;
};

struct ITestEvents : IUnknown
{
    static constexpr IID kIID = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E04}");
    virtual HRESULT OnValue(LONG value) = 0;

protected:
    ~ITestEvents() = default;
};

// Classes of the test class library.
inline constexpr CLSID CLSID_TestWidget = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E10}");
inline constexpr CLSID CLSID_TestGadget = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E11}");
// Registered nowhere.
inline constexpr CLSID CLSID_TestMissing = MakeGuid("{6B1F3C70-2D4E-4C1A-9E55-0A1B2C3D4E1F}");
