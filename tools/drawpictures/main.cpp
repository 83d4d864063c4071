// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the thirteen pictures of the pages with QPainter: three wing types seen from above, four
// mountings of the gyro box seen from behind, six calibration positions of the box. The results
// are committed under resources/pictures; run this again after changing a drawing:
//   telvo-draw-pictures resources/pictures
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <QVector3D>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Colours shared by every picture.
const QColor kBackground(248, 250, 253);
const QColor kFrame(120, 136, 166);
const QColor kInk(40, 48, 64);
const QColor kAirframe(226, 232, 242);
const QColor kAileron(52, 120, 220);     // blue
const QColor kElevator(40, 160, 90);     // green
const QColor kRudder(214, 64, 56);       // red
const QColor kElevon(140, 80, 200);      // purple
const QColor kRuddervator(232, 140, 30); // orange
const QColor kBoxTop(255, 196, 70);
const QColor kBoxSide(196, 208, 228);
const QColor kArrow(214, 64, 56);

QFont Font(int pixelSize, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QImage Canvas(int width, int height, QPainter& painter) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBackground);
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QPen(kFrame, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0.5, 0.5, width - 1, height - 1));
    return image;
}

void Caption(QPainter& painter, const QRectF& area, const QString& text, int size = 12,
             bool bold = false) {
    painter.setFont(Font(size, bold));
    painter.setPen(kInk);
    painter.drawText(area, Qt::AlignCenter, text);
}

void Surface(QPainter& painter, const QPolygonF& shape, const QColor& colour) {
    painter.setPen(QPen(colour.darker(140), 1.2));
    painter.setBrush(colour);
    painter.drawPolygon(shape);
}

void Outline(QPainter& painter, const QPolygonF& shape) {
    painter.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kAirframe);
    painter.drawPolygon(shape);
}

void Tag(QPainter& painter, const QPointF& at, const QString& text, const QColor& colour,
         Qt::Alignment align = Qt::AlignCenter) {
    painter.setFont(Font(11, true));
    painter.setPen(colour.darker(130));
    const QRectF box(at.x() - 60, at.y() - 8, 120, 16);
    QRectF area = box;
    if (align & Qt::AlignLeft) {
        area = QRectF(at.x(), at.y() - 8, 120, 16);
    } else if (align & Qt::AlignRight) {
        area = QRectF(at.x() - 120, at.y() - 8, 120, 16);
    }
    painter.drawText(area, int(align | Qt::AlignVCenter), text);
}

QPolygonF Mirror(const QPolygonF& shape, qreal axisX) {
    QPolygonF mirrored;
    for (const QPointF& p : shape) {
        mirrored << QPointF(2 * axisX - p.x(), p.y());
    }
    return mirrored;
}

// ---- wing types, seen from above, nose up (300 x 160) ---------------------------------------

constexpr int kWingW = 300, kWingH = 160;
constexpr qreal kCx = kWingW / 2.0;

void Fuselage(QPainter& painter, qreal noseY, qreal tailY, qreal halfWidth) {
    QPainterPath body;
    body.moveTo(kCx, noseY);
    body.cubicTo(kCx + halfWidth, noseY + 6, kCx + halfWidth, noseY + 30, kCx + halfWidth,
                 noseY + 40);
    body.lineTo(kCx + 3, tailY);
    body.lineTo(kCx - 3, tailY);
    body.lineTo(kCx - halfWidth, noseY + 40);
    body.cubicTo(kCx - halfWidth, noseY + 30, kCx - halfWidth, noseY + 6, kCx, noseY);
    painter.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kAirframe);
    painter.drawPath(body);
}

