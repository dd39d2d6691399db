// The window shell of the main window: toolbar and left panel, themes and
// their colours, the interface font, edit menus, help, About, the log copy
// and the frameless edge handling.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <cerrno>
#include <map>

#include "app/config_file.h"
#include "app/migration.h"
#include "app/test_util.h"
#include "app/theme_label_colors.h"
#include "app/write_trouble.h"
#include "mainwindow/main_window.h"
#include "shell/frameless_filter.h"
#include "shell/status_label.h"
#include "shell/title_bar.h"
#include "support/shown_as_written.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

// Answers every dialog as a test tells it; records what was asked.
class ScriptedSeam : public DialogSeam {
 public:
  // An unset font_answer comes back as an empty optional, which is how a test plays a cancelled
  // font dialog. The title is recorded in either case, so a test can check that the question was
  // asked.
  std::optional<QFont> get_font(QWidget*, const QFont&, const QString& title) override {
    font_titles << title;
    return font_answer;
  }
  // No dialog is shown and no nested event loop runs. The on_dialog hook gets the finished dialog,
  // can inspect or operate it, and control returns at once with Accepted. Without the hook only
  // the title is recorded.
  int exec_dialog(QDialog* dialog) override {
    dialog_titles << dialog->windowTitle();
    if (on_dialog) {
      on_dialog(dialog);
    }
    return QDialog::Accepted;
  }
  // The result is whichever button the hook clicked, or null when it clicked none. That lets a
  // test tell a plain closing of the box from a press of one particular button.
  QAbstractButton* exec_message_box(QMessageBox* box) override {
    dialog_titles << box->windowTitle();
    if (on_dialog) {
      on_dialog(box);
    }
    return box->clickedButton();
  }
  // The list is cleared first, so menu_items describes the latest menu only. It is filled before
  // on_menu runs, because a hook may trigger an action that changes the state or even delete the
  // menu; nothing here touches the menu after the hook.
  QAction* exec_menu(QMenu* menu, const QPoint&) override {
    menu_items.clear();
    for (QAction* action : menu->actions()) {
      // A separator is stored as "|" together with its own enabled state, so expected lists hold
      // {"|", true} for it.
      menu_items.push_back({action->isSeparator() ? QString("|") : action->text(), action->isEnabled()});
    }
    if (on_menu) {
      return on_menu(menu);
    }
    return nullptr;
  }
  QString get_save_file_name(QWidget*, const QString& title, const QString& dir,
                             const QString& filter) override {
    save_asks.push_back(QStringList{title, dir, filter});
    return save_answer;
  }
  // Warnings and information boxes share one list in the form "title|text". The order of messages
  // is kept, but the kind of box is not.
  void warning(QWidget*, const QString& title, const QString& text) override { boxes << title + "|" + text; }
  void information(QWidget*, const QString& title, const QString& text) override {
    boxes << title + "|" + text;
  }

  std::optional<QFont> font_answer;
  QStringList font_titles;
  QStringList dialog_titles;
  std::function<void(QDialog*)> on_dialog;
  std::vector<std::pair<QString, bool>> menu_items;
  std::function<QAction*(QMenu*)> on_menu;
  QString save_answer;
  std::vector<QStringList> save_asks;
  QStringList boxes;
};

// The window lives in a temporary settings folder. The environment overrides and the dialog seam
// are members, so they are in place before SetUp builds the window and remain until TearDown has
// destroyed it. Tests that call show() do so themselves, as several check the state before it.
class ShellWindow : public ::testing::Test {
 protected:
  // The old font is kept and the small one set before the window exists, because the window takes
  // its first sizes and labels from the application font. A window built earlier would start with
  // the platform's font.
  void SetUp() override {
    saved_font = QApplication::font();
    // The desktop's size; the offscreen platform's default is far larger.
    QApplication::setFont(QFont("DejaVu Sans", 9));
    w = std::make_unique<MainWindow>();
  }
  // The window goes first, while its folder and seam still stand. Style sheet, font and override
  // cursor belong to the application and would leak into the next test if they were not put back.
  void TearDown() override {
    w.reset();
    qApp->setStyleSheet(QString());
    QApplication::setFont(saved_font);
    // Override cursors form a stack and each restore removes one entry, so the loop runs until
    // none is left. A failed edge test may leave one behind.
    while (QApplication::overrideCursor() != nullptr) {
      QApplication::restoreOverrideCursor();
    }
  }

  // The file is read again on each call, so a check sees what reached the disk and not what the
  // window merely holds in its config member.
  nlohmann::ordered_json saved_config() const { return load_config(w->config_path).config; }

