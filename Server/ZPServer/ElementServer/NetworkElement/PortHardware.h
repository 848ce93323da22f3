// What the control-unit manager asks of cards and ports when it sets the port hardware values of a whole
// unit: the card's model number (the rounding of the maximum input power depends on it) and the port's two
// stored values. The card and port classes implement them.
#pragma once

#include "ObjectStore/Transaction.h"

#include "Com/HResult.h"

#include <string>

namespace zp::server
{
class ICardModelNumber
{
public:
    // 0x80070057 for a null out pointer.
    virtual HRESULT get_model_number(std::string* model) = 0;

protected:
    ~ICardModelNumber() = default;
};

class IPortHardware
{
public:
    // Stores the test-point compensation and the maximum input power and queues their transfer to the card.
    virtual HRESULT set_hw_properties(zp::objectstore::Transaction& tx, double testPointComp,
                                      double maxInputPower) = 0;

protected:
    ~IPortHardware() = default;
};
} // namespace zp::server
