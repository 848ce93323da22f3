// A stored record for the frame's tests: a number, a date in local or UTC time, a text.
#pragma once

#include "Com/Types.h"
#include "ObjectStore/PersistentClass.h"

#include <string>

namespace zp::server::test
{
class CSideTestRecord : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CSideTestRecord, zp::objectstore::Persistent)
public:
    LONG m_lId = 0;
    double m_dTime = 0;
    std::string m_text;
    static void Describe(zp::objectstore::Builder<CSideTestRecord>& b)
    {
        b.Field("m_lId", &CSideTestRecord::m_lId);
        b.Field("m_dTime", &CSideTestRecord::m_dTime);
        b.Field("m_text", &CSideTestRecord::m_text);
    }
};
} // namespace zp::server::test
