// Draws the bridge wiring pictures: the OBD-II connector with the pins the
// program uses, and how the two CAN channels of the adapter sit between the
// diagnostic equipment and the control unit. The pin-out is the connector's
// public one (SAE J1962 / ISO 15031-3).
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

// AddressSanitizer finds this function by its exact name, so it needs C linkage; in a build
// without the sanitizer nothing calls it.
extern "C" const char* __asan_default_options() {  // NOLINT: sanitizer hook
  return "detect_leaks=0";                         // Qt's own allocations at exit
}

namespace {

// These colours are built at run time in the order they are written, and kPins copies several of
// them, so they have to stay above that table.
const QColor kInk("#1a2332");
const QColor kMuted("#6b7a99");
const QColor kCan1("#0066cc");   // pins 6/14
const QColor kCan2("#00875a");   // pins 3/11
const QColor kSwCan("#b95e00");  // pin 1
const QColor kGround("#444444");
const QColor kPower("#cc1a2e");

// The label is a UTF-8 literal, so it has to go through QString::fromUtf8 before it is drawn.
struct Pin {
  int number;
  QColor colour;
  const char* label;
};

// Which pins matter here; the others are drawn empty.
const Pin kPins[] = {
    {1, kSwCan, "SW-CAN"}, {3, kCan2, "CAN2 H"},  {4, kGround, "Масса"}, {5, kGround, "Масса"},
    {6, kCan1, "CAN H"},   {11, kCan2, "CAN2 L"}, {14, kCan1, "CAN L"},  {16, kPower, "+12 В"},
};

// The result points into the static table and stays valid for the whole run. Null is a normal
// answer here: draw_connector takes it as a pin to draw white, with a muted number and no label.
const Pin* pin_info(int number) {
  for (const Pin& p : kPins) {
    if (p.number == number) {
      return &p;
    }
  }
  return nullptr;
}

QFont font(int pt, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSize(pt);
  f.setBold(bold);
  return f;
}

// The female connector as seen from the front: pins 1-8 on top, 9-16 below.
void draw_connector(QPainter& p, const QRectF& area) {
  // All sizes derive from the area, so the connector scales with it. For the 900 x 380 area used
  // below, inset is 63, step is (900 - 126) / 8 = 96.75 and radius is about 27.
  const double w = area.width();
  const double h = area.height();
  QPainterPath shell;
  const double inset = w * 0.07;
  shell.moveTo(area.left(), area.top());
  shell.lineTo(area.right(), area.top());
  shell.lineTo(area.right() - inset, area.bottom());
  shell.lineTo(area.left() + inset, area.bottom());
  shell.closeSubpath();
  p.setPen(QPen(kInk, 4));
  p.setBrush(QColor("#f3f5f8"));
  p.drawPath(shell);

  const double step = (w - 2 * inset) / 8.0;
  const double radius = step * 0.28;
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 8; ++i) {
      // Pins count from left to right in both rows, so row 1 with i = 5 gives 8 + 5 + 1 = 14,
      // which sits below pin 6. The two rows are also shifted 15 % of the inset in opposite
      // directions, about 19 pixels apart in all.
      const int number = row * 8 + i + 1;
      const QPointF c(area.left() + inset + step * (i + 0.5) + (row == 0 ? -inset * 0.15 : inset * 0.15),
                      area.top() + h * (row == 0 ? 0.32 : 0.70));
      const Pin* info = pin_info(number);
      p.setPen(QPen(kInk, 2));
      p.setBrush(info != nullptr ? info->colour : QColor("#ffffff"));
      p.drawEllipse(c, radius, radius);
      p.setPen(info != nullptr ? Qt::white : kMuted);
      p.setFont(font(13, true));
      p.drawText(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius), Qt::AlignCenter,
                 QString::number(number));
      if (info != nullptr) {
        p.setPen(info->colour);
        p.setFont(font(11, true));
        // Labels go outside the pair of rows: above the circle in the top row and below it in the
        // bottom row, with a gap of 4 pixels either way. The width is one step, so neighbouring
        // labels cannot overlap as long as the text fits in it.
        const QRectF label(c.x() - step / 2, row == 0 ? c.y() - radius - 30 : c.y() + radius + 4, step, 26);
        p.drawText(label, Qt::AlignCenter, QString::fromUtf8(info->label));
      }
    }
  }
}

void draw_box(QPainter& p, const QRectF& r, const QString& title, const QString& note, const QColor& edge) {
  p.setPen(QPen(edge, 4));
  p.setBrush(Qt::white);
  p.drawRoundedRect(r, 14, 14);
  p.setPen(kInk);
  p.setFont(font(20, true));
  // The title is confined to the upper half of the box and the note to the lower half, so wrapped
  // lines of one do not run into the other. In a box 220 high the title has 94 pixels and the note
  // has 100.
  p.drawText(r.adjusted(10, 16, -10, -r.height() / 2), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
             title);
  p.setPen(kMuted);
  p.setFont(font(13));
  p.drawText(r.adjusted(14, r.height() / 2, -14, -10), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
             note);
}