  // The index is looked up by the key stored as item data, not by the visible text. Selecting the
  // entry that is already current emits no change signal, so a test that needs the switch to run
  // must pick another key.
  void select_theme(const QString& key) { w->theme_combo->setCurrentIndex(w->theme_combo->findData(key)); }

  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/no-drivers").toUtf8()};
  ScriptedSeam seam;
  // This must come after seam, whose address it takes. Members are destroyed in reverse order, so
  // the registration ends before the object it points to.
  ScopedDialogSeam scoped{&seam};
  QFont saved_font;
  std::unique_ptr<MainWindow> w;
};

TEST_F(ShellWindow, FrameHasTheTitleBarAndTheToolbarInOrder) {
  ASSERT_NE(w->_title_bar, nullptr);
  EXPECT_EQ(w->menuWidget(), w->_title_bar);
  EXPECT_EQ(w->_title_bar->_title_label->text(), w->windowTitle());
  EXPECT_TRUE(w->windowTitle().startsWith("Tarkvel v"));
  // The flag is still false here and true after show() at the end of the test: the styles are
  // applied when the window is shown, not when it is built.
  EXPECT_FALSE(w->_native_snap_styles_applied);
  ASSERT_NE(w->_top_toolbar, nullptr);
  EXPECT_EQ(w->_top_toolbar->windowTitle(), "Меню");
  EXPECT_FALSE(w->_top_toolbar->isMovable());
  QStringList texts;
  for (QAction* action : w->_top_toolbar_actions) {
    texts << action->text();
  }
  EXPECT_EQ(texts, (QStringList{"Справка", "Схема подключения Bridge", "О программе", "◀ Панель"}));
  EXPECT_EQ(w->theme_label->text(), "  Тема: ");
  EXPECT_EQ(w->theme_combo->count(), 3);
  EXPECT_EQ(w->theme_combo->itemData(2).toString(), "dark");
  EXPECT_EQ(w->theme_combo->width(), 140);
  EXPECT_EQ(w->theme_combo->focusPolicy(), Qt::NoFocus);
  w->show();
  EXPECT_TRUE(w->_native_snap_styles_applied);
}

TEST_F(ShellWindow, ToolbarButtonsKeepTheirWidestWidthPerText) {
  w->show();
  QApplication::processEvents();
  for (QAction* action : w->_top_toolbar_actions) {
    QWidget* button = w->_top_toolbar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    // Equal minimum and maximum mean a fixed width. It must match the entry stored under the
    // button's current text and be no narrower than the size hint, or the text would be cut.
    EXPECT_EQ(button->minimumWidth(), button->maximumWidth());
    EXPECT_EQ(button->minimumWidth(), w->_top_toolbar_button_widths.at(action->text()));
    EXPECT_GE(button->minimumWidth(), button->sizeHint().width());
  }
  EXPECT_EQ(w->theme_label->width(), w->theme_label->fontMetrics().horizontalAdvance("  Тема: ") + 8);
  // A width once needed stays; the panel switch's two texts keep their own.
  w->_top_toolbar_button_widths["Справка"] = 333;
  w->_set_left_panel_collapsed(true, false);
  QApplication::processEvents();
  // The planted 333 plays a width measured earlier. Collapsing the panel changes a button text and
  // lays the toolbar out again; the stored maximum has to win over the smaller fresh measurement.
  EXPECT_EQ(w->_top_toolbar->widgetForAction(w->_top_toolbar_actions[0])->width(), 333);
  EXPECT_TRUE(w->_top_toolbar_button_widths.count("▶ Панель"));
  EXPECT_TRUE(w->_top_toolbar_button_widths.count("◀ Панель"));
}

TEST_F(ShellWindow, AChosenFontReMeasuresTheToolbarButtons) {
  w->show();
  QApplication::processEvents();
  // Reads the current widths in action order, so two results can be compared by index. It also
  // checks on each call that no button is narrower than its content needs.
  const auto button_widths = [this] {
    std::vector<int> widths;
    for (QAction* action : w->_top_toolbar_actions) {
      QWidget* button = w->_top_toolbar->widgetForAction(action);
      widths.push_back(button->width());
      EXPECT_GE(button->width(), button->sizeHint().width()) << action->text().toStdString();
    }
    return widths;
  };
  const std::vector<int> small = button_widths();
  QFont large("DejaVu Sans");
  large.setPointSize(22);
  seam.font_answer = large;
  // The click goes through the font dialog, which the seam answers with the 22 point font. Every
  // button must then be wider than it was at 9 points, which fails if the widths stay fixed at
  // their first measurement.
  w->font_select_button->click();
  QApplication::processEvents();
  const std::vector<int> wide = button_widths();
  for (std::size_t i = 0; i < wide.size(); ++i) {
    EXPECT_GT(wide[i], small[i]) << i;
  }
  // Back to the small font: a width once needed stays.
  w->_set_app_font(QFont("DejaVu Sans", 9), false);
  QApplication::processEvents();
  EXPECT_EQ(button_widths(), wide);
}

