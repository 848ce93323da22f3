// Boot holds m_bootLock to its end, the wait for the host's answer included, so a second Boot waits its turn;
// the model lock is taken only to change the model, and the notification and the alarms go out after it.
#include "Simulator/CBrackwaterApp.h"

#include <vector>

// Puts the simulated unit on line, announces it to the host and raises its alarms. The first Boot
// starts the port mapper and then six program servers, all working on the one document m_doc;
// later calls find them running and go straight to the card models, the connections and the
// notification. The model is changed under m_doc.m_lock, while network traffic and joins happen
// outside it. The servers stop in the destructor or when one of them fails to start.
CBrackwaterApp::CBrackwaterApp(const SimSettings& settings)
    : m_settings(settings), m_doc(settings.strAddress, settings.strHostAddress, settings.firmwareFolder)
{
}

CBrackwaterApp::~CBrackwaterApp()
{
    StopServers();
}

// Also runs after a partial start: if the card server fails, the four after it were never started,
// so Stop must cope with that. The port mapper goes last because the servers were started with it.
void CBrackwaterApp::StopServers()
{
    m_unitServer.Stop();
    m_cardServer.Stop();
    m_saServer.Stop();
    m_monDataServer.Stop();
    m_archiveServer.Stop();
    m_modemServer.Stop();
    m_portMapper.Stop();
}

HRESULT CBrackwaterApp::Boot(std::string& strError)
{
    std::lock_guard boot(m_bootLock);
    if (!m_bOnLine)
    {
        // Separate from m_bOnLine, which OffLine clears: after Boot, OffLine, Boot the servers are
        // still running, and starting them again would try to use ports already taken.
        if (!m_bThreadsStarted)
        {
            // First, because each server below is handed the running port mapper. If it fails,
            // nothing else has started and there is nothing to stop.
            HRESULT hr = m_portMapper.Start(m_settings.strAddress.c_str(), m_settings.usPortMapperPort);
            if (FAILED(hr))
            {
                strError = "cannot start the port mapper on " + m_settings.strAddress + ":" +
                           std::to_string(m_settings.usPortMapperPort) + "\n";
                return hr;
            }
            // In the order of the six server threads: unit, card group, analyzer and demodulator,
            // monitoring data, archive, modem.
            hr = m_unitServer.Start(m_settings.strAddress, QnbPrograms(), m_doc, m_portMapper, strError);
            // Each start depends on the one before, so the first failure skips the rest and its
            // code and strError reach the caller.
            if (SUCCEEDED(hr))
                hr = m_cardServer.Start(m_settings.strAddress, JbnCfgPrograms(), m_doc, m_portMapper,
                                        strError);
            if (SUCCEEDED(hr))
                hr = m_saServer.Start(m_settings.strAddress, JbnSaPrograms(), m_doc, m_portMapper, strError);
            if (SUCCEEDED(hr))
                hr = m_monDataServer.Start(m_settings.strAddress, JbnMonDataPrograms(), m_doc, m_portMapper,
                                           strError);
            if (SUCCEEDED(hr))
                hr = m_archiveServer.Start(m_settings.strAddress, JbnArchivePrograms(), m_doc, m_portMapper,
                                           strError);
            if (SUCCEEDED(hr))
                hr = m_modemServer.Start(m_settings.strAddress, ZdaPrograms(), m_doc, m_portMapper, strError);
            if (FAILED(hr))
            {
                // Takes down whatever did start; m_bThreadsStarted stays false, so the next Boot
                // tries the whole sequence again.
                StopServers();
                return hr;
            }
            m_bThreadsStarted = true;
        }
        m_bOnLine = true;
    }
    // Copies taken under the lock, so the notification can wait for the host without blocking the
    // model.
    std::string host, own;
    std::uint32_t uid = 0;
    {
        // AlignCardModels asserts that the caller holds this lock.
        std::lock_guard guard(m_doc.m_lock);
        m_doc.AlignCardModels();
        // The unit announces a fresh start: the host's connections of before are gone.
        m_doc.m_qnb.ResetConnections(m_doc.m_jbnMgr);
        host = m_doc.m_qnb.m_strSCNetworkIPAddr;
        own = m_doc.m_qnb.m_strNetworkIPAddr;
        uid = m_doc.m_qnb.m_ulUID;
    }
    // Takes the model lock itself and asserts that the caller does not hold it, so it must stay
    // outside the block above.
    m_doc.ReapConnections();
    // With a port setting of 0 the host is told the port the mapper really listens on; a setting
    // of 111 is passed on as it is.
    m_bNotified = CEventManager::OnlineNotify(
        host, own, uid, m_settings.usPortMapperPort == 0 ? m_portMapper.Port() : m_settings.usPortMapperPort,
        m_settings.nNotifyTimeoutSeconds);
    return S_OK;
}

void CBrackwaterApp::OffLine()
{
    m_bOnLine = false;
}

void CBrackwaterApp::SendAlarms()
{
    // Events are collected under the lock and sent after it, because the document's event callback
    // takes the same lock to read the UID and watchdog values.
    std::vector<SimEvent> events;
    {
        std::lock_guard guard(m_doc.m_lock);
        for (std::uint16_t slot = 1; slot <= CJbnMgr::kCards; ++slot)
        {
            const QnbSlot& s = m_doc.m_qnb.m_slots[slot];
            CJbn* card = m_doc.m_jbnMgr.GetCard(slot);
            if (!card || (!IsCardType(s.usDevTypeAssigned) && !IsCardType(s.usDevTypeDetected)))
                continue;
            for (std::uint16_t p = 0; p < CJbn::kPorts; ++p)
            {
                CJbnPort* port = card->GetPort(p);
                if (!port)
                    continue;
                for (int k = 0; k < CJbnPort::kLimits; ++k)
                {
                    // Set before the event goes out, so a host that reads the port on receiving it
                    // finds the limit violated.
                    port->SetLimitViolated(k, true);
                    SimEvent e;
                    e.ulEventID = 0x30008;
                    e.ulSrcUID = port->m_ulUID;
                    e.nPriority = 1;
                    e.uPayloadLen = 3;
                    // The payload starts with the limit's index and then 1 for violated: limit 2
                    // gives 2, 1.
                    e.ulPayload[0] = static_cast<std::uint32_t>(k);
                    e.ulPayload[1] = 1;
                    events.push_back(e);
                }
            }
        }
    }
    for (const SimEvent& e : events)
        m_doc.m_events.SendEvent(e);
}
