// Help, the bridge wiring picture, About and the copy of the event log.
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "app/constants.h"
#include "app/file_util.h"
#include "app/migration.h"
#include "mainwindow/main_window.h"
#include "shell/image_viewer_dialog.h"
#include "shell/wiring_picture.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {

namespace {

// Builds the FAQ text, shows the help, wiring and About dialogs, and copies the event log. The
// dialogs live on the stack, so a dialogs() call that runs one must not return while it is still
// open. The log copy starts from the About box: when its extra button closed the box,
// _save_log_copy asks for a target, refuses the log itself and reports how the copy went.
const QString WIRING_TITLE = QStringLiteral("Схема подключения Bridge");
// Serves as the label of the About box's button and as the title of the file dialog and messages
// that follow it.
const QString LOG_COPY_TITLE = QStringLiteral("Сохранить лог");

}  // namespace

// Returns plain text, one line per question and one per answer, in the order of the array.
QString MainWindow::_get_help_text() {
  // Adjacent literals are joined with nothing between them, so a piece that breaks off between two
  // words must end in its own space. The text is read back with fromUtf8 and so has to be UTF-8.
  const std::pair<const char*, const char*> items[] = {
      {"Как выбрать адаптер J2534?",
       "В группе «J2534 устройства» нажмите «Обновить J2534», выберите адаптер в списке и нажмите "
       "«Сохранить J2534». Кнопка «Подключиться» открывает соединение."},
      {"Какие адаптеры поддерживают два CAN‑канала одновременно?",
       "Расширенная версия MX2 и MX3 открывают два CAN-канала сразу, на пинах 6/14 и 3/11. Базовый MX2 так "
       "не умеет."},
      {"Что такое «Пары пинов»?",
       "Выбор физической CAN-линии адаптера: «Пины 6/14» — стандартный OBD CAN, «Пины 3/11» — второй "
       "CAN-канал "
       "адаптера, «Оба канала» открывает обе линии сразу, если адаптер это поддерживает."},
      {"Можно ли задать разные скорости для 6/14 и 3/11?",
       "Да, у каждой пары пинов своя скорость. Это помогает, когда диагностическое оборудование и блок "
       "управления работают на разных шинах или скоростях."},
      {"Что такое «TX шина»?",
       "В режиме «Оба канала» выбирает шину, на которую уходят ручные CAN-сообщения, запросы и UDS."},
      {"Как смотреть трафик по разным шинам?",
       "В окне трафика есть отдельные вкладки «Трафик 6/14» и «Трафик 3/11»; общая вкладка показывает весь "
       "трафик сразу."},
      {"Что такое «Bridge»?",
       "Прозрачная пересылка CAN-кадров между двумя шинами в режимах «Bridge выкл», «6/14 -> 3/11», "
       "«3/11 -> 6/14» и «6/14 <-> 3/11». Нужна для стенда, где с одной стороны диагностическое "
       "оборудование, "
       "а с другой — блок управления."},
      {"Что важно для работы Bridge и двух шин одновременно?",
       "Обе CAN-линии должны быть правильно подключены, запитаны и согласованы. На стенде часто нужны "
       "внешние "
       "терминаторы 120 Ом на концах шины, иначе трафик теряется или идёт нестабильно."},
      {"Что делают 11‑бит/29‑бит и флаги?",
       "Это формат CAN-идентификатора и дополнительные флаги J2534. Легковые автомобили чаще используют "
       "11-bit, J1939 — 29-bit."},
      {"Как отправить CAN‑сообщение?",
       "На вкладке CAN введите ID и байты данных и нажмите «Отправить». «Получить» ждёт ответ."},
      {"Что такое «Сканирование»?",
       "Последовательная отправка сообщений по диапазону ID, с паузой и остановкой."},
      {"Что такое «Сбор активных ID»?",
       "Программа слушает шину заданное время и составляет список замеченных ID."},
      {"Что такое «Инкремент»?",
       "Пошаговое увеличение выбранных байтов данных на заданный шаг — для перебора значений и тестов."},
      {"Что делает «Трафик CAN»?",
       "Показывает весь трафик. Фильтр «Скрыть ID» убирает перечисленные ID, «Только эти ID» показывает "
       "только "
       "их."},
      {"Зачем вкладка UDS?",
       "Для запросов ISO-TP и UDS: физический или функциональный режим, адреса TX и RX и отправка "
       "UDS-кадров."},
      {"В чем разница физического и функционального режима?",
       "Физический адресует один блок (один ответ), функциональный — широковещательный запрос, на который "
       "могут "
       "ответить несколько блоков. Например, для OBD-II обычно функциональный TX 0x7DF с ответами "
       "0x7E8–0x7EF, "
       "физический TX 0x7E0 и RX 0x7E8."},
      {"Что такое «Цикличность»?",
       "Повторная отправка по расписанию. Поле «Интервал» сверху — значение по умолчанию для новых строк, "
       "столбец «Time» таблицы — реальный период каждой строки."},
      {"Где меняется формат времени?",
       "Вверху, «Формат времени» (ms или mm:ss:ms). Он влияет на время в таблицах трафика и цикличности."},
      {"Как сделать запись/воспроизведение трассы?",
       "Кнопками «Начать запись CAN», «Остановить запись», «Открыть трассу» и «Воспроизвести трассу»."},
      {"Как работает обновление?",
       "При запуске программа проверяет, есть ли обновление. Если есть более новая версия, появляется окно с "
       "кнопкой «Скачать». Установщик скачивается в папку данных программы; в Linux он не запускается "
       "автоматически: программа показывает путь к скачанному файлу."},
  };
  QStringList lines{QStringLiteral("Ниже краткая инструкция  по приложению Tarkvel"), QString(),
                    QStringLiteral("FAQ")};
  for (const auto& [question, answer] : items) {
    // Three lines per entry: a blank one, the question and the answer. The text therefore runs:
    // introduction, blank, FAQ, blank, first Q, first A, blank, second Q and so on.
    lines << QString() << QStringLiteral("Q: ") + QString::fromUtf8(question)
          << QStringLiteral("A: ") + QString::fromUtf8(answer);
  }
  return lines.join(QLatin1Char('\n'));
}

