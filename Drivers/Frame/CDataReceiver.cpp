/*
 * Serves one unit connection on its own thread: Start listens on the caller's thread, so a bad
 * address is reported there, and Run accepts and receives. The wake ends a blocking wait, and the
 * stop flag tells Run that the end was asked for. Both handlers run on that thread, so neither may
 * call Stop, which would join itself.
 */
#include "Drivers/Frame/CDataReceiver.h"

#include <utility>
#include <vector>

HRESULT CDataReceiver::Start(const char* szServerAddress, const char* szUnitAddress, std::size_t cbBody,
                             MessageHandler onMessage, EndHandler onEnd)
{
    // Assigning to a std::thread that is still joinable would end the process.
    Stop();
    const HRESULT hr = m_socket.Listen(szServerAddress, szUnitAddress);
    if (FAILED(hr))
    {
        m_socket.Close();
        return hr;
    }
    m_bStop = false;
    m_bRunning = true;
    m_thread = std::thread(&CDataReceiver::Run, this, cbBody, std::move(onMessage), std::move(onEnd));
    return S_OK;
}

void CDataReceiver::RequestStop()
{
    // Set before the wake, so that the woken thread finds it.
    m_bStop = true;
    m_socket.Wake();
}

void CDataReceiver::Stop()
{
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
    m_socket.Close();
}

void CDataReceiver::Run(std::size_t cbBody, MessageHandler onMessage, EndHandler onEnd)
{
    HRESULT hrEnd = m_socket.Accept();
    if (SUCCEEDED(hrEnd))
    {
        // At least one byte, so data() points at storage even for cbBody 0; Receive still gets 0
        // as the limit.
        std::vector<char> body(cbBody ? cbBody : 1);
        while (!m_bStop)
        {
            MsgHeaderStc header{};
            std::size_t cbReceived = 0;
            hrEnd = m_socket.Receive(header, body.data(), cbBody, cbReceived);
            if (FAILED(hrEnd) || m_bStop)
                break;
            if (!onMessage(header, body.data(), cbReceived, m_socket))
                break;
        }
    }
    if (m_bStop)
        hrEnd = S_OK;
    // The unit sees its connection end now; the descriptors are closed by Stop after the join.
    m_socket.Wake();
    if (onEnd)
        onEnd(hrEnd);
    m_bRunning = false;
}
