// Draws the program's four pictures at build time: the program's logo, the
// network's logo and a mask for each (black opaque, white see-through).
// Usage: drawlogos <output folder>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// The program's logo, 67 x 68: a round blue seal holding a white envelope
// sealed by a red cross.
QPainterPath sealShape()
{
    QPainterPath p;
    // With the two-pixel pen of drawLogo the outline spreads one pixel past this circle, from 1.5
    // to 65.5 across and 2 to 66 down, so it stays inside the 67 x 68 picture.
    p.addEllipse(QRectF(2.5, 3, 62, 62));
    return p;
}

void drawLogo(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The light spot sits up and left of the seal's centre (33.5, 34). The farthest point of the
    // rim is 12.5 + 31 = 43.5 away from it, so a radius of 44 spreads the shade over the whole
    // seal.
    QRadialGradient shade(QPointF(26, 24), 44);
    shade.setColorAt(0, QColor(0x3A, 0x7B, 0xD5));
    shade.setColorAt(1, QColor(0x12, 0x3E, 0x8A));
    p.setPen(QPen(QColor(0x0B, 0x2A, 0x60), 2));
    p.setBrush(shade);
    p.drawPath(sealShape());

    // Envelope.
    const QRectF env(14, 22, 39, 26);
    p.setPen(QPen(QColor(0x0B, 0x2A, 0x60), 1.5));
    p.setBrush(QColor(0xF4, 0xF6, 0xFA));
    p.drawRoundedRect(env, 2, 2);
    QPainterPath flap;
    flap.moveTo(env.topLeft());
    flap.lineTo(env.center().x(), env.top() + 15);
    flap.lineTo(env.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);

    // Red cross on the flap.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD0, 0x21, 0x2A));
    const QPointF c(env.center().x(), env.top() + 15);
    p.drawRect(QRectF(c.x() - 2.5, c.y() - 7, 5, 14));
    p.drawRect(QRectF(c.x() - 7, c.y() - 2.5, 14, 5));
}

// The network's logo, 204 x 74: a green ring with a tail beside three
// rising bars.
QPainterPath ringShape()
{
    QPainterPath p;
    // The path keeps Qt's odd-even filling, so the smaller circle with the same centre (38, 37)
    // becomes a hole and leaves a ring 14 wide.
    p.addEllipse(QRectF(8, 7, 60, 60));
    p.addEllipse(QRectF(22, 21, 32, 32));
    QPainterPath tail;
    tail.moveTo(50, 52);
    tail.lineTo(70, 70);
    tail.lineTo(60, 72);
    tail.lineTo(42, 56);
    tail.closeSubpath();
    // Joined as one outline: merely added to the path, the tail would turn its overlap with the
    // ring into a gap under odd-even filling.
    return p.united(tail);
}

QPainterPath barsShape()
{
    QPainterPath p;
    // Each bar starts 16 higher and is 16 taller than the one before, so all stand on y = 68: the
    // tops are at 46, 30 and 14, the left edges at 88, 126 and 164.
    for (int i = 0; i < 3; ++i)
        p.addRoundedRect(QRectF(88 + i * 38, 46 - i * 16, 30, 22 + i * 16), 4, 4);
    return p;
}

void drawNetworkLogo(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1E, 0x8C, 0x5A));
    p.drawPath(ringShape());
    p.setBrush(QColor(0x2F, 0x6F, 0xB8));
    p.drawPath(barsShape());
}

QImage render(QSize size, void (*draw)(QPainter &), QColor background)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the drawing functions leave the area around their
    // shapes untouched.
    image.fill(background);
    QPainter p(&image);
    draw(p);
    p.end();
    return image;
}

void logoMask(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(sealShape());
}

void networkMask(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(ringShape());
    p.drawPath(barsShape());
}

bool save(const QImage &image, const QString &path)
{
    if (image.save(path, "JPEG", 95))
        return true;
    std::fprintf(stderr, "drawlogos: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawlogos <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;
    bool ok = save(render({67, 68}, drawLogo, Qt::white), out.filePath(QStringLiteral("logo.jpg")));
    // save comes before ok in the test, so a failed picture doesn't keep the later ones from being
    // written; the exit code still becomes 1.
    ok = save(render({67, 68}, logoMask, Qt::white), out.filePath(QStringLiteral("logomask.jpg"))) && ok;
    ok = save(render({204, 74}, drawNetworkLogo, Qt::white), out.filePath(QStringLiteral("logoquorvane.jpg"))) && ok;
    ok = save(render({204, 74}, networkMask, Qt::white), out.filePath(QStringLiteral("logoquorvanemask.jpg"))) && ok;
    return ok ? 0 : 1;
}
