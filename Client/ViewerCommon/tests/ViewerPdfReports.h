// The report program printing headless in a viewer's process test: its pictures and the viewer's under
// "<site>/tmp" (TMPDIR), its PDFs under "<site>/pdf" (HKCU "Software\Kestrow\Carrowmoss\All Versions",
// "PdfFolder"), the templates from the checkout (HKLM "SOFTWARE\kestrow\YD\Client", "TemplateDir"). The
// program's registration stays the test's (each keeps its own display for it). Header only. QtTest only:
// Start checks with QtTest's macros, so call it from initTestCase and look at QTest::currentTestFailed()
// after it. Test code only.
#pragma once

#include "Registry/RegistryKey.h"

#include <QTest>

#include <filesystem>
#include <string>

class CViewerPdfReports
{
public:
    void Start(const std::filesystem::path& site, const std::string& templates)
    {
        m_temp = site / "tmp";
        m_pdf = site / "pdf";
        std::filesystem::create_directories(m_temp);
        std::filesystem::create_directories(m_pdf);
        qputenv("TMPDIR", m_temp.c_str());
        zp::reg::CRegistryKey client;
        QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\kestrow\\YD\\Client",
                                               KEY_READ | KEY_WRITE, client),
                 ERROR_SUCCESS);
        QCOMPARE(client.WriteString("TemplateDir", templates), ERROR_SUCCESS);
        zp::reg::CRegistryKey report;
        QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER,
                                               "Software\\Kestrow\\Carrowmoss\\All Versions",
                                               KEY_READ | KEY_WRITE, report),
                 ERROR_SUCCESS);
        QCOMPARE(report.WriteString("PdfFolder", m_pdf.string()), ERROR_SUCCESS);
    }

    void Stop() { qunsetenv("TMPDIR"); }

    // The temporary folder of the pictures.
    const std::filesystem::path& Temp() const { return m_temp; }
    // Where the report program writes its PDFs ("Report-...").
    const std::filesystem::path& Pdf() const { return m_pdf; }

private:
    std::filesystem::path m_temp;
    std::filesystem::path m_pdf;
};