TEST_F(ShellWindow, PanelCollapsesRestoresAndSavesItsState) {
  w->resize(1900, 1000);
  w->show();
  QApplication::processEvents();
  // The sizes are taken from the shown and laid out splitter, since earlier values would not be
  // final. They serve as the reference for the collapse, the saved file and the restore.
  const QList<int> before = w->main_splitter->sizes();
  ASSERT_GT(before[0], 0);
  w->_toggle_left_panel();
  EXPECT_TRUE(w->_left_panel_collapsed);
  EXPECT_EQ(w->main_splitter->sizes()[0], 0);
  EXPECT_EQ(w->_left_panel_last_sizes, before);
  EXPECT_EQ(w->left_panel_toggle_action->text(), "▶ Панель");
  EXPECT_EQ(w->left_panel_toggle_action->toolTip(), "Показать левую панель управления.");
  nlohmann::ordered_json saved = saved_config();
  EXPECT_EQ(saved["left_panel_collapsed"], true);
  EXPECT_EQ(saved["left_panel_last_sizes"], nlohmann::ordered_json({before[0], before[1]}));
  // A second collapse keeps the sizes from before the first.
  w->_set_left_panel_collapsed(true);
  // At this moment the splitter reports a left width of 0. If the second collapse stored that, the
  // next restore would have no usable width to return to.
  EXPECT_EQ(w->_left_panel_last_sizes, before);
  w->_toggle_left_panel();
  EXPECT_FALSE(w->_left_panel_collapsed);
  // The restore must give back exactly the remembered pair, not merely a visible panel. The saved
  // file then has to carry the same pair under splitter_sizes.
  EXPECT_EQ(w->main_splitter->sizes(), before);
  EXPECT_EQ(w->left_panel_toggle_action->text(), "◀ Панель");
  saved = saved_config();
  EXPECT_EQ(saved["left_panel_collapsed"], false);
  EXPECT_EQ(saved["splitter_sizes"], nlohmann::ordered_json({before[0], before[1]}));
}

TEST_F(ShellWindow, RestoreWithUnusableSizesSplitsTheWindowByThirds) {
  w->resize(3000, 1000);
  w->show();
  QApplication::processEvents();
  w->_left_panel_last_sizes = {0, 900};
  w->_set_left_panel_collapsed(false, false);
  // A remembered left width of 0 cannot be restored, so the window width decides: 3000 / 3 = 1000
  // for the left and 2000 for the right. The false argument of the call above keeps the file out
  // of this test.
  const QList<int> sizes = w->main_splitter->sizes();
  // [1000, 2000] spread over the splitter's own width keeps its 1:2 split.
  EXPECT_NEAR(sizes[1], 2 * sizes[0], 4);
}

TEST_F(ShellWindow, DraggingThePanelShutTurnsTheSwitchWithoutWriting) {
  w->resize(1900, 1000);
  w->show();
  QApplication::processEvents();
  const QList<int> before = w->main_splitter->sizes();
  // The whole file is kept as bytes, so the comparison at the end catches any write with changed
  // contents, whichever key it touches.
  const QByteArray file_before = test::read_bytes(w->config_path);
  w->_on_main_splitter_moved();  // a drag step with the panel open is remembered
  EXPECT_EQ(w->_left_panel_last_sizes, before);
  // Setting sizes from code does not emit the splitter's moved signal, so each step is followed by
  // a direct call of the handler. The total stays the same: the left width is added to the right
  // one.
  w->main_splitter->setSizes({0, before[0] + before[1]});
  w->_on_main_splitter_moved();
  EXPECT_TRUE(w->_left_panel_collapsed);
  EXPECT_EQ(w->left_panel_toggle_action->text(), "▶ Панель");
  // The handler saw a left width of 0 and must not remember it. The sizes from the last step with
  // the panel open are still the ones a restore would use.
  EXPECT_EQ(w->_left_panel_last_sizes, before);
  w->main_splitter->setSizes(before);
  w->_on_main_splitter_moved();
  EXPECT_FALSE(w->_left_panel_collapsed);
  EXPECT_EQ(w->left_panel_toggle_action->text(), "◀ Панель");
  EXPECT_EQ(test::read_bytes(w->config_path), file_before);
}

