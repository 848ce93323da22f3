// The sound service: the Qt service gives its one effect the file and the loop count and stop clears them;
// a missing file leaves it silent without failing the caller; the installed service is the one called.
#include "Sound/QtSoundService.h"
#include "Sound/RecordingSoundService.h"

#include "UiTesting.h"

#include <QFile>
#include <QSoundEffect>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>

namespace
{
// A short 8 kHz mono 16-bit tone: a wave file of the test's own.
void WriteSoundTestTone(const QString& path)
{
    // A tenth of a second: 8000 / 10 = 800 samples, which at two bytes each make 1600 bytes of
    // data.
    const int rate = 8000;
    const int samples = rate / 10;
    QByteArray data;
    for (int i = 0; i < samples; ++i)
    {
        const auto value = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * 3.14159265 * 880.0 * i / rate));
        // Wave samples are little-endian, so the low byte goes first whatever the byte order of
        // the machine.
        data.append(static_cast<char>(value & 0xff));
        data.append(static_cast<char>((value >> 8) & 0xff));
    }
    auto le32 = [](QByteArray& out, std::uint32_t v)
    {
        for (int b = 0; b < 4; ++b)
            out.append(static_cast<char>((v >> (8 * b)) & 0xff));
    };
    auto le16 = [](QByteArray& out, std::uint16_t v)
    {
        out.append(static_cast<char>(v & 0xff));
        out.append(static_cast<char>(v >> 8));
    };
    QByteArray file("RIFF");
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the fmt chunk and 8
    // of the data chunk's header make 36, so this tone gives 36 + 1600 = 1636.
    le32(file, static_cast<std::uint32_t>(36 + data.size()));
    file.append("WAVEfmt ");
    // The fmt chunk's body is 16 bytes: format 1 (PCM), one channel, sample rate, bytes per
    // second, bytes per frame and bits per sample. The last four must agree: 8000 frames of 2
    // bytes are 16000 bytes per second.
    le32(file, 16);
    le16(file, 1);
    le16(file, 1);
    le32(file, rate);
    le32(file, rate * 2);
    le16(file, 2);
    le16(file, 16);
    file.append("data");
    le32(file, static_cast<std::uint32_t>(data.size()));
    file.append(data);
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
}
} // namespace

class SoundServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void qtServiceSetsSourceAndLoopCount_data()
    {
        // The mode travels through the table as an int and is cast back to PlayMode in the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("loops");
        QTest::newRow("once") << static_cast<int>(zp::sound::PlayMode::Once) << 1;
        QTest::newRow("looping") << static_cast<int>(zp::sound::PlayMode::Looping)
                                 << static_cast<int>(QSoundEffect::Infinite);
    }
    void qtServiceSetsSourceAndLoopCount()
    {
        QFETCH(int, mode);
        QFETCH(int, loops);
        QTemporaryDir dir;
        const QString path = dir.filePath("tone.wav");
        WriteSoundTestTone(path);
        zp::sound::CQtSoundService service;
        service.Play(path.toStdString(), static_cast<zp::sound::PlayMode>(mode));
        // These hold without an audio device too, since Play sets source and loop count before it
        // looks for an output.
        QCOMPARE(QString::fromStdString(service.Source()), path);
        QCOMPARE(service.LoopCount(), loops);
        service.Stop();
        QCOMPARE(service.Source(), std::string());
        QCOMPARE(service.LoopCount(), 0);
    }

    void qtServiceNewSoundReplacesThePlayingOne()
    {
        QTemporaryDir dir;
        WriteSoundTestTone(dir.filePath("a.wav"));
        WriteSoundTestTone(dir.filePath("b.wav"));
        zp::sound::CQtSoundService service;
        // The two modes differ on purpose: a loop count of 1 afterwards shows that the second call
        // replaced the count as well as the file.
        service.Play(dir.filePath("a.wav").toStdString(), zp::sound::PlayMode::Looping);
        service.Play(dir.filePath("b.wav").toStdString(), zp::sound::PlayMode::Once);
        QCOMPARE(QString::fromStdString(service.Source()), dir.filePath("b.wav"));
        QCOMPARE(service.LoopCount(), 1);
    }

    void qtServiceMissingFileStaysSilent()
    {
        QTemporaryDir dir;
        WriteSoundTestTone(dir.filePath("tone.wav"));
        zp::sound::CQtSoundService service;
        service.Play(dir.filePath("tone.wav").toStdString(), zp::sound::PlayMode::Looping);
        // The missing file replaces the playing one and plays nothing; a second one neither fails.
        service.Play(dir.filePath("missing.wav").toStdString(), zp::sound::PlayMode::Looping);
        QCOMPARE(service.Source(), std::string());
        QCOMPARE(service.LoopCount(), 0);
        service.Play(dir.filePath("missing.wav").toStdString(), zp::sound::PlayMode::Once);
        QCOMPARE(service.Source(), std::string());
        // The first Stop already finds an empty source; the second checks that repeating it does
        // no harm.
        service.Stop();
        service.Stop();
    }

    void installedServiceIsCalled()
    {
        {
            zp::sound::CScopedRecordingSound recording;
            zp::sound::SoundService().Play("/x/a.wav", zp::sound::PlayMode::Looping);
            zp::sound::SoundService().Stop();
            // A reference into the recorder, valid only inside this block.
            const auto& requests = recording.Service().Requests();
            QCOMPARE(requests.size(), size_t{2});
            QCOMPARE(requests[0].path, std::string("/x/a.wav"));
            QVERIFY(requests[0].mode == zp::sound::PlayMode::Looping);
            QVERIFY(requests[1].bStop);
            // The stop is left out, so one of the two requests remains.
            QCOMPARE(recording.Service().Plays().size(), size_t{1});
        }
        // Back to the Qt service: a stop with nothing playing is no fault.
        zp::sound::SoundService().Stop();
        // The end of the block installed null again, so the accessor must answer the Qt service.
        QVERIFY(dynamic_cast<zp::sound::CQtSoundService*>(&zp::sound::SoundService()) != nullptr);
    }
};

ZP_QTEST_MAIN(SoundServiceTest)
#include "SoundServiceTest.moc"