// The widgets are created without a parent; adding them to the dialog's layout makes the dialog
// their owner, so they are destroyed with it when the method ends.
void MainWindow::_show_help_dialog() {
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("Справка"));
  dialog.resize(560, 520);
  auto* layout = new QVBoxLayout(&dialog);
  auto* heading = new QLabel(QStringLiteral("Tarkvel — FAQ"));
  heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
  layout->addWidget(heading);
  auto* text = new QTextEdit();
  text->setReadOnly(true);
  text->setPlainText(_get_help_text());
  // The stretch of 1 gives the text the spare height when the dialog grows; the heading and the
  // buttons have none.
  layout->addWidget(text, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  // The button box only emits accepted; this connection is what makes Ok close the dialog.
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  dialogs().exec_dialog(&dialog);
}

void MainWindow::_show_bridge_wiring_dialog() {
  const QString path = find_wiring_picture(_get_app_base_dir());
  const QPixmap picture = load_wiring_picture(path);
  // A pixmap is null both when the file is missing and when it cannot be decoded, so one message
  // covers both and names the path that was tried.
  if (picture.isNull()) {
    dialogs().warning(this, WIRING_TITLE, QStringLiteral("Не удалось открыть файл схемы:\n") + path);
    return;
  }
  ImageViewerDialog viewer(
      WIRING_TITLE, picture,
      QStringLiteral("Диагностическое оборудование -> Moxtrel (6/14), Moxtrel -> ECU (3/11)"), this);
  dialogs().exec_dialog(&viewer);
}

