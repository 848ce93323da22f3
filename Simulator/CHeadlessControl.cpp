#include "Simulator/CHeadlessControl.h"

#include "Simulator/CBrackwaterApp.h"
#include "Simulator/CSlotList.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace
{
// A whole-word unsigned number, decimal or 0x hexadecimal, that fits in 32 bits.
bool ParseNumber(const std::string& text, std::uint32_t& value)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, hex ? 16 : 10);
    if (ec != std::errc() || end != last || first == last || v > 0xFFFFFFFFu)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool IsSlotType(std::uint32_t t)
{
    return t == kDevNone || t == kDevSBC || IsCardType(static_cast<std::uint16_t>(t));
}
} // namespace

std::string CHeadlessControl::Execute(const std::string& line, bool& bQuit)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return "ok";
    const std::string& cmd = words[0];
    CBrackwaterDoc& doc = m_app.Doc();

    if (cmd == "quit")
    {
        bQuit = true;
        return "ok";
    }
    if (cmd == "help")
        return "ok commands: boot, offline, event ID SRC PRIO LEN [P1..P5], alarms, slot N detected|assigned "
               "T, "
               "modem detected|assigned 0|1, uid N, limit CARD PORT K on|off, history CARD PORT 0|1, enableall "
               "CARD, new, open FILE, save FILE, slots, status, quit";
    if (cmd == "boot" && words.size() == 1)
    {
        std::string error;
        if (FAILED(m_app.Boot(error)))
            return "error: " + error.substr(0, error.find('\n'));
        return m_app.LastNotifyReached() ? "ok on line, host notified" : "ok on line, host not reached";
    }
    if (cmd == "offline" && words.size() == 1)
    {
        m_app.OffLine();
        return "ok off line";
    }
    if (cmd == "alarms" && words.size() == 1)
    {
        m_app.SendAlarms();
        return "ok";
    }
    if (cmd == "event" && words.size() >= 5 && words.size() <= 10)
    {
        std::uint32_t v[9] = {};
        for (std::size_t i = 1; i < words.size(); ++i)
            if (!ParseNumber(words[i], v[i - 1]))
                return "error: not a number: " + words[i];
        if (v[3] > 5)
            return "error: the payload length is 0 to 5";
        if (!doc.m_events.IsConnected())
            return "error: the event channel is not connected";
        SimEvent e;
        e.ulEventID = v[0];
        e.ulSrcUID = v[1];
        e.nPriority = static_cast<std::int32_t>(v[2]);
        e.uPayloadLen = static_cast<std::uint16_t>(v[3]);
        for (int i = 0; i < 5; ++i)
            e.ulPayload[i] = v[4 + i];
        doc.m_events.SendEvent(e);
        return "ok";
    }
    if (cmd == "slot" && words.size() == 4 && (words[2] == "detected" || words[2] == "assigned"))
    {
        std::uint32_t slot = 0, type = 0;
        if (!ParseNumber(words[1], slot) || !ParseNumber(words[3], type) || !IsSlotType(type))
            return "error: usage: slot N detected|assigned 0|1|2|6|8";
        std::lock_guard guard(doc.m_lock);
        QnbSlot s;
        if (slot > 0xFFFF || FAILED(doc.m_qnb.GetSlotInfo(static_cast<std::uint16_t>(slot), s)))
            return "error: no such slot";
        const auto t = static_cast<std::uint16_t>(type);
        (void)doc.m_qnb.SetSlotTypes(static_cast<std::uint16_t>(slot),
                                     words[2] == "detected" ? t : s.usDevTypeDetected,
                                     words[2] == "assigned" ? t : s.usDevTypeAssigned);
        doc.AlignCardModels();
        return "ok";
    }
    if (cmd == "modem" && words.size() == 3 && (words[1] == "detected" || words[1] == "assigned") &&
        (words[2] == "0" || words[2] == "1"))
    {
        std::lock_guard guard(doc.m_lock);
        if (words[1] == "detected")
            doc.m_qnb.SetModemDetected(words[2] == "1");
        else
            doc.m_qnb.SetModemAssigned(words[2] == "1");
        return "ok";
    }
    if (cmd == "uid" && words.size() == 2)
    {
        std::uint32_t uid = 0;
        if (!ParseNumber(words[1], uid))
            return "error: not a number: " + words[1];
        std::lock_guard guard(doc.m_lock);
        doc.m_qnb.m_ulUID = uid;
        return "ok";
    }
    if (cmd == "limit" && words.size() == 5 && (words[4] == "on" || words[4] == "off"))
    {
        std::uint32_t card = 0, port = 0, k = 0;
        if (!ParseNumber(words[1], card) || !ParseNumber(words[2], port) || !ParseNumber(words[3], k) ||
            card > 0xFFFF || port > 0xFFFF || k > 4)
            return "error: usage: limit CARD PORT K on|off (K 0 to 4)";
        SimEvent event;
        {
            std::lock_guard guard(doc.m_lock);
            if (FAILED(doc.m_jbnMgr.SetLimitExceeded(static_cast<std::uint16_t>(card), static_cast<std::uint16_t>(port),
                                                     static_cast<int>(k), words[4] == "on", event)))
                return "error: no such card or port";
            doc.m_jbnMgr.PostCardDialog(WM_SIM_CARD_CHANGED);
        }
        doc.m_events.SendEvent(event); // dropped while the host has not enabled event transfer
        return "ok";
    }
    if (cmd == "history" && words.size() == 4 && (words[3] == "0" || words[3] == "1"))
    {
        std::uint32_t card = 0, port = 0;
        if (!ParseNumber(words[1], card) || !ParseNumber(words[2], port) || card > 0xFFFF || port > 0xFFFF)
            return "error: usage: history CARD PORT 0|1";
        std::lock_guard guard(doc.m_lock);
        if (FAILED(doc.m_jbnMgr.SetHistoryDataAvail(static_cast<std::uint16_t>(card), static_cast<std::uint16_t>(port),
                                                    words[3] == "1")))
            return "error: no such card or port";
        return "ok";
    }
    if (cmd == "enableall" && words.size() == 2)
    {
        std::uint32_t card = 0;
        if (!ParseNumber(words[1], card) || card > 0xFFFF)
            return "error: usage: enableall CARD";
        std::lock_guard guard(doc.m_lock);
        if (FAILED(doc.m_jbnMgr.EnableAllPorts(static_cast<std::uint16_t>(card))))
            return "error: no such card";
        return "ok";
    }
    if (cmd == "new" && words.size() == 1)
    {
        doc.New();
        return "ok";
    }
    if ((cmd == "open" || cmd == "save") && words.size() >= 2)
    {
        // The rest of the line after the command word is the path (it may hold blanks).
        const std::size_t start = line.find_first_not_of(" \t", line.find(cmd) + cmd.size());
        const std::size_t end = line.find_last_not_of(" \t\r");
        const std::string path = line.substr(start, end - start + 1);
        std::string error;
        const HRESULT hr = cmd == "open" ? doc.Open(path, error) : doc.Save(path, error);
        return SUCCEEDED(hr) ? "ok" : "error: " + error;
    }
    if (cmd == "slots" && words.size() == 1)
    {
        // One answer line: the rows separated by " | ", the columns of a row by ";".
        std::lock_guard guard(doc.m_lock);
        std::string answer = "ok";
        for (const SlotRow& row : CSlotList::Rows(doc.m_qnb))
            answer += (answer.size() > 2 ? " | " : " ") + row.strSlotNo + ";" + row.strDeviceType + ";" +
                      row.strModelNo + ";" + row.strDeviceId + ";" + row.strVmeAddress + ";" + row.strRouted;
        return answer;
    }
    if (cmd == "status" && words.size() == 1)
    {
        std::uint32_t uid = 0;
        {
            std::lock_guard guard(doc.m_lock);
            uid = doc.m_qnb.m_ulUID;
        }
        std::ostringstream out;
        out << "ok " << (m_app.IsOnLine() ? "online" : "offline") << " events "
            << (doc.m_events.IsConnected() ? "connected" : "disconnected") << " transfer "
            << (doc.m_events.IsTransferEnabled() ? "enabled" : "disabled") << " next "
            << doc.m_events.NextSequenceNumber() << " uid " << uid << " portmapper "
            << m_app.PortMapperPort();
        return out.str();
    }
    return "error: unknown command or wrong arguments (try help): " + cmd;
}