// A straight main wing with ailerons on the outer trailing edges.
void MainWing(QPainter& painter) {
    const QPolygonF right{{kCx, 44}, {kCx + 138, 50}, {kCx + 138, 72}, {kCx, 76}};
    Outline(painter, right);
    Outline(painter, Mirror(right, kCx));
    const QPolygonF aileron{{kCx + 62, 66.5}, {kCx + 136, 64.8}, {kCx + 136, 72}, {kCx + 62, 73.7}};
    Surface(painter, aileron, kAileron);
    Surface(painter, Mirror(aileron, kCx), kAileron);
    Tag(painter, {kCx + 100, 86}, QStringLiteral("AIL"), kAileron);
    Tag(painter, {kCx - 100, 86}, QStringLiteral("AIL"), kAileron);
}

// A key of the marked surfaces, in the top-left corner beside the nose.
void Legend(QPainter& painter, const std::vector<std::pair<QString, QColor>>& items) {
    painter.setFont(Font(10));
    qreal y = 10;
    for (const auto& [text, colour] : items) {
        if (colour != kBackground) { // a line without a swatch continues the one above
            painter.setPen(QPen(colour.darker(140), 1));
            painter.setBrush(colour);
            painter.drawRect(QRectF(8, y - 4, 10, 8));
        }
        painter.setPen(kInk);
        painter.drawText(QPointF(22, y + 4), text);
        y += 13;
    }
}

QImage WingConventional() {
    QPainter painter;
    QImage image = Canvas(kWingW, kWingH, painter);
    Fuselage(painter, 12, 136, 9);
    MainWing(painter);
    // Horizontal tail with the elevator on its trailing edge.
    const QPolygonF stab{{kCx, 112}, {kCx + 46, 116}, {kCx + 46, 132}, {kCx, 134}};
    Outline(painter, stab);
    Outline(painter, Mirror(stab, kCx));
    const QPolygonF elevator{{kCx + 4, 126}, {kCx + 45, 125.5}, {kCx + 45, 132}, {kCx + 4, 133.8}};
    Surface(painter, elevator, kElevator);
    Surface(painter, Mirror(elevator, kCx), kElevator);
    Tag(painter, {kCx + 52, 124}, QStringLiteral("ELE"), kElevator, Qt::AlignLeft);
    // The fin is seen edge on: a thin strip along the tail, its rear part the rudder.
    Surface(painter, QPolygonF{{kCx - 2, 104}, {kCx + 2, 104}, {kCx + 2, 128}, {kCx - 2, 128}},
            kAirframe.darker(115));
    Surface(painter,
            QPolygonF{{kCx - 2.5, 128}, {kCx + 2.5, 128}, {kCx + 2.5, 146}, {kCx - 2.5, 146}},
            kRudder);
    Tag(painter, {kCx - 8, 142}, QStringLiteral("RUD"), kRudder, Qt::AlignRight);
    Legend(painter, {{QStringLiteral("Aileron"), kAileron},
                     {QStringLiteral("Elevator"), kElevator},
                     {QStringLiteral("Rudder"), kRudder}});
    Caption(painter, QRectF(170, 4, 126, 28), QStringLiteral("Rudder / Elevator\n/ Aileron"), 10);
    painter.end();
    return image;
}

QImage WingDelta() {
    QPainter painter;
    QImage image = Canvas(kWingW, kWingH, painter);
    // Delta / flying wing: one swept surface, elevons along the trailing edge.
    const QPolygonF half{{kCx, 14}, {kCx + 128, 118}, {kCx + 128, 130}, {kCx, 126}};
    Outline(painter, half);
    Outline(painter, Mirror(half, kCx));
    const QPolygonF elevon{
        {kCx + 14, 114}, {kCx + 124, 117.5}, {kCx + 124, 129.8}, {kCx + 14, 126.6}};
    Surface(painter, elevon, kElevon);
    Surface(painter, Mirror(elevon, kCx), kElevon);
    // Centre body and the fin seen edge on.
    Surface(painter, QPolygonF{{kCx - 7, 40}, {kCx + 7, 40}, {kCx + 7, 126}, {kCx - 7, 126}},
            kAirframe.darker(108));
    Surface(painter, QPolygonF{{kCx - 2, 92}, {kCx + 2, 92}, {kCx + 2, 130}, {kCx - 2, 130}},
            kAirframe.darker(125));
    Tag(painter, {kCx + 70, 140}, QStringLiteral("ELEVON"), kElevon);
    Tag(painter, {kCx - 70, 140}, QStringLiteral("ELEVON"), kElevon);
    Legend(painter, {{QStringLiteral("Elevon"), kElevon},
                     {QStringLiteral("(aileron + elevator)"), kBackground}});
    Caption(painter, QRectF(170, 4, 126, 28), QStringLiteral("Delta /\nFlying wing"), 10);
    painter.end();
    return image;
}