void MainWindow::_show_about_dialog() {
  // QStringLiteral needs a string literal, so the macro has to expand to one, be it an empty one.
  // The address is escaped before it goes into the link, so a quote in it cannot end the href
  // attribute early.
  const QString url = QStringLiteral(TARKVEL_ABOUT_URL);
  // Without a configured page the word stays plain text rather than a dead link.
  const QString site = url.isEmpty() ? QStringLiteral("сайт")
                                     : QStringLiteral("<a href=\"%1\">сайт</a>").arg(url.toHtmlEscaped());
  QMessageBox box(this);
  box.setWindowTitle(QStringLiteral("О программе"));
  box.setIcon(QMessageBox::Information);
  // Set explicitly, so the link and the line breaks are read as markup and not left to Qt's guess.
  // Text added to the box must therefore be escaped where it may hold markup characters.
  box.setTextFormat(Qt::RichText);
  box.setTextInteractionFlags(Qt::TextBrowserInteraction);
  // Joined with a break tag because rich text shows a newline as a mere space.
  box.setText(QStringList{QStringLiteral("Tarkvel | Brenholt"), QStringLiteral("Версия: ") + APP_VERSION,
                          QStringLiteral("Посетить сайт: ") + site}
                  .join(QStringLiteral("<br>")));
  // The box owns the button; the pointer is kept to tell below which button closed the box.
  QPushButton* save_button = box.addButton(LOG_COPY_TITLE, QMessageBox::ActionRole);
  box.addButton(QMessageBox::Ok);
  // The box has no setting of its own for opening links, so its inner labels are set: the first
  // call hands a clicked link to the desktop, the second lets the mouse and the keyboard reach it.
  for (QLabel* label : box.findChildren<QLabel*>()) {
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  }
  // A sheet's min-width replaces the buttons' own minimum, and the box is laid
  // out at its minimum: without this "Сохранить лог" is cut in the light and
  // dark themes.
  box.ensurePolished();
  // Runs after both buttons are added, so each is covered. A button is polished before it is
  // measured, as its size hint depends on the style sheet.
  for (QAbstractButton* button : box.buttons()) {
    button->ensurePolished();
    // Only ever raises the minimum: with a minimum of 80 and a hint of 130 it becomes 130, while a
    // minimum of 150 stays.
    button->setMinimumWidth(std::max(button->minimumWidth(), button->sizeHint().width()));
  }
  // Closing the box in another way returns something other than this button, and nothing is saved.
  if (dialogs().exec_message_box(&box) == save_button) {
    _save_log_copy();
  }
}

void MainWindow::_save_log_copy() {
  // An empty path, a missing file and a directory all stop here, before the user is asked for a
  // target. The checks further down rely on the log existing.
  if (log_path.isEmpty() || !QFileInfo(log_path).isFile()) {
    dialogs().warning(this, LOG_COPY_TITLE, QStringLiteral("Файл журнала не найден."));
    return;
  }
  // Proposes the log's own file name in the home directory: for logs/app.log that is app.log
  // there.
  const QString proposed = QDir::home().filePath(QFileInfo(log_path).fileName());
  const QString target = dialogs().get_save_file_name(this, LOG_COPY_TITLE, proposed,
                                                      QStringLiteral("Log files (*.log);;All files (*)"));
  // An empty name means no target was chosen, so the method ends without a message.
  if (target.isEmpty()) {
    return;
  }
  // Copying the log onto itself would replace it with a copy of nothing new
  // and lose lines written meanwhile.
  const QFileInfo target_info(target);
  // Canonical paths have links and ".." resolved, so the log is recognised under another spelling
  // or through a symbolic link. A missing file has an empty canonical path, hence the test for
  // existence first; a new target cannot be the log.
  if (target_info.exists() && target_info.canonicalFilePath() == QFileInfo(log_path).canonicalFilePath()) {
    dialogs().warning(this, LOG_COPY_TITLE,
                      QStringLiteral("Не удалось сохранить лог: это сам файл журнала."));
    return;
  }
  // The result carries an error and a warning separately: an error ends the method with a message,
  // a warning does not.
  const FileResult copied = copy_file_keeping_times(log_path, target, true);
  if (!copied.ok()) {
    dialogs().warning(this, LOG_COPY_TITLE, QStringLiteral("Не удалось сохранить лог: ") + copied.error);
    return;
  }
  // The copy was made in spite of the warning, so it goes to the event log and the user is still
  // told of the success.
  if (!copied.warning.isEmpty()) {
    _log_event(copied.warning);
  }
  dialogs().information(this, LOG_COPY_TITLE, QStringLiteral("Лог сохранён:\n") + target);
}

}  // namespace tarkvel
