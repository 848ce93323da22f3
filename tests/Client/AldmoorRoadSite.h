// The set-up of the main client's process tests on the whole road: the client's test site with the client
// run time and admin's session of the test, and the application in the test process logged in as admin (the
// harness). A test class derives from it beside QObject. Each step's checks fail the calling test case; the
// step answers false then. QtTest only; header only. Test code only.
#pragma once

#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace zp::client::test
{
class CAldmoorRoadSite
{
protected:
    // The site with the settings, the client run time and admin's session.
    bool StartRoadSite(const std::vector<std::string>& settings = {})
    {
        [&]
        {
            m_site = std::make_unique<CClientTestSite>(settings);
            QVERIFY2(m_site->Ready(), m_site->Path().c_str());
            QCOMPARE(StartClient(), S_OK);
            m_admin = LoginAs("admin", kAdminPassword);
            QCOMPARE(m_admin.code, 0);
        }();
        return !QTest::currentTestFailed();
    }
    // The application logged in as admin; its screenshots named after the test.
    bool StartRoadHarness(const std::string& screenshotPrefix)
    {
        [&]
        {
            m_harness = std::make_unique<CAldmoorHarness>(screenshotPrefix);
            m_harness->QueueLogin({"localhost", "admin", kAdminPassword});
            QVERIFY(m_harness->Start());
        }();
        return !QTest::currentTestFailed();
    }
    // The application ended.
    void StopRoadHarness()
    {
        if (m_harness)
            (void)m_harness->Exit();
        m_harness.reset();
    }
    // Admin's session ended before the client run time, the site last.
    void StopRoadSite()
    {
        m_admin = {};
        StopClient();
        m_site.reset();
    }

    std::unique_ptr<CClientTestSite> m_site;
    std::unique_ptr<CAldmoorHarness> m_harness;
    CTestSession m_admin;
};
} // namespace zp::client::test
