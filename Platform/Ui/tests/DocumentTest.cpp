// The archive's encodings (widths, text lengths at their boundaries, the single-byte code page, reading
// past the end) and the document's file handling with its messages.
#include "Ui/Document.h"
#include "Ui/Archive.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace zp::ui;

namespace
{
// A document of one WORD and one text.
class CSmallDoc : public CDocument
{
public:
    WORD m_wSlots = 16;
    std::string m_strModel = "QNB5";
    int nDeleted = 0;

    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << m_wSlots << m_strModel;
        else
            ar >> m_wSlots >> m_strModel;
    }

protected:
    void DeleteContents() override { ++nDeleted; }
};

void WriteFile(const QString& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
} // namespace

class DocumentTest : public QObject
{
    Q_OBJECT

private slots:
    // Integers are little-endian in their widths; a DOUBLE is 8 bytes; everything reads back.
    void numbers()
    {
        std::vector<BYTE> bytes;
        CArchive out(bytes);
        out << BYTE(1) << WORD(0x0203) << DWORD(0x04050607) << LONG(-2) << DOUBLE(1.5);
        QCOMPARE(bytes.size(), size_t(1 + 2 + 4 + 4 + 8));
        QCOMPARE(bytes[1], BYTE(0x03));
        QCOMPARE(bytes[3], BYTE(0x07));
        CArchive in(bytes.data(), bytes.size());
        BYTE b = 0;
        WORD w = 0;
        DWORD d = 0;
        LONG l = 0;
        DOUBLE f = 0;
        in >> b >> w >> d >> l >> f;
        QCOMPARE(w, WORD(0x0203));
        QCOMPARE(d, DWORD(0x04050607));
        QCOMPARE(l, LONG(-2));
        QCOMPARE(f, 1.5);
        QCOMPARE(in.Remaining(), size_t(0));
        QVERIFY_THROWS_EXCEPTION(CArchiveException, in >> b);
    }

    // Text lengths at the boundaries of the three length forms.
    void textLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("prefix");
        QTest::newRow("empty") << 0 << 1;
        QTest::newRow("254") << 254 << 1;
        QTest::newRow("255") << 255 << 3;
        QTest::newRow("65533") << 65533 << 3;
        QTest::newRow("65534") << 65534 << 7;
        QTest::newRow("70000") << 70000 << 7;
    }
    void textLengths()
    {
        QFETCH(int, length);
        QFETCH(int, prefix);
        const std::string text(static_cast<size_t>(length), 'x');
        std::vector<BYTE> bytes;
        CArchive out(bytes);
        out << text;
        QCOMPARE(int(bytes.size()), prefix + length);
        CArchive in(bytes.data(), bytes.size());
        std::string back;
        in >> back;
        QCOMPARE(back, text);
    }

    // Texts are in Windows-1252: the euro sign and umlauts map, other characters become "?"; a length
    // beyond the data throws before anything is allocated by it.
    void codePageAndBadLengths()
    {
        QCOMPARE(CArchive::ToSingleByte("\xe2\x82\xac \xc3\xa4 \xe4\xb8\xad"), std::string("\x80 \xe4 ?"));
        QCOMPARE(CArchive::FromSingleByte("\x80\xe4\x81"), std::string("\xe2\x82\xac\xc3\xa4?"));
        const std::vector<BYTE> claim = {255, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
        CArchive in(claim.data(), claim.size());
        std::string text;
        QVERIFY_THROWS_EXCEPTION(CArchiveException, in >> text);
    }

    // Save and open again reproduce the document; an empty file opens and changes nothing; a short file
    // says "Unexpected file format."; a missing one "Failed to open document."; a save that cannot write
    // says "Failed to save document." and keeps the old file.
    void documentFiles()
    {
        CRecordingUiService recorder;
        QTemporaryDir dir;
        const QString path = dir.filePath("Kestrow.qnb");
        CSmallDoc doc;
        QVERIFY(doc.OnNewDocument());
        doc.m_wSlots = 8;
        doc.m_strModel = "QNB2";
        doc.SetModifiedFlag();
        QVERIFY(doc.OnSaveDocument(path.toStdString()));
        QVERIFY(!doc.IsModified());
        QCOMPARE(doc.GetTitle(), std::string("Kestrow.qnb"));

        CSmallDoc again;
        QVERIFY(again.OnOpenDocument(path.toStdString()));
        QCOMPARE(again.m_wSlots, WORD(8));
        QCOMPARE(again.m_strModel, std::string("QNB2"));

        const QString empty = dir.filePath("empty.qnb");
        WriteFile(empty, {});
        CSmallDoc untouched;
        QVERIFY(untouched.OnOpenDocument(empty.toStdString()));
        QCOMPARE(untouched.m_strModel, std::string("QNB5"));
        QVERIFY(recorder.messageBoxes.empty());

        const QString shortFile = dir.filePath("short.qnb");
        WriteFile(shortFile, {8, 0, 4, 'Q'});
        QVERIFY(!untouched.OnOpenDocument(shortFile.toStdString()));
        QVERIFY(!untouched.OnOpenDocument(dir.filePath("missing.qnb").toStdString()));
        QVERIFY(!doc.OnSaveDocument(dir.filePath("no/such/folder.qnb").toStdString()));
        QCOMPARE(recorder.messageBoxes.size(), size_t(3));
        QCOMPARE(recorder.messageBoxes[0].text, std::string("Unexpected file format."));
        QCOMPARE(recorder.messageBoxes[1].text, std::string("Failed to open document."));
        QCOMPARE(recorder.messageBoxes[2].text, std::string("Failed to save document."));
        QVERIFY(again.OnOpenDocument(path.toStdString()));
        QCOMPARE(again.m_strModel, std::string("QNB2"));
    }
};

ZP_QTEST_SUITE(UiDocumentTests, DocumentTest)
#include "DocumentTest.moc"