QImage WingVtail() {
    QPainter painter;
    QImage image = Canvas(kWingW, kWingH, painter);
    Fuselage(painter, 12, 136, 9);
    MainWing(painter);
    // The two tail surfaces of a V, swept back and outwards, each a ruddervator at the rear.
    const QPolygonF tail{{kCx + 2, 108}, {kCx + 40, 124}, {kCx + 40, 138}, {kCx + 2, 134}};
    Outline(painter, tail);
    Outline(painter, Mirror(tail, kCx));
    const QPolygonF ruddervator{{kCx + 4, 127}, {kCx + 39, 131}, {kCx + 39, 138}, {kCx + 4, 134}};
    Surface(painter, ruddervator, kRuddervator);
    Surface(painter, Mirror(ruddervator, kCx), kRuddervator);
    Tag(painter, {kCx + 46, 130}, QStringLiteral("V-TAIL"), kRuddervator, Qt::AlignLeft);
    // Inset: the tail seen from behind, to show the V.
    const QRectF inset(232, 96, 60, 46);
    painter.setPen(QPen(kFrame, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(inset);
    painter.setPen(QPen(kRuddervator.darker(130), 3, Qt::SolidLine, Qt::RoundCap));
    const QPointF root(inset.center().x(), inset.bottom() - 12);
    painter.drawLine(root, root + QPointF(-20, -22));
    painter.drawLine(root, root + QPointF(20, -22));
    painter.setPen(QPen(kInk, 1.2));
    painter.setBrush(kAirframe);
    painter.drawEllipse(root, 4, 4);
    painter.setFont(Font(9));
    painter.setPen(kInk);
    painter.drawText(QRectF(inset.left(), inset.bottom() - 11, inset.width(), 11), Qt::AlignCenter,
                     QStringLiteral("rear view"));
    Legend(painter, {{QStringLiteral("Aileron"), kAileron},
                     {QStringLiteral("Ruddervator"), kRuddervator},
                     {QStringLiteral("(rudder + elevator)"), kBackground}});
    Caption(painter, QRectF(170, 4, 126, 28), QStringLiteral("V-tail / Aileron"), 10);
    painter.end();
    return image;
}

// ---- mountings: the aircraft seen from behind, the gyro box in its fuselage (380 x 220) -------

constexpr int kMountW = 380, kMountH = 220;

// The gyro box seen from its rear end: a rectangle whose top side carries the label band.
void RearBox(QPainter& painter, const QPointF& centre, qreal rotation) {
    painter.save();
    painter.translate(centre);
    painter.rotate(rotation);
    const QRectF body(-48, -24, 96, 48);
    painter.setPen(QPen(kInk, 1.8));
    painter.setBrush(kBoxSide);
    painter.drawRoundedRect(body, 4, 4);
    // Label side ("TOP"), drawn as a band along the top of the box.
    painter.setBrush(kBoxTop);
    painter.setPen(QPen(kBoxTop.darker(150), 1.2));
    painter.drawRoundedRect(QRectF(-46, -22, 92, 14), 3, 3);
    painter.setFont(Font(10, true));
    painter.setPen(kInk);
    painter.drawText(QRectF(-46, -22, 92, 14), Qt::AlignCenter, QStringLiteral("TOP"));
    // Sides, as the box's owner sees them from behind.
    painter.setFont(Font(11, true));
    painter.drawText(QRectF(-46, -6, 20, 26), Qt::AlignCenter, QStringLiteral("L"));
    painter.drawText(QRectF(26, -6, 20, 26), Qt::AlignCenter, QStringLiteral("R"));
    painter.setFont(Font(9));
    painter.drawText(QRectF(-26, -4, 52, 22), Qt::AlignCenter, QStringLiteral("Telvo"));
    painter.restore();
}

QImage Mounting(qreal rotation, const QString& title, const QString& detail) {
    QPainter painter;
    QImage image = Canvas(kMountW, kMountH, painter);
    const QPointF centre(kMountW / 2.0, 104);
    // Wings and tailplane seen from behind.
    painter.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kAirframe);
    painter.drawPolygon(QPolygonF{{centre.x() - 170, centre.y() + 14},
                                  {centre.x(), centre.y() + 6},
                                  {centre.x() + 170, centre.y() + 14},
                                  {centre.x() + 170, centre.y() + 20},
                                  {centre.x(), centre.y() + 18},
                                  {centre.x() - 170, centre.y() + 20}});
    // Fuselage cross-section with the fin on top and the box inside.
    painter.drawPolygon(QPolygonF{{centre.x() - 3, centre.y() - 96},
                                  {centre.x() + 3, centre.y() - 96},
                                  {centre.x() + 7, centre.y() - 50},
                                  {centre.x() - 7, centre.y() - 50}});
    painter.setBrush(QColor(236, 240, 248));
    painter.drawEllipse(centre, 62, 62);
    RearBox(painter, centre, rotation);
    // Up arrow at the side.
    painter.setPen(QPen(kArrow, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF base(kMountW - 30, 96), tip(kMountW - 30, 46);
    painter.drawLine(base, tip);
    painter.setBrush(kArrow);
    painter.drawPolygon(
        QPolygonF{tip + QPointF(0, -4), tip + QPointF(-8, 10), tip + QPointF(8, 10)});
    painter.setFont(Font(11, true));
    painter.setPen(kArrow.darker(120));
    painter.drawText(QRectF(kMountW - 50, 98, 40, 16), Qt::AlignCenter, QStringLiteral("UP"));
    Caption(painter, QRectF(0, kMountH - 44, kMountW, 20), title, 14, true);
    Caption(painter, QRectF(0, kMountH - 24, kMountW, 18), detail, 11);
    painter.setFont(Font(10));
    painter.setPen(kFrame.darker(120));
    painter.drawText(QRectF(8, 6, 200, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Seen from behind the model"));
    painter.end();
    return image;
}

// ---- calibration: the box resting on one face, in a projected view (200 x 150) ----------------

constexpr int kCalW = 200, kCalH = 150;

struct Orientation {
    QVector3D right, up, forward; // the box's axes in the world (x right, y up, z to the viewer)
};

QPointF Project(const QVector3D& p) {
    // Isometric view from the viewer's right, above and in front.
    const qreal c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    return {(p.x() - p.z()) * c, -p.y() + (p.x() + p.z()) * s};
}

struct Face {
    QVector3D normal;
    std::array<QVector3D, 4> corners; // centre + a + b, - a + b, - a - b, + a - b
    QString label;
    QColor colour;
    bool arrow; // the top face carries an arrow to the nose
};

// The six faces of the box resting on the ground (y = 0). For each face, a and b are its text
// directions (right and down as read from outside), so that a x b points into the box.
std::array<Face, 6> BoxFaces(const Orientation& o) {
    const float hw = 0.55f, hh = 0.3f, hl = 0.8f; // half width, height, length
    const QVector3D r = o.right * hw, u = o.up * hh, f = o.forward * hl;
    float lowest = 0;
    for (int i = 0; i < 8; ++i) {
        const QVector3D corner = ((i & 1) ? r : -r) + ((i & 2) ? u : -u) + ((i & 4) ? f : -f);
        lowest = std::min(lowest, corner.y());
    }
    const QVector3D lift(0, -lowest, 0);
    const auto face = [&](const QVector3D& n, const QVector3D& a, const QVector3D& b,
                          const QString& label, const QColor& colour, bool arrow) {
        return Face{n,
                    {n + a + b + lift, n - a + b + lift, n - a - b + lift, n + a - b + lift},
                    label,
                    colour,
                    arrow};
    };
    return {
        face(u, r, -f, QStringLiteral("TOP"), kBoxTop, true),
        face(-u, r, f, QStringLiteral("BOTTOM"), kBoxSide.darker(110), false),
        face(r, f, -u, QStringLiteral("R"), kBoxSide, false),
        face(-r, -f, -u, QStringLiteral("L"), kBoxSide, false),
        face(f, -r, -u, QStringLiteral("FRONT"), kBoxSide.lighter(106), false),
        face(-f, r, -u, QStringLiteral("BACK"), kBoxSide.lighter(106), false),
    };
}

constexpr float kFloor = 0.95f; // half size of the square of ground drawn under the box

void DrawScene(QPainter& painter, const Orientation& o, const QRectF& area, qreal scale) {
    const std::array<Face, 6> faces = BoxFaces(o);
    const std::array<QVector3D, 4> floor = {
        QVector3D(kFloor, 0, kFloor), QVector3D(-kFloor, 0, kFloor), QVector3D(-kFloor, 0, -kFloor),
        QVector3D(kFloor, 0, -kFloor)};
    // Centre the scene in the area.
    QRectF bounds;
    const auto grow = [&](const QVector3D& p) {
        const QPointF q = Project(p);
        bounds = bounds.isNull() ? QRectF(q, QSizeF(0.001, 0.001))
                                 : bounds.united(QRectF(q, QSizeF(0.001, 0.001)));
    };
    for (const QVector3D& p : floor) {
        grow(p);
    }
    for (const Face& fc : faces) {
        for (const QVector3D& p : fc.corners) {
            grow(p);
        }
    }
    // As large as the area allows, up to the given scale.
    scale = std::min({scale, area.width() / bounds.width(), area.height() / bounds.height()});
    const QPointF origin = area.center() - bounds.center() * scale;
    const auto screen = [&](const QVector3D& p) { return origin + Project(p) * scale; };

    QPolygonF ground;
    for (const QVector3D& p : floor) {
        ground << screen(p);
    }
    painter.setPen(QPen(kFrame, 1.2));
    painter.setBrush(QColor(222, 226, 232));
    painter.drawPolygon(ground);

    const QVector3D toViewer(1, 1, 1);
    for (const Face& fc : faces) {
        if (QVector3D::dotProduct(fc.normal, toViewer) <= 1e-4f) {
            continue; // faces away from the viewer
        }
        QPolygonF polygon;
        for (const QVector3D& c : fc.corners) {
            polygon << screen(c);
        }
        // Shade by how squarely the face looks at the viewer.
        const float light = QVector3D::dotProduct(fc.normal.normalized(), toViewer.normalized());
        painter.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(fc.colour.darker(int(100 + (1 - light) * 40)));
        painter.drawPolygon(polygon);
        // Face-local coordinates 0..100: x along a, y along b.
        const QPointF p0 = polygon[2], p1 = polygon[3], p3 = polygon[1];
        const QTransform local(p1.x() - p0.x(), p1.y() - p0.y(), p3.x() - p0.x(), p3.y() - p0.y(),
                               p0.x(), p0.y());
        painter.save();
        painter.setTransform(local, true);
        painter.scale(1.0 / 100, 1.0 / 100);
        painter.setPen(kInk);
        painter.setFont(Font(fc.label.size() > 1 ? 22 : 40, true));
        if (fc.arrow) {
            // From the back edge to the front edge: the direction of flight.
            painter.setPen(QPen(kArrow.darker(110), 7, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(70, 84), QPointF(70, 30));
            painter.setPen(Qt::NoPen);
            painter.setBrush(kArrow.darker(110));
            painter.drawPolygon(QPolygonF{{70, 8}, {56, 34}, {84, 34}});
            painter.setPen(kInk);
            painter.drawText(QRectF(0, 0, 56, 100), Qt::AlignCenter, fc.label);
        } else {
            painter.drawText(QRectF(0, 0, 100, 100), Qt::AlignCenter, fc.label);
        }
        painter.restore();
    }
}

QImage Calibration(const Orientation& o, const QString& title) {
    QPainter painter;
    QImage image = Canvas(kCalW, kCalH, painter);
    DrawScene(painter, o, QRectF(6, 6, kCalW - 48, kCalH - 36), 40);
    // Up arrow.
    painter.setPen(QPen(kArrow, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(kCalW - 22, 96), QPointF(kCalW - 22, 36));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kArrow);
    painter.drawPolygon(QPolygonF{{kCalW - 22.0, 22}, {kCalW - 30.0, 40}, {kCalW - 14.0, 40}});
    painter.setFont(Font(11, true));
    painter.setPen(kArrow.darker(120));
    painter.drawText(QRectF(kCalW - 40, 98, 36, 14), Qt::AlignCenter, QStringLiteral("UP"));
    Caption(painter, QRectF(0, kCalH - 28, kCalW, 22), title, 12, true);
    painter.end();
    return image;
}

bool Save(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    const bool jpeg = name.endsWith(QStringLiteral(".jpg"));
    if (!image.save(path, jpeg ? "JPG" : "BMP", jpeg ? 95 : -1)) {
        std::fprintf(stderr, "telvo-draw-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no display needed
    }
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: telvo-draw-pictures FOLDER\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "telvo-draw-pictures: cannot make %s\n", argv[1]);
        return 1;
    }

    const QVector3D X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    bool ok = true;
    ok &= Save(WingConventional(), folder, QStringLiteral("BITMAP_WING_RUDELE_AIL.bmp"));
    ok &= Save(WingDelta(), folder, QStringLiteral("BITMAP_WING_DELTA_AIL.bmp"));
    ok &= Save(WingVtail(), folder, QStringLiteral("BITMAP_WING_VTAIL_AIL.bmp"));

    ok &= Save(Mounting(0, QStringLiteral("Level"), QStringLiteral("label side up")), folder,
               QStringLiteral("BITMAP_NOR_LEVEL.jpg"));
    ok &= Save(
        Mounting(180, QStringLiteral("Buttom"), QStringLiteral("upside down, label side down")),
        folder, QStringLiteral("BITMAP_REV_LEVEL.jpg"));
    ok &= Save(Mounting(-90, QStringLiteral("Right up"),
                        QStringLiteral("on its left side, right side up")),
               folder, QStringLiteral("BITMAP_NOR_VERTICAL.jpg"));
    ok &= Save(
        Mounting(90, QStringLiteral("Left up"), QStringLiteral("on its right side, left side up")),
        folder, QStringLiteral("BITMAP_REV_VERTICAL.jpg"));

    // The box's right, up and forward axes in the world for each position; level has the nose
    // away from the viewer.
    const Orientation level{X, Y, -Z};
    ok &= Save(Calibration(level, QStringLiteral("1  Level, top up")), folder,
               QStringLiteral("BITMAP_UP.jpg"));
    ok &= Save(Calibration({-X, -Y, -Z}, QStringLiteral("2  Upside down")), folder,
               QStringLiteral("BITMAP_DOWN.jpg"));
    ok &= Save(Calibration({Y, -X, -Z}, QStringLiteral("3  On its left side")), folder,
               QStringLiteral("BITMAP_LEFT.jpg"));
    ok &= Save(Calibration({-Y, X, -Z}, QStringLiteral("4  On its right side")), folder,
               QStringLiteral("BITMAP_RIGHT.jpg"));
    ok &= Save(Calibration({X, -Z, -Y}, QStringLiteral("5  Nose down")), folder,
               QStringLiteral("BITMAP_FORWARD.jpg"));
    ok &= Save(Calibration({X, Z, Y}, QStringLiteral("6  Nose up")), folder,
               QStringLiteral("BITMAP_BACK.jpg"));
    return ok ? 0 : 1;
}
