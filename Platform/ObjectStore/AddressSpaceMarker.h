// Bounds the memory of a long walk inside one transaction: objects loaded after the marker was set are
// written back (when changed) and dropped by Release, so their pointers must not be used afterwards. Objects
// loaded before the marker stay.
#pragma once

#include <cstddef>

namespace zp::objectstore
{
class Transaction;

class AddressSpaceMarker
{
public:
    explicit AddressSpaceMarker(Transaction& tx);
    void Release();

private:
    Transaction& m_tx;
    std::size_t m_mark;
};
} // namespace zp::objectstore
