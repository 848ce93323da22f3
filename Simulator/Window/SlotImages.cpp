/*
 * Paints the pictures from basic shapes, so no image files are needed. Small calls Draw for 0 to 5
 * in order, which makes the index in the vector the image number. AboutPicture shares nothing with
 * Draw and has a fixed size of 64 pixels.
 */
#include "Simulator/Window/SlotImages.h"

#include <QPainter>

namespace SlotImages
{
namespace
{
// One board seen from the front: a frame, and for a card eight port dots; the colour says the state.
QPixmap Draw(int nImage, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 16-unit square: at size 16 s is 1, at size 32 the 10 by 14
    // frame becomes 20 by 28.
    const qreal s = size / 16.0;
    static const QColor kColours[] = {QColor(170, 170, 170), QColor(40, 90, 170),  QColor(30, 140, 60),
                                      QColor(220, 150, 20),  QColor(110, 70, 170), QColor(200, 30, 30)};
    // There is no range check, so nImage must be 0 to 5, and a new image needs its colour here.
    const QColor colour = kColours[nImage];
    p.setPen(QPen(colour.darker(140), s));
    p.setBrush(nImage == 0 ? QColor(235, 235, 235) : colour.lighter(160));
    p.drawRoundedRect(QRectF(3 * s, 1 * s, 10 * s, 14 * s), 1.5 * s, 1.5 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (nImage >= 2 && nImage <= 4)
        for (int i = 0; i < 4; ++i)
        {
            // Rows start at 3, 6, 9 and 12 units, two dots each.
            p.drawEllipse(QRectF(5 * s, (3 + 3 * i) * s, 2 * s, 2 * s));
            p.drawEllipse(QRectF(9 * s, (3 + 3 * i) * s, 2 * s, 2 * s));
        }
    else if (nImage == 1)
        p.drawRect(QRectF(5 * s, 4 * s, 6 * s, 4 * s));
    if (nImage == 5)
    {
        p.setPen(QPen(Qt::white, 2 * s));
        p.drawLine(QPointF(5 * s, 5 * s), QPointF(11 * s, 11 * s));
        p.drawLine(QPointF(11 * s, 5 * s), QPointF(5 * s, 11 * s));
    }
    return pixmap;
}

} // namespace

std::vector<QPixmap> Small()
{
    std::vector<QPixmap> images;
    for (int i = 0; i < 6; ++i)
        images.push_back(Draw(i, 16));
    return images;
}

QPixmap AboutPicture()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 110), 2));
    p.setBrush(QColor(210, 220, 240));
    p.drawRoundedRect(QRectF(4, 8, 56, 48), 4, 4);
    // A chassis with its slots.
    for (int i = 0; i < 6; ++i)
    {
        // The last slot spans x 49 to 54, inside the frame's right edge at 60.
        p.setBrush(i == 0 ? QColor(40, 90, 170) : QColor(30, 140, 60));
        p.drawRect(QRectF(9 + i * 8, 14, 5, 36));
    }
    return pixmap;
}
} // namespace SlotImages
