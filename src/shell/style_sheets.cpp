/*
 * Builds the text of the light and dark application style sheets. Two raw string constants hold
 * the rules and become a QString on first use; a request for a theme then copies that text and
 * puts the path of the tick icon where the marker stands. The theme name decides the course: light
 * and dark have their icon files looked after and then get a sheet, while other names leave with
 * an empty result before that work starts. The two short getters take the same path with the
 * folder of the running program.
 */
#include "shell/style_sheets.h"

#include "app/folders.h"
#include "app/theme_assets.h"

namespace tarkvel {

namespace {

// Qt matches a type selector against subclasses too, so the first rule reaches every widget and
// later rules override it. That is why QLabel and QRadioButton ask for a transparent background: a
// label would otherwise paint the #f0f2f5 page colour on a white group box. Order counts for
// buttons: QPushButton:disabled and QPushButton[btn_role="danger"] weigh the same and the role
// comes later, so a disabled role button would stay red without the [btn_role]:disabled rule. That
// rule must stay below the role rules to win over their :hover, which has equal weight.
const char* const LIGHT_SHEET = R"(QMainWindow, QWidget, QDialog {
    background: #f0f2f5;
    color: #1a2332;
}
QToolBar {
    background: #ffffff;
    border-bottom: 1px solid #dde2ea;
    spacing: 4px;
    padding: 2px 8px;
}
QToolBar QToolButton {
    background: transparent;
    border: none;
    padding: 4px 12px;
    font-weight: 600;
    color: #4a5a72;
}
QToolBar QToolButton:hover {
    background: #eef1f6;
    border: none;
    color: #0066cc;
}
QTabWidget::pane {
    background: #ffffff;
    border: 1px solid #dde2ea;
}
QTabBar {
    background: #f7f8fa;
}
QTabBar::tab {
    background: #f7f8fa;
    color: #8a9ab2;
    padding: 5px 8px;
    border: none;
    border-bottom: 2px solid transparent;
}
QTabBar::tab:selected {
    background: #ffffff;
    color: #0066cc;
    border-bottom: 2px solid #0066cc;
}
QTabBar::tab:!selected:hover {
    background: #eef1f6;
    color: #4a5a72;
}
QPushButton {
    background: #f7f8fa;
    color: #4a5a72;
    border: 1px solid #c4cdd8;
    padding: 4px 10px;
    min-height: 22px;
}
QPushButton:hover {
    background: #eef1f6;
    color: #1a2332;
    border-color: #8a9ab2;
}
QPushButton:pressed {
    background: #dde2ea;
}
QPushButton:disabled {
    background: #f7f8fa;
    color: #c4cdd8;
    border-color: #dde2ea;
}
QPushButton[btn_role="primary"] {
    background: #0066cc;
    border-color: #0066cc;
    color: #ffffff;
}
QPushButton[btn_role="primary"]:hover {
    background: #0054ad;
    border-color: #0054ad;
    color: #ffffff;
}
QPushButton[btn_role="primary"]:pressed {
    background: #004499;
}
QPushButton[btn_role="success"] {
    background: #e3f5ee;
    border-color: #00875a;
    color: #00875a;
}
QPushButton[btn_role="success"]:hover {
    background: #00875a;
    border-color: #00875a;
    color: #ffffff;
}
QPushButton[btn_role="success"]:pressed {
    background: #006b47;
    border-color: #006b47;
}
QPushButton[btn_role="danger"] {
    background: #fdecea;
    border-color: #cc1a2e;
    color: #cc1a2e;
}
QPushButton[btn_role="danger"]:hover {
    background: #cc1a2e;
    border-color: #cc1a2e;
    color: #ffffff;
}
QPushButton[btn_role="danger"]:pressed {
    background: #a91525;
    border-color: #a91525;
}
QPushButton[btn_role]:disabled {
    background: #f7f8fa;
    color: #c4cdd8;
    border-color: #dde2ea;
}
QToolButton {
    background: #f7f8fa;
    color: #4a5a72;
    border: 1px solid #c4cdd8;
    padding: 4px 8px;
}
QToolButton:hover {
    background: #eef1f6;
    color: #0066cc;
    border-color: #0066cc;
}
QToolButton::menu-indicator {
    image: none;
}
QTabBar QToolButton {
    background: #f7f8fa;
    color: #4a5a72;
    border: 1px solid #dde2ea;
    padding: 0;
}
QTabBar QToolButton:disabled {
    color: #c4cdd8;
}
QLineEdit, QSpinBox {
    background: #ffffff;
    color: #0066cc;
    border: 1px solid #c4cdd8;
    padding: 3px 8px;
    selection-background-color: #0066cc;
    selection-color: #ffffff;
}
QLineEdit:focus, QSpinBox:focus {
    background: #ffffff;
    border-color: #0066cc;
}
QLineEdit:disabled, QSpinBox:disabled {
    background: #f7f8fa;
    color: #c4cdd8;
    border-color: #dde2ea;
}
QAbstractSpinBox {
    background: #ffffff;
}
QComboBox {
    background: #ffffff;
    color: #1a2332;
    border: 1px solid #c4cdd8;
    padding: 3px 8px;
}
QComboBox:focus {
    border-color: #0066cc;
}
QComboBox:disabled {
    background: #f7f8fa;
    color: #c4cdd8;
    border-color: #dde2ea;
}
QComboBox::drop-down {
    border: none;
    width: 18px;
}
QComboBox::down-arrow {
    image: none;
    width: 0;
    height: 0;
    border-left: 4px solid transparent;
    border-right: 4px solid transparent;
    border-top: 5px solid #8a9ab2;
    margin-right: 4px;
}
QComboBox::down-arrow:disabled {
    border-top-color: #c4cdd8;
}
QComboBox QAbstractItemView {
    background: #ffffff;
    color: #1a2332;
    border: 1px solid #c4cdd8;
    outline: none;
    selection-background-color: #e8f2ff;
    selection-color: #0066cc;
}
QTableWidget, QTableView {
    background: #ffffff;
    alternate-background-color: #f7f8fa;
    color: #1a2332;
    gridline-color: #dde2ea;
    border: none;
    outline: none;
    selection-background-color: #e8f4ff;
    selection-color: #1a2332;
}
QTableWidget::item {
    padding: 1px 6px;
    border-bottom: 1px solid #eef1f6;
}
QTableWidget::item:hover {
    background: #eef1f6;
}
QTableWidget::item:selected {
    background: #e8f4ff;
    color: #1a2332;
}
QHeaderView::section {
    background: #f7f8fa;
    color: #8a9ab2;
    border: none;
    border-right: 1px solid #dde2ea;
    border-bottom: 2px solid #dde2ea;
    padding: 5px 8px;
    font-weight: 700;
}
QHeaderView::section:hover {
    background: #eef1f6;
    color: #4a5a72;
}
QHeaderView::section:last {
    border-right: none;
}
QGroupBox {
    background: #ffffff;
    border: 1px solid #dde2ea;
    border-top: none;
    margin-top: 24px;
    padding: 8px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 3px 10px;
    background: #f7f8fa;
    color: #4a5a72;
    border: 1px solid #dde2ea;
    font-weight: 700;
}
QCheckBox {
    background: transparent;
    color: #4a5a72;
    spacing: 6px;
}
QCheckBox:hover {
    color: #1a2332;
}
QCheckBox:disabled {
    color: #c4cdd8;
}
QCheckBox::indicator {
    width: 14px;
    height: 14px;
    background: #ffffff;
    border: 1.5px solid #c4cdd8;
    border-radius: 2px;
}
QCheckBox::indicator:hover {
    border-color: #0066cc;
}
QCheckBox::indicator:checked {
    background: #0066cc;
    border-color: #0066cc;
    image: url("__LIGHT_CHECK__");
}
QCheckBox::indicator:disabled {
    background: #f7f8fa;
    border-color: #dde2ea;
}
QCheckBox::indicator:checked:disabled {
    background: #c4cdd8;
    border-color: #c4cdd8;
}
QLabel, QRadioButton {
    background: transparent;
    color: #4a5a72;
}
QScrollBar:vertical {
    background: #f0f2f5;
    width: 6px;
    border: none;
    margin: 0;
}
QScrollBar:horizontal {
    background: #f0f2f5;
    height: 6px;
    border: none;
    margin: 0;
}
QScrollBar::handle {
    background: #c4cdd8;
    border-radius: 3px;
}
QScrollBar::handle:vertical {
    min-height: 20px;
}
QScrollBar::handle:horizontal {
    min-width: 20px;
}
QScrollBar::handle:hover {
    background: #0066cc;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0;
    height: 0;
}
QSplitter::handle {
    background: #dde2ea;
}
QSplitter::handle:horizontal {
    width: 1px;
}
QSplitter::handle:vertical {
    height: 1px;
}
QPlainTextEdit, QTextEdit {
    background: #ffffff;
    color: #4a5a72;
    border: 1px solid #dde2ea;
}
QMenu {
    background: #ffffff;
    color: #1a2332;
    border: 1px solid #dde2ea;
    padding: 4px 0;
}
QMenu::item {
    padding: 5px 24px;
}
QMenu::item:selected {
    background: #e8f2ff;
    color: #0066cc;
}
QMenu::separator {
    height: 1px;
    background: #dde2ea;
    margin: 3px 0;
}
QStatusBar {
    background: #0066cc;
    color: rgba(255,255,255,0.9);
    font-weight: 500;
}
QToolTip {
    background: #1a2332;
    color: #ffffff;
    border: 1px solid #dde2ea;
    padding: 3px 8px;
}
QMessageBox {
    background: #f0f2f5;
}
QDialogButtonBox QPushButton {
    min-width: 70px;
}
)";

