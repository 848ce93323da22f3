// Small persistent classes for the object store's tests: a polymorphic element family found by UID, an
// embedded status record, fixed arrays and references, and a record for record arrays.
#pragma once

#include "ObjectStore/Dictionary.h"
#include "ObjectStore/List.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/RecordArray.h"
#include "ObjectStore/RecordMap.h"
#include "ObjectStore/Ref.h"
#include "ObjectStore/Transaction.h"

#include "Com/Types.h"

#include <array>
#include <string>
#include <vector>

namespace zp::objectstore::testing
{
struct CStatusPart
{
    LONG m_lConnected = 0;
    USHORT m_nCounts[4] = {};

    template <class B> static void Describe(B& b)
    {
        b.Field("m_lConnected", &CStatusPart::m_lConnected);
        b.Field("m_nCounts", &CStatusPart::m_nCounts);
    }
};

// The element family: an abstract base found by UID, two concrete classes.
class CTestElement : public Persistent
{
    ZP_PERSISTENT(CTestElement, Persistent)
public:
    CTestElement() = default;
    explicit CTestElement(LONG uid) : m_lUID(uid) {}
    virtual int get_type() const = 0;

    LONG m_lUID = 0;
    std::string m_location;
    DATE m_creationDate = 0;
    CStatusPart m_status;
    LONG m_alarmIds[17] = {};

    template <class B> static void Describe(B& b)
    {
        b.Field("m_lUID", &CTestElement::m_lUID);
        b.Field("m_location", &CTestElement::m_location);
        b.Field("m_creationDate", &CTestElement::m_creationDate);
        b.Field("m_status", &CTestElement::m_status);
        b.Field("m_alarmIds", &CTestElement::m_alarmIds);
    }
};

class CTestUnit : public CTestElement
{
    ZP_PERSISTENT(CTestUnit, CTestElement)
public:
    CTestUnit() = default;
    explicit CTestUnit(LONG uid) : CTestElement(uid) {}
    int get_type() const override { return 1; }

    std::string m_ipAddress;
    Ref<List<Ref<CTestElement>>> m_requests;
    // Set by the removal code so that a test can see it ran inside the transaction.
    static inline int s_removals = 0;

    static void Describe(Builder<CTestUnit>& b)
    {
        CTestElement::Describe(b);
        b.Field("m_ipAddress", &CTestUnit::m_ipAddress);
        b.Field("m_requests", &CTestUnit::m_requests);
    }

protected:
    void OnPersistentDelete(Transaction& tx) override
    {
        ++s_removals;
        tx.Delete(m_requests);
    }
};

class CTestCard : public CTestElement
{
    ZP_PERSISTENT(CTestCard, CTestElement)
public:
    CTestCard() = default;
    CTestCard(LONG uid, SHORT slot) : CTestElement(uid), m_nSlot(slot) {}
    int get_type() const override { return 2; }

    SHORT m_nSlot = 0;
    std::array<WORD, 500> m_words{};
    WORD m_limits[8][250] = {}; // eight ports of 250 words
    Ref<CTestUnit> m_unit;

    static void Describe(Builder<CTestCard>& b)
    {
        CTestElement::Describe(b);
        b.Field("m_nSlot", &CTestCard::m_nSlot);
        b.Field("m_words", &CTestCard::m_words);
        b.Field("m_limits", &CTestCard::m_limits);
        b.Field("m_unit", &CTestCard::m_unit);
    }
};

// A record stored in a record array: one row per element.
struct TEST_MEAS_TAG
{
    LONG present = 0;
    USHORT measID = 0;
    double freq = 0.0;
    struct LIMIT
    {
        SHORT state = 0;
        double level = 0.0;
        template <class B> static void Describe(B& b)
        {
            b.Field("state", &LIMIT::state);
            b.Field("level", &LIMIT::level);
        }
    } measLimit[4];
};

// A simple counter object for transaction tests.
class CCounter : public Persistent
{
    ZP_PERSISTENT(CCounter, Persistent)
public:
    LONG m_lValue = 0;
    std::string m_text;
    static void Describe(Builder<CCounter>& b)
    {
        b.Field("m_lValue", &CCounter::m_lValue);
        b.Field("m_text", &CCounter::m_text);
    }
};
} // namespace zp::objectstore::testing

template <> struct zp::objectstore::RecordTraits<zp::objectstore::testing::TEST_MEAS_TAG>
{
    static constexpr const char* kName = "TEST_MEAS_TAG";
    static void Describe(Builder<testing::TEST_MEAS_TAG>& b)
    {
        using T = testing::TEST_MEAS_TAG;
        b.Field("present", &T::present);
        b.Field("measID", &T::measID);
        b.Field("freq", &T::freq);
        b.Field("measLimit", &T::measLimit);
    }
};
