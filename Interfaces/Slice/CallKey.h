// The key of a call that a sender may repeat (the central server's event outbox sends a row again after a
// restart): the sender's identity and the row's number travel in the call's request context, and the
// receiving server answers a repeat as it answered the first and does not carry it out twice. A call
// without them is carried out as before.
#pragma once

#include <Ice/Current.h>

#include <charconv>
#include <cstdint>
#include <string>

namespace zp::callkey
{
inline constexpr const char* kSenderContext = "zp-outbox-sender";
inline constexpr const char* kRowContext = "zp-outbox-row";

struct CallKey
{
    std::string sender; // empty: no key
    std::int64_t row = 0;
    bool keyed() const { return !sender.empty() && row > 0; }
};

// The key a call carries; none when either part is missing or the row is no positive number.
inline CallKey key_of(const Ice::Context& context)
{
    const auto sender = context.find(kSenderContext);
    const auto row = context.find(kRowContext);
    if (sender == context.end() || row == context.end() || sender->second.empty())
        return {};
    std::int64_t value = 0;
    const std::string& text = row->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0)
        return {};
    return {sender->second, value};
}

// The context of a keyed call (the sender alone when row is 0: the rows travel in the call's records).
inline Ice::Context context_of(const std::string& sender, std::int64_t row)
{
    Ice::Context context{{kSenderContext, sender}};
    if (row > 0)
        context[kRowContext] = std::to_string(row);
    return context;
}
} // namespace zp::callkey