// The role and disabled rules depend on their order as in the light sheet, but the roles have no
// :pressed rules here: QPushButton[btn_role="primary"]:hover outweighs the plain
// QPushButton:pressed, so a role button held down under the mouse keeps its hover fill. Selected
// table cells get #17465d in an active window and #103246 otherwise, since those rules carry one
// more state than item:selected. Translucent fills repeat solid colours: rgba(0,212,255,0.05) is
// #00d4ff at 5 percent. Whatever stands inside the literal is sheet text, so a note there must be
// a CSS comment.
const char* const DARK_SHEET = R"(QMainWindow, QWidget, QDialog {
    background: #0d1318;
    color: #c8dce8;
}
QToolBar {
    background: #080c0f;
    border-bottom: 1px solid #1a2a35;
    spacing: 4px;
    padding: 2px 8px;
}
QToolBar QToolButton {
    background: transparent;
    border: none;
    padding: 4px 12px;
    font-weight: 600;
    text-transform: uppercase;
    color: #5a7a8a;
}
QToolBar QToolButton:hover {
    background: transparent;
    border: none;
    color: #00d4ff;
}
QTabWidget::pane {
    background: #0d1318;
    border: 1px solid #1a2a35;
}
QTabBar::tab {
    background: transparent;
    color: #2e4a5a;
    padding: 5px 8px;
    border: none;
    border-bottom: 2px solid transparent;
}
QTabBar::tab:selected {
    background: rgba(0,212,255,0.05);
    color: #00d4ff;
    border-bottom: 2px solid #00d4ff;
}
QTabBar::tab:!selected:hover {
    color: #5a7a8a;
}
QPushButton {
    background: transparent;
    color: #5a7a8a;
    border: 1px solid #1e3545;
    padding: 4px 10px;
    min-height: 22px;
}
QPushButton:hover {
    background: rgba(200,220,232,0.04);
    color: #c8dce8;
    border-color: #5a7a8a;
}
QPushButton:pressed {
    background: rgba(200,220,232,0.08);
}
QPushButton:disabled {
    color: #2e4a5a;
    border-color: #1a2a35;
}
QPushButton[btn_role="primary"] {
    border-color: #00d4ff;
    color: #00d4ff;
}
QPushButton[btn_role="primary"]:hover {
    background: #00d4ff;
    border-color: #00d4ff;
    color: #080c0f;
}
QPushButton[btn_role="success"] {
    border-color: #00ff88;
    color: #00ff88;
}
QPushButton[btn_role="success"]:hover {
    background: #00ff88;
    border-color: #00ff88;
    color: #080c0f;
}
QPushButton[btn_role="danger"] {
    border-color: #ff3355;
    color: #ff3355;
}
QPushButton[btn_role="danger"]:hover {
    background: #ff3355;
    border-color: #ff3355;
    color: #ffffff;
}
QPushButton[btn_role]:disabled {
    background: transparent;
    color: #2e4a5a;
    border-color: #1a2a35;
}
QToolButton {
    background: transparent;
    color: #5a7a8a;
    border: 1px solid #1e3545;
    padding: 4px 8px;
}
QToolButton:hover {
    color: #00d4ff;
    border-color: #007a99;
}
QToolButton::menu-indicator {
    image: none;
}
QTabBar QToolButton {
    background: #0d1318;
    color: #5a7a8a;
    border: 1px solid #1e3545;
    padding: 0;
}
QTabBar QToolButton:disabled {
    color: #2e4a5a;
}
QLineEdit, QSpinBox {
    background: #0a1520;
    color: #00d4ff;
    border: 1px solid #1e3545;
    padding: 3px 8px;
    selection-background-color: #007a99;
    selection-color: #fff;
}
QLineEdit:focus, QSpinBox:focus {
    border-color: #00d4ff;
}
QLineEdit:disabled, QSpinBox:disabled {
    background: #080c0f;
    color: #2e4a5a;
    border-color: #1a2a35;
}
QComboBox {
    background: #0a1520;
    color: #c8dce8;
    border: 1px solid #1e3545;
    padding: 3px 8px;
}
QComboBox:focus {
    border-color: #00d4ff;
}
QComboBox:disabled {
    background: #080c0f;
    color: #2e4a5a;
    border-color: #1a2a35;
}
QComboBox::drop-down {
    border: none;
    width: 18px;
}
QComboBox::down-arrow {
    image: none;
    width: 0;
    height: 0;
    border-left: 4px solid transparent;
    border-right: 4px solid transparent;
    border-top: 5px solid #007a99;
    margin-right: 4px;
}
QComboBox::down-arrow:disabled {
    border-top-color: #2e4a5a;
}
QComboBox QAbstractItemView {
    background: #0d1318;
    color: #c8dce8;
    border: 1px solid #1e3545;
    outline: none;
    selection-background-color: #16202a;
    selection-color: #00d4ff;
}
QTableWidget, QTableView {
    background: #0d1318;
    alternate-background-color: #111820;
    color: #c8dce8;
    gridline-color: #1a2a35;
    border: none;
    outline: none;
    selection-background-color: rgba(0,212,255,0.1);
    selection-color: #c8dce8;
}
QTableWidget::item {
    padding: 1px 6px;
    border-bottom: 1px solid #1a2a35;
}
QTableWidget::item:hover, QTableView::item:hover {
    background: #16202a;
}
QTableWidget::item:selected, QTableView::item:selected {
    background: #123041;
    color: #f4fbff;
}
QTableWidget::item:selected:active, QTableView::item:selected:active {
    background: #17465d;
    color: #ffffff;
}
QTableWidget::item:selected:!active, QTableView::item:selected:!active {
    background: #103246;
    color: #d7ecf7;
}
QHeaderView::section {
    background: #111820;
    color: #2e4a5a;
    border: none;
    border-right: 1px solid #1a2a35;
    border-bottom: 1px solid #1a2a35;
    padding: 5px 8px;
    font-weight: 700;
    text-transform: uppercase;
    letter-spacing: 1px;
}
QHeaderView::section:last {
    border-right: none;
}
QGroupBox {
    background: #0d1318;
    border: 1px solid #1a2a35;
    border-top: none;
    margin-top: 24px;
    padding: 8px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 3px 10px;
    background: #111820;
    color: #007a99;
    border: 1px solid #1a2a35;
    font-weight: 700;
    text-transform: uppercase;
    letter-spacing: 1.5px;
}
QCheckBox {
    background: transparent;
    color: #5a7a8a;
    spacing: 6px;
}
QCheckBox:hover {
    color: #c8dce8;
}
QCheckBox:disabled {
    color: #2e4a5a;
}
QCheckBox::indicator {
    width: 13px;
    height: 13px;
    background: transparent;
    border: 1px solid #007a99;
    border-radius: 0px;
}
QCheckBox::indicator:checked {
    background: #0a1520;
    border-color: #00d4ff;
    image: url("__DARK_CHECK__");
}
QCheckBox::indicator:disabled {
    border-color: #1a2a35;
}
QCheckBox::indicator:checked:disabled {
    background: #080c0f;
    border-color: #1a2a35;
}
QLabel {
    background: transparent;
    color: #5a7a8a;
}
QRadioButton {
    background: transparent;
}
QScrollBar:vertical {
    background: #080c0f;
    width: 6px;
    border: none;
    margin: 0;
}
QScrollBar:horizontal {
    background: #080c0f;
    height: 6px;
    border: none;
    margin: 0;
}
QScrollBar::handle {
    background: #1e3545;
    border-radius: 3px;
}
QScrollBar::handle:vertical {
    min-height: 20px;
}
QScrollBar::handle:horizontal {
    min-width: 20px;
}
QScrollBar::handle:hover {
    background: #007a99;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0;
    height: 0;
}
QSplitter::handle {
    background: #1a2a35;
}
QSplitter::handle:horizontal {
    width: 1px;
}
QSplitter::handle:vertical {
    height: 1px;
}
QPlainTextEdit, QTextEdit {
    background: #080c0f;
    color: #5a7a8a;
    border: 1px solid #1a2a35;
}
QMenu {
    background: #0d1318;
    color: #c8dce8;
    border: 1px solid #1e3545;
    padding: 4px 0;
}
QMenu::item {
    padding: 5px 24px;
}
QMenu::item:selected {
    background: #16202a;
    color: #00d4ff;
}
QMenu::separator {
    height: 1px;
    background: #1a2a35;
    margin: 3px 0;
}
QStatusBar {
    background: #060a0d;
    color: #5a7a8a;
    border-top: 1px solid #1a2a35;
}
QToolTip {
    background: #111820;
    color: #c8dce8;
    border: 1px solid #1e3545;
    padding: 3px 8px;
}
QMessageBox {
    background: #0d1318;
}
QDialogButtonBox QPushButton {
    min-width: 70px;
}
)";

}  // namespace

