// Renders a label's text into an image block, one line per line feed, each line aligned by itself, and
// copies the block into a target area by the label's alignment. A disabled text is engraved: each line in
// the highlight colour one pixel right and down, then in the shadow colour at its place.
#pragma once

#include "Com/Types.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <string>

class QPainter;

class CTextRotator
{
public:
    // Horizontal codes 0 left, 1 centre, 2 right; vertical 0 top, 1 centre, 2 bottom. The painter's font
    // is the text's font.
    CTextRotator(QPainter* target, const std::string& text, int nHorzAlign, int nVertAlign);
    virtual ~CTextRotator();

    // Renders the block at the angle (degrees; 0 is the labels' only use). FALSE when nothing could be
    // made (no target).
    BOOL Prepare(double dAngle);
    // Copies the block into the area (left, top, right, bottom), clipped to the area's size; FALSE without
    // a block.
    BOOL Draw(int left, int top, int right, int bottom);
    void Reset();

    QColor m_clrBack;    // default COLOR_3DFACE
    QColor m_clrText;    // default COLOR_WINDOWTEXT
    QColor m_clrHilight; // engraving, default COLOR_3DHILIGHT
    QColor m_clrShadow;  // engraving, default COLOR_3DSHADOW
    BOOL m_bDisabled = FALSE;

    const QImage& Block() const { return m_block; }

private:
    QPainter* m_pTarget;
    std::string m_text;
    int m_nHorz;
    int m_nVert;
    double m_dAngle = 0;
    QImage m_block;
};
