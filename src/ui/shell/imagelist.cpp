/*
 * Draws the program's small icons on demand: each call paints a new 16 × 16 transparent pixmap
 * with antialiasing in one dark grey, either a row of dots or a filled triangle chosen by the
 * index, and wraps it in a QIcon.
 */
#include "ui/shell/imagelist.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon ImageListIcon(int AIndex)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    // Index 4 returns early with three dots near the bottom, their left edges at 2.5, 6.5 and
    // 10.5.
    if (AIndex == 4) {
        for (int x : {3, 7, 11})
            p.drawEllipse(QRectF(x - 0.5, 10, 2.5, 2.5));
        return QIcon(pm);
    }
    // a triangle pointing left, right, up or down
    QPainterPath path;
    switch (AIndex) {
    case 0: path.moveTo(4, 8); path.lineTo(11, 3); path.lineTo(11, 13); break;
    case 1: path.moveTo(12, 8); path.lineTo(5, 3); path.lineTo(5, 13); break;
    case 2: path.moveTo(8, 4); path.lineTo(3, 11); path.lineTo(13, 11); break;
    // Any index other than 0, 1, 2 and 4, negatives included, gets the downward triangle.
    default: path.moveTo(8, 12); path.lineTo(3, 5); path.lineTo(13, 5); break;
    }
    path.closeSubpath();
    p.drawPath(path);
    return QIcon(pm);
}
