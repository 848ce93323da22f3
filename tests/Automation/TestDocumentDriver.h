// A driver of the test document, as the client's drivers are made. Test code only.
#pragma once

#include "Common/AutomationDriver.h"

#include "TestDocument.h"

#include <string>

// Each method wraps one remote call in a lambda for InvokeHelper of the base class, which hands it
// the typed proxy. Echo and Pid drop the HRESULT to return the value itself; the others pass it
// on.
class CTestDocumentDriver : public CAutomationDriver
{
public:
    // Has to equal the facet key under which the test document publishes its servant.
    CTestDocumentDriver() : CAutomationDriver("ITestDocument") {}

    std::string Echo(const std::string& text)
    {
        // Stays empty if the call does not succeed, so a failure looks like an echoed empty text.
        std::string answer;
        (void)InvokeHelper<Prx>(
            [&](Prx& d)
            {
                answer = d.Echo(text);
                return S_OK;
            });
        return answer;
    }
    int Pid()
    {
        // 0 stands for a failed call, as no running document has that process id.
        int pid = 0;
        (void)InvokeHelper<Prx>(
            [&](Prx& d)
            {
                pid = d.Pid();
                return S_OK;
            });
        return pid;
    }
    HRESULT ShowWindow()
    {
        return InvokeHelper<Prx>(
            [&](Prx& d)
            {
                d.ShowWindow();
                return S_OK;
            });
    }
    HRESULT CloseWindow()
    {
        return InvokeHelper<Prx>(
            [&](Prx& d)
            {
                d.CloseWindow();
                return S_OK;
            });
    }
    HRESULT Stall(int ms)
    {
        return InvokeHelper<Prx>(
            [&](Prx& d)
            {
                d.Stall(ms);
                return S_OK;
            });
    }

private:
    using Prx = ZpTest::Automation::ITestDocumentPrx;
};