TEST_F(ShellWindow, ThemeSwitchSetsEverythingAndStoresTheKey) {
  struct Case {
    QString key;
    bool has_sheet;
    QString sheet_colour;
    QString bar_colour;
  };
  const Case cases[] = {
      {"dark", true, "#0d1318", "#080c0f"},
      {"light", true, "#f0f2f5", "#ffffff"},
      {"classic", false, QString(), "#f0f0f0"},
  };
  // Recording is switched on so that the label carries its "on" colour. Each theme change must
  // then restyle it with the colours of the new theme.
  w->traffic_window->set_recording(true);
  for (const Case& c : cases) {
    select_theme(c.key);
    // The classic theme is the one without a style sheet. Switching to it must empty the sheet
    // left by the previous theme, which is why it comes last in the list.
    EXPECT_EQ(!qApp->styleSheet().isEmpty(), c.has_sheet) << c.key.toStdString();
    if (c.has_sheet) {
      EXPECT_TRUE(qApp->styleSheet().contains("background: " + c.sheet_colour + ";"));
    }
    EXPECT_TRUE(w->_title_bar->styleSheet().contains("#TitleBar { background: " + c.bar_colour + ";"));
    EXPECT_EQ(w->traffic_window->_ui_theme, c.key);
    EXPECT_EQ(w->traffic_window->recording_label->styleSheet(), theme_label_colors(c.key).recording_on);
    EXPECT_EQ(saved_config()["ui_theme"], c.key.toStdString());
    // The font is applied again without being stored.
    EXPECT_EQ(w->traffic_window->mono_font.family(), QApplication::font().family());
    // A theme change applies the font again, but an app_font key in the file would mean that a
    // default had been stored as the user's choice.
    EXPECT_FALSE(saved_config().contains("app_font"));
  }
  EXPECT_FALSE(w->font_value_label->text().isEmpty());
}

// The colour most pixels of a picture have.
QColor dominant(const QImage& image) {
  // Only every second pixel in both directions is counted, a quarter of the picture, which is
  // enough for a background. The mask drops the alpha bits so that equal colours with different
  // alpha share one entry.
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      ++counts[image.pixel(x, y) & 0xFFFFFF];
    }
  }
  QRgb best = 0;
  int most = -1;
  for (const auto& [rgb, n] : counts) {
    // The map runs in ascending colour order and the comparison is strict, so on a tie the lowest
    // colour value wins. With no pixels at all the result is black, the starting value of best.
    if (n > most) {
      most = n;
      best = rgb;
    }
  }
  return QColor(best);
}

TEST_F(ShellWindow, LightAndDarkPicturesShowTheirSheetsBackgrounds) {
  struct Case {
    QString key;
    QStringList window;  // the window's, its groups' and its panes' backgrounds
    QString table;
  };
  const Case cases[] = {
      {"light", {"#f0f2f5", "#ffffff"}, "#ffffff"},
      {"dark", {"#0d1318", "#080c0f"}, "#0d1318"},
  };
  w->resize(1400, 900);
  w->show();
  for (const Case& c : cases) {
    select_theme(c.key);
    QApplication::processEvents();
    const QString main_colour = dominant(w->grab().toImage()).name();
    // Either background may cover the larger area, depending on the layout, so both are accepted
    // for the whole window. The table's viewport and the dialog further down are held to a single
    // colour each.
    EXPECT_TRUE(c.window.contains(main_colour))
        << c.key.toStdString() << " window " << main_colour.toStdString();
    const QString traffic_colour = dominant(w->traffic_window->grab().toImage()).name();
    EXPECT_TRUE(c.window.contains(traffic_colour))
        << c.key.toStdString() << " traffic " << traffic_colour.toStdString();
    const QString table_colour =
        dominant(w->traffic_window->traffic_table->viewport()->grab().toImage()).name();
    EXPECT_EQ(table_colour, c.table) << c.key.toStdString() << " table";
    // A plain dialog without a style of its own shows whether the sheet also reaches windows
    // opened later. It lives for one round of the loop, so each theme gets a fresh one; the label
    // belongs to it.
    QDialog dialog(w.get());
    dialog.resize(300, 200);
    new QLabel("Текст", &dialog);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dominant(dialog.grab().toImage()).name(), c.window[0]) << c.key.toStdString() << " dialog";
  }
}

