/*
 * Shows either a drawn ring of spokes or a movie file in a widget. Open first closes what was
 * there, then sets m_kind, on which playing, stopping, sizing and painting all branch. The ring is
 * stepped by a timer through Advance, the movie by QMovie's own frame signal; both paths store the
 * frame number in m_nFrame and ask for a repaint, and paintEvent does the drawing.
 */
#include "Ui/AnimateCtrl.h"

#include <QFileInfo>
#include <QMovie>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace zp::ui
{
namespace
{
constexpr int kSpokes = 12;
constexpr int kFrameMs = 80;
} // namespace

CAnimateCtrl::CAnimateCtrl(QWidget* parent, DWORD dwStyle)
    : QWidget(parent), m_dwStyle(dwStyle), m_pTimer(new QTimer(this))
{
    m_pTimer->setInterval(kFrameMs);
    connect(m_pTimer, &QTimer::timeout, this, &CAnimateCtrl::Advance);
    if ((m_dwStyle & ACS_TRANSPARENT) == 0)
        setAutoFillBackground(true);
}

CAnimateCtrl::~CAnimateCtrl() = default;

BOOL CAnimateCtrl::Open(UINT nResourceId)
{
    Close();
    if (nResourceId == 0)
        return FALSE;
    // Set before Play, which returns FALSE while the kind is None.
    m_kind = Kind::WaitImage;
    if (m_dwStyle & ACS_AUTOPLAY)
        Play();
    update();
    return TRUE;
}

BOOL CAnimateCtrl::Open(const std::string& fileName)
{
    // Closing comes before the checks, so a failed open leaves the control empty instead of
    // keeping the old picture.
    Close();
    const QString path = QString::fromStdString(fileName);
    if (fileName.empty() || !QFileInfo(path).isFile())
        return FALSE;
    auto* movie = new QMovie(path, QByteArray(), this);
    if (!movie->isValid())
    {
        delete movie;
        return FALSE;
    }
    m_pMovie = movie;
    m_kind = Kind::Movie;
    // Connected before playback starts, so the first frame already reaches m_nFrame and triggers a
    // repaint.
    connect(m_pMovie, &QMovie::frameChanged, this,
            [this](int frame)
            {
                m_nFrame = frame;
                update();
            });
    // Without autoplay the first frame is loaded by hand, so that currentPixmap has something to
    // paint and to size by.
    if (m_dwStyle & ACS_AUTOPLAY)
        Play();
    else
        m_pMovie->jumpToFrame(0);
    update();
    return TRUE;
}

void CAnimateCtrl::Close()
{
    m_pTimer->stop();
    delete m_pMovie;
    m_pMovie = nullptr;
    m_kind = Kind::None;
    m_nFrame = 0;
    update();
}

BOOL CAnimateCtrl::Play()
{
    switch (m_kind)
    {
    case Kind::None:
        return FALSE;
    case Kind::WaitImage:
        m_pTimer->start();
        return TRUE;
    case Kind::Movie:
        m_pMovie->start();
        return TRUE;
    }
    return FALSE;
}

BOOL CAnimateCtrl::Stop()
{
    switch (m_kind)
    {
    case Kind::None:
        return FALSE;
    case Kind::WaitImage:
        m_pTimer->stop();
        return TRUE;
    case Kind::Movie:
        // Pausing keeps the current frame; start() in Play resumes a paused movie from there.
        m_pMovie->setPaused(true);
        return TRUE;
    }
    return FALSE;
}

bool CAnimateCtrl::IsPlaying() const
{
    switch (m_kind)
    {
    case Kind::None:
        return false;
    case Kind::WaitImage:
        return m_pTimer->isActive();
    case Kind::Movie:
        return m_pMovie->state() == QMovie::Running;
    }
    return false;
}

QSize CAnimateCtrl::sizeHint() const
{
    if (m_kind == Kind::Movie)
        return m_pMovie->currentPixmap().size();
    return QSize(48, 48);
}

void CAnimateCtrl::Advance()
{
    // Wraps from 11 to 0; twelve steps of 80 ms make one turn in 960 ms.
    m_nFrame = (m_nFrame + 1) % kSpokes;
    update();
}

void CAnimateCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_kind == Kind::Movie)
    {
        const QPixmap frame = m_pMovie->currentPixmap();
        const QPoint at = (m_dwStyle & ACS_CENTER) ? rect().center() - frame.rect().center() : QPoint(0, 0);
        painter.drawPixmap(at, frame);
        return;
    }
    if (m_kind != Kind::WaitImage)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    // rect().center() is a whole pixel, and the added half moves to its middle: a width of 49
    // gives 24.5. Without ACS_CENTER the ring sits in the top left square.
    const QPointF centre = (m_dwStyle & ACS_CENTER) ? QPointF(rect().center()) + QPointF(0.5, 0.5)
                                                    : QPointF(side / 2.0, side / 2.0);
    const double outer = side * 0.45;
    const double inner = side * 0.22;
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(qMax(2.0, side / 14.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i)
    {
        // The spoke of the current frame is darkest; the ones behind it fade.
        const int age = (m_nFrame - i + kSpokes) % kSpokes;
        QColor colour = pen.color();
        // Opacity falls from 1.0 at age 0 to 0.25 at age 11. In frame 2, spoke 11 has age (2 - 11
        // + 12) % 12 = 3 and about 0.8. The alpha is set outright, so the previous spoke's fade
        // does not build up.
        colour.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
        pen.setColor(colour);
        painter.setPen(pen);
        const double angle = 2 * M_PI * i / kSpokes;
        // Spoke 0 points up, as y grows downwards, and the numbers run clockwise: spoke 3 points
        // right.
        const QPointF dir(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + dir * inner, centre + dir * outer);
    }
}
} // namespace zp::ui