// A twisted pair between two boxes, with its pins named at both ends.
void draw_pair(QPainter& p, double x1, double x2, double y, const QColor& colour, const QString& caption) {
  for (int k = 0; k < 2; ++k) {
    // The solid upper line is CAN H and the dashed lower one CAN L; the caption that draw() puts
    // under the boxes explains them this way, so both have to change together.
    p.setPen(QPen(colour, 5, k == 0 ? Qt::SolidLine : Qt::DashLine));
    p.drawLine(QPointF(x1, y + k * 22), QPointF(x2, y + k * 22));
  }
  // 120 Ohm at each bus end.
  for (double x : {x1 + 30, x2 - 30}) {
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor("#fff4d6"));
    // The rectangle has to cross both wires: with y = 240 they run at 240 and 262, and it reaches
    // from 236 to 266.
    p.drawRect(QRectF(x - 10, y - 4, 20, 30));
  }
  p.setPen(colour);
  p.setFont(font(15, true));
  p.drawText(QRectF(x1, y - 44, x2 - x1, 30), Qt::AlignCenter, caption);
}

// Only the heading and the name in the left box vary between pictures; the rest of the layout is
// fixed for an 1800 x 1000 canvas, so a new size means moving the coordinates too.
QImage draw(const QString& title, const QString& tester) {
  QImage image(1800, 1000, QImage::Format_RGB32);
  image.fill(QColor("#ffffff"));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  p.setPen(kInk);
  p.setFont(font(26, true));
  p.drawText(QRectF(0, 24, image.width(), 50), Qt::AlignCenter, title);

  // Top: the chain of devices.
  const QRectF tester_box(60, 130, 420, 220);
  const QRectF adapter_box(690, 110, 420, 260);
  const QRectF ecu_box(1320, 130, 420, 220);
  draw_box(p, tester_box, tester, QString::fromUtf8("подключается к разъёму OBD-II адаптера, канал 1"),
           kCan1);
  draw_box(p, adapter_box, QString::fromUtf8("Адаптер J2534 (Moxtrel)"),
           QString::fromUtf8("режим «Оба канала», Bridge «6/14 <-> 3/11»; питание +12 В и масса"), kInk);
  draw_box(p, ecu_box, QString::fromUtf8("Блок управления (ECU)"),
           QString::fromUtf8("на стенде: питание +12 В, масса и CAN"), kCan2);
  // The pairs fill the 210 pixel gaps between the boxes, and 240 is the vertical centre of all
  // three boxes. Taking the ends from the box edges keeps the wires attached if a box is moved
  // sideways.
  draw_pair(p, tester_box.right(), adapter_box.left(), 240, kCan1, QString::fromUtf8("CAN 6/14"));
  draw_pair(p, adapter_box.right(), ecu_box.left(), 240, kCan2, QString::fromUtf8("CAN 3/11"));
  p.setPen(kMuted);
  p.setFont(font(13));
  p.drawText(
      QRectF(0, 390, image.width(), 30), Qt::AlignCenter,
      QString::fromUtf8("CAN H — сплошная линия, CAN L — пунктир; жёлтые прямоугольники — терминаторы 120 Ом "
                        "на концах каждой шины"));

  // Bottom: the connector and its pins.
  p.setPen(kInk);
  p.setFont(font(18, true));
  p.drawText(QRectF(60, 470, 900, 40), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromUtf8("Разъём OBD-II (J1962), вид на гнёзда"));
  draw_connector(p, QRectF(60, 540, 900, 380));

  // The dots reuse the colour constants of the pin table, which keeps legend and connector in
  // step.
  const std::pair<QColor, const char*> legend[] = {
      {kCan1, "6 / 14 — CAN H / CAN L, канал 1 (стандартный OBD CAN)"},
      {kCan2, "3 / 11 — CAN H / CAN L, канал 2 (второй CAN адаптера)"},
      {kSwCan, "1 — однопроводной CAN (SW-CAN)"},
      {kGround, "4 / 5 — масса кузова / сигнальная масса"},
      {kPower, "16 — питание +12 В от аккумулятора"},
  };
  double y = 560;
  for (const auto& [colour, text] : legend) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(1040, y + 14), 12, 12);
    p.setPen(kInk);
    p.setFont(font(14));
    p.drawText(QRectF(1066, y, 700, 30), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(text));
    // Five rows of 56 move y from 560 to 840, so the closing note takes 850 to 970 and still fits
    // the height of 1000. A sixth row would push the note's area past the bottom edge.
    y += 56;
  }
  p.setPen(kMuted);
  p.setFont(font(12));
  p.drawText(
      QRectF(1040, y + 10, 720, 120), Qt::AlignLeft | Qt::TextWordWrap,
      QString::fromUtf8("Без внешних терминаторов 120 Ом на концах каждой шины кадры теряются или "
                        "приходят с ошибками. Bridge пересылает кадры только при двух открытых каналах."));
  // The painter has to let go of the image before it is returned, because the return happens ahead
  // of the painter's own destructor.
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable while the application object is constructed, so it must be set before
  // that. The offscreen platform lets the program run without a display, and the application
  // object is still needed for drawing text.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: draw_wiring_pictures OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const std::pair<QString, QString> pictures[] = {
      {QString::fromUtf8("Схема подключения Bridge.png"), QString::fromUtf8("Диагностическое оборудование")},
      {QString::fromUtf8("Схема подключения Launch Moxtrel ECU.png"), QString::fromUtf8("Сканер Launch")},
  };
  int failures = 0;
  for (const auto& [name, tester] : pictures) {
    const QImage image = draw(
        QString::fromUtf8("Схема подключения Bridge: ") + tester + QString::fromUtf8(" -> Moxtrel -> ECU"),
        tester);
    // Saving does not create the folder, so a missing one makes both pictures fail. A failure is
    // reported and counted but does not stop the next picture; the exit code then becomes 1, apart
    // from the 2 used for a missing argument.
    if (!image.save(out.filePath(name), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(name)));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
