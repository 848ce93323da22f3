// The bare baseline's settings, for the bare server and the benchmark's plain client alike: Ice's defaults
// and, over ssl, TLS with one of the site's certificates ("server" or "client"), as the site's programs use.
#pragma once

#include <Ice/Initialize.h>
#include <Ice/Properties.h>
#include <Ice/RegisterPlugins.h>

#include <string>

inline Ice::PropertiesPtr PlainProperties(const std::string& site, const std::string& transport,
                                          const std::string& certificate)
{
    Ice::PropertiesPtr properties = Ice::createProperties();
    if (transport == "ssl")
    {
        Ice::registerIceSSL(false);
        properties->setProperty("Ice.Plugin.IceSSL", "IceSSL:createIceSSL");
        properties->setProperty("IceSSL.DefaultDir", site + "/certificates");
        properties->setProperty("IceSSL.CAs", "ca.pem");
        properties->setProperty("IceSSL.CertFile", certificate + ".pem");
        properties->setProperty("IceSSL.KeyFile", certificate + ".key");
        properties->setProperty("IceSSL.VerifyPeer", "2");
        properties->setProperty("IceSSL.CheckCertName", "0");
    }
    return properties;
}