TEST_F(ShellWindow, AcceptedFontReachesEveryWidgetAndIsStored) {
  w->j2534_status_label->setText("x");
  // The log is made bold beforehand, so the test can tell a change of family and size from a
  // wholesale replacement of each widget's font. The bold flag must survive.
  QFont bold = w->msg_log->font();
  bold.setBold(true);
  w->msg_log->setFont(bold);
  QFont chosen("DejaVu Sans");
  chosen.setPointSize(12);
  seam.font_answer = chosen;
  // A timer that fires inside the font change writes its own setting.
  QTimer::singleShot(0, w.get(), [this] { w->config["touched_inside"] = true; });
  // The test processes no events itself before reading the file. The timer's setting can therefore
  // only get there if events run during the font change and the config is written afterwards from
  // its current state.
  w->font_select_button->click();
  EXPECT_EQ(seam.font_titles, QStringList{"Выбор шрифта"});
  EXPECT_EQ(w->font_value_label->text(), "DejaVu Sans 12pt");
  EXPECT_EQ(QApplication::font().pointSize(), 12);
  EXPECT_EQ(w->msg_id_edit->font().family(), "DejaVu Sans");
  EXPECT_EQ(w->msg_id_edit->font().pointSize(), 12);
  EXPECT_TRUE(w->msg_log->font().bold());
  EXPECT_EQ(w->msg_log->font().pointSize(), 12);
  EXPECT_EQ(w->traffic_window->mono_font.family(), "DejaVu Sans");
  const nlohmann::ordered_json saved = saved_config();
  // The value is stored in Qt's own textual font form, which keeps size and weight as well as the
  // family.
  EXPECT_EQ(saved["app_font"], chosen.toString().toStdString());
  EXPECT_EQ(saved["touched_inside"], true);
}

TEST_F(ShellWindow, CancelledFontChangesNothingAndPixelFontsSayPx) {
  const QByteArray file_before = test::read_bytes(w->config_path);
  const QString label_before = w->font_value_label->text();
  // No font_answer is set, so the dialog counts as cancelled. Comparing the bytes of the file and
  // the label text shows that neither was touched.
  w->select_app_font();
  EXPECT_EQ(test::read_bytes(w->config_path), file_before);
  EXPECT_EQ(w->font_value_label->text(), label_before);

  QFont pixels("DejaVu Sans");
  pixels.setPixelSize(13);
  // A font sized in pixels has a point size of -1, so the label has to choose the unit by which
  // size is set. The false argument applies the font without storing it.
  w->_set_app_font(pixels, false);
  EXPECT_EQ(w->font_value_label->text(), "DejaVu Sans 13px");
  EXPECT_EQ(w->msg_id_edit->font().pixelSize(), 13);
  EXPECT_EQ(test::read_bytes(w->config_path), file_before);
}

// A family name comes from the settings file as written there.
TEST_F(ShellWindow, FontLabelShowsTheFamilyAsWritten) {
  QFont odd(QStringLiteral("<b>X</b>%1"));
  odd.setPointSize(12);
  // Text passed through a later arg() call would have its %1 replaced, and a label that detects
  // rich text would show a bold X. The family must pass both unharmed.
  w->_set_app_font(odd, false);
  EXPECT_TRUE(test::shown_as_written(w->font_value_label, "<b>X</b>%1 12pt"));
}