// Returns a reference to one shared string, so a caller that wants to edit the text must copy it
// first, as theme_stylesheet() does. The reference stays valid until static objects are destroyed
// at exit.
const QString& light_stylesheet_template() {
  // Converted on the first call only, and C++ guarantees that two threads arriving together still
  // build it once. As a function-local static it also cannot be read before it is built, even from
  // another file's static initialiser.
  static const QString sheet = QString::fromUtf8(LIGHT_SHEET);
  return sheet;
}

// Keeps a cache of its own, so asking for the light sheet does not convert the dark one.
const QString& dark_stylesheet_template() {
  static const QString sheet = QString::fromUtf8(DARK_SHEET);
  return sheet;
}

// Works in a fixed order: settle the theme, bring the icons up to date, copy the matching
// template, then replace its marker. Icon trouble does not stop the work; it travels beside the
// sheet in error and warning, so a caller has to look at those fields, not for an empty sheet, to
// learn of it.
ThemeStyleSheet theme_stylesheet(const QString& theme, const QString& app_data_dir) {
  // The comparison is exact, including case: "Light" matches neither name and is handled as a
  // theme without a sheet.
  const bool light = theme == QLatin1String("light");
  // With light already settled, the only other accepted name is "dark". Below this test !light
  // therefore means dark, and the conditional expressions rely on that; a third theme with a sheet
  // would need more than a new name here.
  if (!light && theme != QLatin1String("dark")) {
    // The three strings are empty, so a theme without a sheet does not look like an error.
    // Returning before the icon call also spares it work on icons that it would not use.
    return {};
  }
  // One call gives the paths of both icons with one error and one warning, so the light theme can
  // report a failure that concerns the dark icon, and the other way round.
  const CheckboxIconPaths icons = get_checkbox_icon_paths(app_data_dir);
  // A copy, not a reference. QString shares its buffer until one side is changed, so the copy is
  // cheap and replace() detaches it; the cached template keeps its marker, and the next call can
  // put a different path there.
  QString sheet = light ? light_stylesheet_template() : dark_stylesheet_template();
  // The marker constants in the header must match the text inside the two sheets letter for
  // letter. replace() reports nothing when it finds no match, so a marker renamed in one place
  // only would leave an image address that names no file, and checked boxes would lose their tick.
  // For "dark", url("__DARK_CHECK__") becomes url("/data/tick.png") if icons.dark holds that path.
  sheet.replace(light ? LIGHT_CHECK_PLACEHOLDER : DARK_CHECK_PLACEHOLDER, light ? icons.light : icons.dark);
  // Filled by position, so the order must follow the fields of ThemeStyleSheet: sheet, error,
  // warning. They are all QString, and a swap would compile without complaint.
  return {sheet, icons.error, icons.warning};
}

// Looks up the application-data folder on each call and goes through theme_stylesheet(), so the
// icons are brought up to date here as well; it is not a plain read of a constant. Error and
// warning are dropped, so code that must report an icon problem calls theme_stylesheet() itself.
QString get_light_stylesheet() {
  return theme_stylesheet(QStringLiteral("light"), get_app_data_dir().path).sheet;
}

// Does the same work on the icons as get_light_stylesheet() and likewise passes on only the text.
QString get_dark_stylesheet() {
  return theme_stylesheet(QStringLiteral("dark"), get_app_data_dir().path).sheet;
}

}  // namespace tarkvel
