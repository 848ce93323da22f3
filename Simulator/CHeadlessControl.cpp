// The headless commands as one table of name, arity, handler and help; help is written from the table.
#include "Simulator/CHeadlessControl.h"

#include "Simulator/CBrackwaterApp.h"
#include "Simulator/CSlotList.h"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// A whole-word unsigned number, decimal or 0x hexadecimal, that fits in 32 bits.
bool ParseNumber(const std::string& text, std::uint32_t& value)
{
    // A bare "0x" does not count as hexadecimal: it is read as decimal, stops at the x and is
    // refused because end is not last.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    // Read into 64 bits so that 0x100000000 arrives as a value the range test can refuse.
    // from_chars accepts no sign for an unsigned type, so "-1" fails as well. On failure the
    // caller's value stays as it was.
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

// One command line being run: its words (the command's name first) and the whole line.
struct Call
{
    // The members are references to Execute's locals and arguments, so a Call must not be kept
    // after its handler returns.
    CBrackwaterApp& app;
    CBrackwaterDoc& doc;
    const std::string& line;
    const std::vector<std::string>& words;
    bool& bQuit;
};

std::string WrongArguments(const Call& c)
{
    // words[0] exists here because Execute answers an empty line before it builds a Call.
    return "error: unknown command or wrong arguments (try help): " + c.words[0];
}

std::string Quit(const Call& c)
{
    c.bQuit = true;
    return "ok";
}

std::string Boot(const Call& c)
{
    std::string error;
    // Each command answers with one line, so just the first line of the error text is used;
    // without a line end find gives npos and substr keeps the whole text.
    if (FAILED(c.app.Boot(error)))
        return "error: " + error.substr(0, error.find('\n'));
    // Both outcomes are "ok": a host that could not be notified does not undo the boot.
    return c.app.LastNotifyReached() ? "ok on line, host notified" : "ok on line, host not reached";
}

std::string OffLine(const Call& c)
{
    c.app.OffLine();
    return "ok off line";
}

std::string Alarms(const Call& c)
{
    c.app.SendAlarms();
    return "ok";
}

std::string Event(const Call& c)
{
    // Nine places for the nine words the command table allows at most, so i - 1 stays in range.
    // Payload words left out stay 0.
    std::uint32_t v[9] = {};
    for (std::size_t i = 1; i < c.words.size(); ++i)
        if (!ParseNumber(c.words[i], v[i - 1]))
            return "error: not a number: " + c.words[i];
    // The length is taken as typed and not compared with the number of payload words given: "event
    // 0x30008 1 2 3 7" sends length 3 with the payload 7, 0, 0, 0, 0.
    if (v[3] > 5)
        return "error: the payload length is 0 to 5";
    if (!c.doc.m_events.IsConnected())
        return "error: the event channel is not connected";
    SimEvent e;
    e.ulEventID = v[0];
    e.ulSrcUID = v[1];
    // Since ParseNumber refuses a minus sign, a negative priority is typed as its 32-bit pattern:
    // 0xFFFFFFFF becomes -1.
    e.nPriority = static_cast<std::int32_t>(v[2]);
    e.uPayloadLen = static_cast<std::uint16_t>(v[3]);
    for (int i = 0; i < 5; ++i)
        e.ulPayload[i] = v[4 + i];
    c.doc.m_events.SendEvent(e);
    return "ok";
}

std::string Slot(const Call& c)
{
    const std::string& which = c.words[2];
    if (which != "detected" && which != "assigned")
        return WrongArguments(c);
    std::uint32_t slot = 0, type = 0;
    if (!ParseNumber(c.words[1], slot) || !ParseNumber(c.words[3], type) || !IsSlotType(type))
        return "error: usage: slot N detected|assigned 0|1|2|6|8";
    // Held from the read of the slot to the write below, because the type that was not named is
    // written back from s and must not change in between.
    std::lock_guard guard(c.doc.m_lock);
    QnbSlot s;
    // The range test comes before the cast; otherwise slot 0x10001 would be narrowed to 1 and
    // change another slot.
    if (slot > 0xFFFF || FAILED(c.doc.m_qnb.GetSlotInfo(static_cast<std::uint16_t>(slot), s)))
        return "error: no such slot";
    const auto t = static_cast<std::uint16_t>(type);
    // Refuses only a slot that does not exist, and GetSlotInfo found this one under the same lock.
    (void)c.doc.m_qnb.SetSlotTypes(static_cast<std::uint16_t>(slot),
                                   which == "detected" ? t : s.usDevTypeDetected,
                                   which == "assigned" ? t : s.usDevTypeAssigned);
    c.doc.AlignCardModels();
    return "ok";
}

std::string Modem(const Call& c)
{
    const std::string& which = c.words[1];
    const std::string& on = c.words[2];
    // Compared as text, not parsed, so "01" or "0x1" is refused here although ParseNumber would
    // take it.
    if ((which != "detected" && which != "assigned") || (on != "0" && on != "1"))
        return WrongArguments(c);
    std::lock_guard guard(c.doc.m_lock);
    if (which == "detected")
        c.doc.m_qnb.SetModemDetected(on == "1");
    else
        c.doc.m_qnb.SetModemAssigned(on == "1");
    return "ok";
}

std::string Uid(const Call& c)
{
    std::uint32_t uid = 0;
    if (!ParseNumber(c.words[1], uid))
        return "error: not a number: " + c.words[1];
    std::lock_guard guard(c.doc.m_lock);
    c.doc.m_qnb.m_ulUID = uid;
    return "ok";
}

std::string Limit(const Call& c)
{
    if (c.words[4] != "on" && c.words[4] != "off")
        return WrongArguments(c);
    std::uint32_t card = 0, port = 0, k = 0;
    // K runs to 4 because the interval limit follows the four thresholds; thresholdstats stops at
    // 3. The upper bounds on card and port keep the casts below from dropping bits.
    if (!ParseNumber(c.words[1], card) || !ParseNumber(c.words[2], port) || !ParseNumber(c.words[3], k) ||
        card > 0xFFFF || port > 0xFFFF || k > 4)
        return "error: usage: limit CARD PORT K on|off (K 0 to 4)";
    // SetLimitExceeded fills the event under the lock, and the event outlives the inner block so
    // that it can be sent after the lock is released. Sending inside the block would keep the
    // model locked for as long as the send takes.
    SimEvent event;
    {
        std::lock_guard guard(c.doc.m_lock);
        if (FAILED(c.doc.m_jbnMgr.SetLimitExceeded(static_cast<std::uint16_t>(card),
                                                   static_cast<std::uint16_t>(port), static_cast<int>(k),
                                                   c.words[4] == "on", event)))
            return "error: no such card or port";
        c.doc.m_jbnMgr.PostCardDialog(WM_SIM_CARD_CHANGED);
    }
    c.doc.m_events.SendEvent(event); // dropped while the host has not enabled event transfer
    return "ok";
}

std::string History(const Call& c)
{
    if (c.words[3] != "0" && c.words[3] != "1")
        return WrongArguments(c);
    std::uint32_t card = 0, port = 0;
    if (!ParseNumber(c.words[1], card) || !ParseNumber(c.words[2], port) || card > 0xFFFF || port > 0xFFFF)
        return "error: usage: history CARD PORT 0|1";
    std::lock_guard guard(c.doc.m_lock);
    if (FAILED(c.doc.m_jbnMgr.SetHistoryDataAvail(static_cast<std::uint16_t>(card),
                                                  static_cast<std::uint16_t>(port), c.words[3] == "1")))
        return "error: no such card or port";
    return "ok";
}

// thresholdstats CARD PORT K START STOP SCANS N: threshold K's statistics as the card will report them.
std::string ThresholdStats(const Call& c)
{
    // In the order of the words: card, port, K, start, stop, scans, N. The table demands exactly
    // seven arguments, so the loop needs no test of the word count.
    std::uint32_t v[7] = {};
    for (int i = 0; i < 7; ++i)
        if (!ParseNumber(c.words[static_cast<std::size_t>(i) + 1], v[i]))
            return "error: not a number: " + c.words[static_cast<std::size_t>(i) + 1];
    // These bounds also make the 16-bit casts below lossless; the two times may use the full 32
    // bits.
    if (v[0] > 0xFFFF || v[1] > 0xFFFF || v[2] > 3 || v[5] > 0xFFFF || v[6] > 250)
        return "error: usage: thresholdstats CARD PORT K START STOP SCANS N (K 0 to 3, N 0 to 250)";
    SimThresholdStats stats;
    stats.ulStartTime = v[3];
    stats.ulStopTime = v[4];
    stats.usNumScans = static_cast<std::uint16_t>(v[5]);
    stats.usNumPoints = static_cast<std::uint16_t>(v[6]);
    std::lock_guard guard(c.doc.m_lock);
    if (FAILED(c.doc.m_jbnMgr.SetThresholdStats(static_cast<std::uint16_t>(v[0]),
                                                static_cast<std::uint16_t>(v[1]), static_cast<int>(v[2]),
                                                stats)))
        return "error: no such card or port";
    return "ok";
}

std::string EnableAll(const Call& c)
{
    std::uint32_t card = 0;
    if (!ParseNumber(c.words[1], card) || card > 0xFFFF)
        return "error: usage: enableall CARD";
    std::lock_guard guard(c.doc.m_lock);
    if (FAILED(c.doc.m_jbnMgr.EnableAllPorts(static_cast<std::uint16_t>(card))))
        return "error: no such card";
    return "ok";
}

std::string New(const Call& c)
{
    c.doc.New();
    return "ok";
}

// The rest of the line after the command word is the path (it may hold blanks).
std::string PathArgument(const Call& c)
{
    // Works on the raw line because the split words have lost the blanks between them. For "  save
    // a b.doc" with a trailing carriage return, the command is found at 2, the path starts at 7
    // and ends at 13, which gives "a b.doc". The table demands at least one argument for open and
    // save, so there is a path to find.
    const std::string& cmd = c.words[0];
    const std::size_t start = c.line.find_first_not_of(" \t", c.line.find(cmd) + cmd.size());
    const std::size_t end = c.line.find_last_not_of(" \t\r");
    return c.line.substr(start, end - start + 1);
}

std::string Open(const Call& c)
{
    std::string error;
    return SUCCEEDED(c.doc.Open(PathArgument(c), error)) ? "ok" : "error: " + error;
}

std::string Save(const Call& c)
{
    std::string error;
    return SUCCEEDED(c.doc.Save(PathArgument(c), error)) ? "ok" : "error: " + error;
}

std::string Slots(const Call& c)
{
    // One answer line: the rows separated by " | ", the columns of a row by ";".
    std::lock_guard guard(c.doc.m_lock);
    std::string answer = "ok";
    // The answer is longer than the two characters of "ok" once a row has been added, so the first
    // row follows a single blank and later ones the separator.
    for (const SlotRow& row : CSlotList::Rows(c.doc.m_qnb))
        answer += (answer.size() > 2 ? " | " : " ") + row.strSlotNo + ";" + row.strDeviceType + ";" +
                  row.strModelNo + ";" + row.strDeviceId + ";" + row.strVmeAddress + ";" + row.strRouted;
    return answer;
}

std::string Status(const Call& c)
{
    // Copied out so that the lock covers just this read. The other values are fetched one after
    // another without it, so the line is not a snapshot of a single moment.
    std::uint32_t uid = 0;
    {
        std::lock_guard guard(c.doc.m_lock);
        uid = c.doc.m_qnb.m_ulUID;
    }
    std::ostringstream out;
    out << "ok " << (c.app.IsOnLine() ? "online" : "offline") << " events "
        << (c.doc.m_events.IsConnected() ? "connected" : "disconnected") << " transfer "
        << (c.doc.m_events.IsTransferEnabled() ? "enabled" : "disabled") << " next "
        << c.doc.m_events.NextSequenceNumber() << " uid " << uid << " portmapper " << c.app.PortMapperPort()
        << " queued " << c.doc.m_events.QueuedEvents() << " acked " << c.doc.m_events.AckedThrough();
    return out.str();
}

// A storm of limit events for a test: for SECONDS, rounds of limit K of every port of every card in the slot
// table raised, then every one cleared, each event sent as the card dialog sends it (waiting for its
// acknowledgement). While more than kStormBacklog events wait for the host the storm waits too, so that it
// never overflows the queue; it ends when the time is up, also in the middle of a round. The answer counts
// the events and those the host acknowledged; the first `acked` of them, in the storm's order, are the ones
// the host took.
std::string Storm(const Call& c)
{
    constexpr std::size_t kStormBacklog = 100;
    std::uint32_t seconds = 0, k = 0;
    // K may be left out and is then 0.
    if (!ParseNumber(c.words[1], seconds) || (c.words.size() > 2 && !ParseNumber(c.words[2], k)) || k > 4)
        return "error: usage: storm SECONDS [K] (K 0 to 4)";
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ports;
    {
        std::lock_guard guard(c.doc.m_lock);
        // Cards 1 to 15 with eight ports each give at most 120 ports, or 240 events a round. The
        // list is made once, so a card added during the storm does not join it.
        for (std::uint16_t card = 1; card <= 15 && card < CQnb::kMaxSlots; ++card)
            if (c.doc.m_jbnMgr.GetCard(card) && IsCardType(c.doc.m_qnb.m_slots[card].usDevTypeDetected))
                for (std::uint16_t port = 0; port < 8; ++port)
                    ports.emplace_back(card, port);
    }
    if (ports.empty())
        return "error: no card";
    std::vector<std::uint32_t> numbers;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::size_t rounds = 0;
    // The steady clock keeps the duration right when the system time is changed during the storm.
    const auto over = [&] { return std::chrono::steady_clock::now() >= end; };
    while (!over())
    {
        for (const bool on : {true, false})
            for (const auto& [card, port] : ports)
            {
                // The test of the time is needed here too: with a host that has stopped
                // acknowledging, the queue would never drain and the storm would not end.
                while (c.doc.m_events.QueuedEvents() > kStormBacklog && !over())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // Leaves just the loop over the ports; the clearing pass then stops at its first
                // port as well. A storm cut off while raising can therefore leave limits set, and
                // rounds also counts the unfinished round.
                if (over())
                    break;
                SimEvent event;
                {
                    // Locked for one change at a time, so other users of the model get their turn
                    // between events and during the waits.
                    std::lock_guard guard(c.doc.m_lock);
                    if (FAILED(c.doc.m_jbnMgr.SetLimitExceeded(card, port, static_cast<int>(k), on, event)))
                        return "error: no such card or port";
                }
                numbers.push_back(c.doc.m_events.SendEvent(event));
            }
        ++rounds;
    }
    const std::uint32_t acked = c.doc.m_events.AckedThrough();
    std::size_t taken = 0;
    // Counts the unbroken run from the start, and a number of 0 ends it: with 11, 12, 13, 0, 14
    // and acknowledged through 13, taken is 3.
    while (taken < numbers.size() && numbers[taken] != 0 && numbers[taken] <= acked)
        ++taken;
    std::ostringstream out;
    out << "ok storm ports " << ports.size() << " rounds " << rounds << " events " << numbers.size()
        << " acked " << taken;
    return out.str();
}

// Declared ahead because the table names Help as a handler while Help itself walks the table.
std::string Help(const Call& c);

// One row of the command table; Execute checks the two bounds before it calls the handler, and
// Help lists the row by its help text.
struct Command
{
    const char* szName;
    std::size_t minArgs; // words after the name
    std::size_t maxArgs;
    std::string (*handler)(const Call&);
    const char* szHelp; // the command with its arguments as help lists it; null: not listed
};

// For commands whose further words are part of a path (open, save) or are ignored (quit, help).
constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

// Every command, in the order help lists them.
constexpr Command kCommands[] = {
    {"boot", 0, 0, Boot, "boot"},
    {"offline", 0, 0, OffLine, "offline"},
    {"event", 4, 9, Event, "event ID SRC PRIO LEN [P1..P5]"},
    {"alarms", 0, 0, Alarms, "alarms"},
    {"slot", 3, 3, Slot, "slot N detected|assigned T"},
    {"modem", 2, 2, Modem, "modem detected|assigned 0|1"},
    {"uid", 1, 1, Uid, "uid N"},
    {"limit", 4, 4, Limit, "limit CARD PORT K on|off"},
    {"history", 3, 3, History, "history CARD PORT 0|1"},
    {"enableall", 1, 1, EnableAll, "enableall CARD"},
    {"thresholdstats", 7, 7, ThresholdStats, "thresholdstats CARD PORT K START STOP SCANS N"},
    {"new", 0, 0, New, "new"},
    {"open", 1, kAnyCount, Open, "open FILE"},
    {"save", 1, kAnyCount, Save, "save FILE"},
    {"slots", 0, 0, Slots, "slots"},
    {"status", 0, 0, Status, "status"},
    {"quit", 0, kAnyCount, Quit, "quit"},
    {"storm", 1, 2, Storm, "storm SECONDS [K]"},
    {"help", 0, kAnyCount, Help, nullptr},
};

std::string Help(const Call&)
{
    std::string answer = "ok commands:";
    // The heading's colon marks that nothing has been listed yet, so the first entry gets a blank
    // and the others a comma. This relies on no help text ending in a colon.
    for (const Command& command : kCommands)
        if (command.szHelp)
            answer += std::string(answer.back() == ':' ? " " : ", ") + command.szHelp;
    return answer;
}
} // namespace

// Splits the line into words, finds the row whose name equals the first word exactly, case
// included, and returns its handler's answer.
std::string CHeadlessControl::Execute(const std::string& line, bool& bQuit)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    // Extraction splits at white space, so a carriage return at the end of the line does not reach
    // the words; it is still in line, which is why PathArgument strips it.
    for (std::string w; in >> w;)
        words.push_back(w);
    // A blank line is answered too, which keeps one answer for each line read.
    if (words.empty())
        return "ok";
    // bQuit is passed through and written just by Quit, so the caller has to set it to false
    // beforehand.
    const Call call{m_app, m_app.Doc(), line, words, bQuit};
    for (const Command& command : kCommands)
        if (words[0] == command.szName)
        {
            const std::size_t args = words.size() - 1;
            // This check is what lets the handlers index words without testing its size; a handler
            // that reads more words needs a higher minimum in its row.
            return args >= command.minArgs && args <= command.maxArgs ? command.handler(call)
                                                                      : WrongArguments(call);
        }
    return WrongArguments(call);
}