TEST_F(ShellWindow, EditMenusOfALineEditorAndTheLog) {
  using Items = std::vector<std::pair<QString, bool>>;
  QApplication::clipboard()->setText("7E8");
  w->msg_id_edit->clear();
  // The signal is emitted directly and handled before emit returns, so menu_items is filled on the
  // next line. With an empty field nothing can be cut or copied, while the clipboard text allows a
  // paste.
  emit w->msg_id_edit->customContextMenuRequested(QPoint(1, 1));
  EXPECT_EQ(seam.menu_items, (Items{{"Вырезать", false},
                                    {"Копировать", false},
                                    {"Вставить", true},
                                    {"|", true},
                                    {"Выделить всё", true}}));
  // Now the conditions are reversed: an empty clipboard turns paste off, and the selected text
  // turns cut and copy on.
  QApplication::clipboard()->clear();
  w->msg_id_edit->setText("0x7E0");
  w->msg_id_edit->selectAll();
  emit w->msg_id_edit->customContextMenuRequested(QPoint(1, 1));
  EXPECT_EQ(seam.menu_items, (Items{{"Вырезать", true},
                                    {"Копировать", true},
                                    {"Вставить", false},
                                    {"|", true},
                                    {"Выделить всё", true}}));

  // The read-only log: no cut or paste, and its own clear item.
  ASSERT_FALSE(w->msg_log->toPlainText().isEmpty());
  seam.on_menu = [](QMenu* menu) {
    for (QAction* action : menu->actions()) {
      if (action->text() == "Очистить лог") {
        action->trigger();
      }
    }
    return nullptr;
  };
  emit w->msg_log->customContextMenuRequested(QPoint(1, 1));
  // The list was recorded before the hook triggered the clear item, so that item still appears
  // enabled although the log is empty by now. The next menu shows it disabled at index 4.
  EXPECT_EQ(seam.menu_items, (Items{{"Вырезать", false},
                                    {"Копировать", false},
                                    {"Вставить", false},
                                    {"|", true},
                                    {"Очистить лог", true},
                                    {"|", true},
                                    {"Выделить всё", true}}));
  EXPECT_TRUE(w->msg_log->toPlainText().isEmpty());
  emit w->msg_log->customContextMenuRequested(QPoint(1, 1));
  EXPECT_EQ(seam.menu_items[4], (std::pair<QString, bool>{"Очистить лог", false}));

  // Other read-only views have a single separator.
  seam.on_menu = nullptr;
  emit w->traffic_window->dbc_signals_view->customContextMenuRequested(QPoint(1, 1));
  // Cut, copy, paste, one separator and select all make five entries; the log's menu has seven
  // because of its clear item and the second separator.
  EXPECT_EQ(seam.menu_items.size(), 5u);
  EXPECT_EQ(w->traffic_window->filter_edit->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(w->active_id_view->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(ShellWindow, AnEditorDestroyedWhileItsMenuIsOpenEndsTheMenuSafely) {
  auto* doomed = w->msg_id_edit;
  // The pointer is captured by value, so the hook does not depend on the window's member. Deleting
  // the editor takes it out of its parent's child list, and the window will not delete it a second
  // time.
  seam.on_menu = [doomed](QMenu*) {
    delete doomed;  // the menu, its child, goes with it
    return nullptr;
  };
  emit doomed->customContextMenuRequested(QPoint(1, 1));
  // The window's member still holds the address of the deleted editor. It is cleared so that
  // nothing in the teardown can follow it.
  w->msg_id_edit = nullptr;
  SUCCEED();
}

TEST_F(ShellWindow, HelpDialogShowsTheFaq) {
  QString shown;
  seam.on_dialog = [&](QDialog* dialog) {
    EXPECT_EQ(dialog->size(), QSize(560, 520));
    auto* text = dialog->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // The text is copied out while the dialog is certain to exist and compared after the action
    // has returned. A failed ASSERT inside the hook leaves only the hook, so shown would stay
    // empty and the comparison below would fail too.
    shown = text->toPlainText();
  };
  w->_top_toolbar_actions[0]->trigger();
  EXPECT_EQ(seam.dialog_titles, QStringList{"Справка"});
  const QString help = MainWindow::_get_help_text();
  EXPECT_EQ(shown, help);
  EXPECT_TRUE(help.startsWith(
      "Ниже краткая инструкция  по приложению Tarkvel\n\nFAQ\n\nQ: Как выбрать адаптер J2534?\nA: "));
  // Each question and answer starts on its own line, so counting the line starts finds 20 of both.
  // A question without an answer would make the counts differ.
  EXPECT_EQ(help.count("\nQ: "), 20);
  EXPECT_EQ(help.count("\nA: "), 20);
  EXPECT_FALSE(help.endsWith('\n'));
  EXPECT_FALSE(help.contains("автоматически запускается"));
}

TEST_F(ShellWindow, WiringDiagramWithoutPictureWarnsWithThePath) {
  // The test program's folder holds no wiring picture.
  w->_show_bridge_wiring_dialog();
  EXPECT_EQ(seam.boxes, QStringList{"Схема подключения Bridge|Не удалось открыть файл схемы:\n"});
  // The picture is looked for before any dialog is opened: the warning is the only thing the user
  // gets.
  EXPECT_TRUE(seam.dialog_titles.isEmpty());
}

TEST_F(ShellWindow, AboutSavesTheLogOnlyThroughItsButton) {
  QString about_text;
  seam.on_dialog = [&](QDialog* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_NE(box, nullptr);
    about_text = box->text();
    EXPECT_EQ(box->icon(), QMessageBox::Information);
  };
  w->_show_about_dialog();
  EXPECT_EQ(seam.dialog_titles, QStringList{"О программе"});
  EXPECT_TRUE(about_text.startsWith("Tarkvel | Brenholt<br>Версия: "));
  EXPECT_TRUE(about_text.contains("Посетить сайт: "));
  // The first hook only inspects the box and clicks nothing, so no button is reported and the save
  // dialog must not be asked for.
  EXPECT_TRUE(seam.save_asks.empty());  // closed with OK

  const QString target = tmp.filePath("copy.log");
  seam.save_answer = target;
  seam.on_dialog = [](QDialog* dialog) {
    for (QAbstractButton* button : static_cast<QMessageBox*>(dialog)->buttons()) {
      // The button is found by its text and clicked inside the hook. The box then reports it as
      // clicked, which leads on to the save dialog and the copy.
      if (button->text() == "Сохранить лог") {
        button->click();
      }
    }
  };
  w->_show_about_dialog();
  ASSERT_EQ(seam.save_asks.size(), 1u);
  // Each entry holds title, folder and filter in that order; index 1 is the suggested path, a file
  // name in the user's home folder.
  EXPECT_EQ(seam.save_asks[0][1], QDir::home().filePath("moxtrel.log"));
  EXPECT_EQ(seam.save_asks[0][2], "Log files (*.log);;All files (*)");
  EXPECT_EQ(test::read_bytes(target), test::read_bytes(w->log_path));
  EXPECT_EQ(seam.boxes.last(), "Сохранить лог|Лог сохранён:\n" + target);
}

TEST_F(ShellWindow, LogCopyFailuresLeaveNothingHalfDone) {
  // Missing log.
  const QString real_log = w->log_path;
  w->log_path = tmp.filePath("absent.log");
  w->_save_log_copy();
  EXPECT_EQ(seam.boxes.last(), "Сохранить лог|Файл журнала не найден.");
  // The missing log is noticed before the save dialog, so the user is not asked for a target that
  // could not be filled.
  EXPECT_TRUE(seam.save_asks.empty());
  w->log_path = real_log;

  // Cancelled dialog: no message.
  const int boxes = seam.boxes.size();
  w->_save_log_copy();
  EXPECT_EQ(seam.boxes.size(), boxes);

  // A target below a regular file cannot be written.
  test::write_bytes(tmp.filePath("plain"), "x");
  // The parent of this path is a file and not a folder, so opening the target fails whatever
  // rights the test runs with.
  seam.save_answer = tmp.filePath("plain/copy.log");
  w->_save_log_copy();
  EXPECT_TRUE(seam.boxes.last().startsWith("Сохранить лог|Не удалось сохранить лог: "));

  // The log itself is refused and stays whole.
  const QByteArray log_before = test::read_bytes(real_log);
  // Copying the log onto itself could truncate it before it is read. The attempt must end in the
  // failure message with the bytes unchanged.
  seam.save_answer = real_log;
  w->_save_log_copy();
  EXPECT_TRUE(seam.boxes.last().startsWith("Сохранить лог|Не удалось сохранить лог: "));
  EXPECT_EQ(test::read_bytes(real_log), log_before);

  // An existing target is replaced whole.
  const QString target = tmp.filePath("old.log");
  // The old target is large, so remains of it would show up in the byte comparison if the copy
  // only overwrote its beginning. The copy also takes over the log's modification time.
  test::write_bytes(target, QByteArray(100000, 'z'));
  seam.save_answer = target;
  w->_save_log_copy();
  EXPECT_EQ(test::read_bytes(target), log_before);
  EXPECT_EQ(QFileInfo(target).lastModified(), QFileInfo(real_log).lastModified());
}

int refuse_mode(int, mode_t) {
  // The failing replacements set errno as the real system calls do. The message shown to the user
  // is built from that value, so each one uses a different code.
  errno = EPERM;
  return -1;
}
int refuse_times(int, const struct timespec*) {
  errno = EROFS;
  return -1;
}

TEST_F(ShellWindow, LogCopyNamesTheSystemsReasonWhenItCannotBeCompleted) {
  const QString target = tmp.filePath("copy.log");
  test::write_bytes(target, "an earlier copy");
  seam.save_answer = target;
  // A copy of the real call table is taken before any case replaces it; each case swaps in one
  // failing call and keeps the other one real.
  const FileMetadataCalls real = file_metadata_calls();
  const struct {
    const char* what;
    FileMetadataCalls calls;
    std::optional<int64_t> disk_space;
    int error;
  } cases[] = {
      {"permission bits", {refuse_mode, real.set_times}, std::nullopt, EPERM},
      {"times", {real.set_mode, refuse_times}, std::nullopt, EROFS},
      {"the disk fills", real, 10, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::DiskSpaceLifted lifted;
    file_metadata_calls() = c.calls;
    set_disk_space_for_tests(c.disk_space);
    w->_save_log_copy();
    // Both replacements are undone before the checks, so that reading the target and listing the
    // folder work under normal conditions and the next case starts from the real calls.
    set_disk_space_for_tests(std::nullopt);
    file_metadata_calls() = real;
    EXPECT_EQ(seam.boxes.last().toStdString(),
              ("Сохранить лог|Не удалось сохранить лог: " + qt_error_string(c.error)).toStdString());
    EXPECT_EQ(test::read_bytes(target), "an earlier copy");
    // The listing includes hidden names, since a partial file starting with a dot would otherwise
    // go unnoticed. Together with the untouched earlier copy this shows that a failed attempt
    // leaves no trace.
    EXPECT_EQ(QDir(tmp.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
  }
}

// These tests need a native window, because they send mouse events to the window handle and not to
// a widget. The handle exists only after show(), and a failed wait in SetUp skips the test body.
class FramelessEdges : public ShellWindow {
 protected:
  void SetUp() override {
    ShellWindow::SetUp();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    handle = w->windowHandle();
  }
  QWindow* handle = nullptr;
};

TEST_F(FramelessEdges, PressInABandResizesByHandWhereTheSystemCannot) {
  const QRect before = w->geometry();
  // Two pixels inside the right edge lies within the resize band, and half the height keeps clear
  // of the corners, where two edges would be moved at once.
  const QPoint edge(before.width() - 2, before.height() / 2);  // over the traffic panel's edge
  QTest::mouseMove(handle, edge);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, edge);
  ASSERT_TRUE(w->_frameless_filter->_manual_resize.has_value());
  QTest::mouseMove(handle, edge + QPoint(60, 0));
  // Moving the pointer 60 pixels to the right widens the window by 60 and leaves its top left
  // corner in place, as only the right edge is being dragged.
  EXPECT_EQ(w->geometry(), QRect(before.topLeft(), QSize(before.width() + 60, before.height())));
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, edge + QPoint(60, 0));
  EXPECT_FALSE(w->_frameless_filter->_manual_resize.has_value());
  // Away from the bands the cursor is the widgets' own again.
  QTest::mouseMove(handle, QPoint(before.width() / 2, before.height() / 2));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FramelessEdges, TopBandWinsOverTheTitleBarAndMaximisedHasNoBands) {
  const QRect before = w->geometry();
  // At y = 2 the resize band and the title bar overlap. The press must start a resize on the top
  // edge alone, and the title bar must not record it as the start of a window move.
  const QPoint top(before.width() / 2, 2);
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, top);
  ASSERT_TRUE(w->_frameless_filter->_manual_resize.has_value());
  EXPECT_EQ(w->_frameless_filter->_manual_resize->edges, Qt::Edges(Qt::TopEdge));
  EXPECT_FALSE(w->_title_bar->_press_global_pos.has_value());
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, top);

  w->showMaximized();
  QApplication::processEvents();
  // A maximised window has no edge to drag, so its top left corner counts as caption and the
  // middle of its left side as nothing.
  EXPECT_EQ(w->_frameless_filter->hit_at(w->mapToGlobal(QPoint(0, 0))), WindowHit::Caption);
  EXPECT_EQ(w->_frameless_filter->hit_at(w->mapToGlobal(QPoint(0, w->height() / 2))), WindowHit::None);
  EXPECT_EQ(w->_title_bar->_btn_max->text(), QString::fromUtf8("❐"));
}

TEST_F(ShellWindow, FirstStartGivesTheTrafficPanelItsControlsWidth) {
  // The offscreen screen is small; a full-HD screen is what the size is made for.
  w->_apply_first_start_size(QRect(0, 0, 1920, 1080));
  EXPECT_LE(w->width(), 1920);
  EXPECT_LE(w->height(), 1080);
  w->show();
  QApplication::processEvents();
  QWidget* traffic_group = w->traffic_window->parentWidget();
  // The group's width is compared with its layout's minimum including margins. If it were smaller,
  // the controls would be squeezed or cut on the very first start.
  EXPECT_GE(traffic_group->width(), traffic_group->layout()->totalMinimumSize().width());
  EXPECT_GE(w->traffic_window->width(), w->traffic_window->minimumSizeHint().width());
  QWidget* left = w->main_splitter->widget(0);
  EXPECT_GE(left->width(), left->minimumSizeHint().width());
}

}  // namespace
}  // namespace tarkvel
