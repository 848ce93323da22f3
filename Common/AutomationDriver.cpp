/*
 * Holds two references to one automation document, the object itself and the interface its calls
 * go through, and sets or clears both together.
 */
#include "Common/AutomationDriver.h"

#include "Remote/Activation.h"
#include "Remote/Automation.h"

#include <utility>

CAutomationDriver::CAutomationDriver(std::string interfaceName) : m_interface(std::move(interfaceName)) {}

CAutomationDriver::~CAutomationDriver()
{
    ReleaseDispatch();
}

BOOL CAutomationDriver::CreateDispatch(std::string_view progId)
{
    ReleaseDispatch();
    m_hrLast = zp::remote::CreateAutomationDocument(progId, m_interface, &m_document, &m_itf);
    if (FAILED(m_hrLast))
    {
        // Drops whatever a failed creation left behind, so IsAttached gives FALSE and InvokeHelper
        // does nothing.
        m_document = nullptr;
        m_itf = nullptr;
        return FALSE;
    }
    return TRUE;
}

void CAutomationDriver::ReleaseDispatch()
{
    m_itf = nullptr;
    m_document = nullptr; // the last reference sends the release
}

void CAutomationDriver::DetachDispatch()
{
    if (m_document)
        m_document->Detach();
    m_document = nullptr;
    m_itf = nullptr;
}
