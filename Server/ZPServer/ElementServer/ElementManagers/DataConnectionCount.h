// The open data connections of one family of the port manager (live, analyzer, demodulator): each open and
// close is counted in the element manager (the driver objects' creation rule reads it) and in the family's
// own count, which never goes below 0 (diagnostics, tests).
#pragma once

#include <atomic>

namespace zp::server
{
class CDataConnectionCount
{
public:
    void opened();
    void closed();
    long open() const { return m_open.load(); }

private:
    std::atomic<long> m_open{0};
};
} // namespace zp::server
