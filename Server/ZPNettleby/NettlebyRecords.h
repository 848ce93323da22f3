// The notification database's persistent classes: the address book (root "AddressCollection"), the mail
// server settings (root "MailServerConfiguration") and the keyed senders' notices taken (CMailSender).
#pragma once

#include "ObjectStore/List.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Ref.h"

#include <cstdint>
#include <string>

namespace zp::nettleby
{
inline constexpr const char* kAddressRoot = "AddressCollection";
inline constexpr const char* kMailSettingsRoot = "MailServerConfiguration";

class CAddress : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CAddress, zp::objectstore::Persistent)
public:
    std::string m_id; // the entry key
    std::string m_label;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_id", &CAddress::m_id);
        b.Field("m_label", &CAddress::m_label);
    }
};

class CSMTPAddress : public CAddress
{
    ZP_PERSISTENT(CSMTPAddress, CAddress)
public:
    std::string m_smtpAddress;
    template <class B> static void Describe(B& b)
    {
        CAddress::Describe(b);
        b.Field("m_smtpAddress", &CSMTPAddress::m_smtpAddress);
    }
};

class CAddressCollection : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CAddressCollection, zp::objectstore::Persistent)
public:
    zp::objectstore::Ref<zp::objectstore::List<zp::objectstore::Ref<CAddress>>> m_list;
    std::int32_t m_nextId = 1;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_list", &CAddressCollection::m_list);
        b.Field("m_nextId", &CAddressCollection::m_nextId);
    }
};

class CMailServerPropertiesData : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CMailServerPropertiesData, zp::objectstore::Persistent)
public:
    std::int32_t m_port = 25;
    std::string m_domain;
    std::string m_mailServer;
    template <class B> static void Describe(B& b)
    {
        b.Field("m_port", &CMailServerPropertiesData::m_port);
        b.Field("m_domain", &CMailServerPropertiesData::m_domain);
        b.Field("m_mailServer", &CMailServerPropertiesData::m_mailServer);
    }
};
// What a keyed sender (the central server's event outbox, Interfaces/Slice/CallKey.h) has had taken: the
// highest row number of its notices, stored before the call is answered. The sender numbers its rows in the
// order it sends them and sends one at a time, so a number at or below it is a row sent again.
class CMailSender : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CMailSender, zp::objectstore::Persistent)
public:
    std::string m_strSender;
    std::int64_t m_llLastRow = 0;
    static void Describe(zp::objectstore::Builder<CMailSender>& b)
    {
        b.Field("m_strSender", &CMailSender::m_strSender);
        b.Field("m_llLastRow", &CMailSender::m_llLastRow);
        b.Index(&CMailSender::m_strSender);
    }
};
} // namespace zp::nettleby
