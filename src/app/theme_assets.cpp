/*
 * Builds the tick icons as SVG text and brings the files on disk in line with it. Each request for
 * the paths goes through a read, a comparison with the wanted text and, only on a difference, an
 * atomic write. Comparison is done with LF line ends, while the file gets the platform's own.
 */
#include "app/theme_assets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "app/folders.h"

namespace tarkvel {

namespace {

// The file's text with CR LF and CR read as LF, or nothing when it cannot be
// read or is not UTF-8.
std::optional<QString> read_text_file(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    return std::nullopt;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError || !is_valid_utf8(bytes)) {
    return std::nullopt;
  }
  QString text = QString::fromUtf8(bytes);
  // The pair goes first: replacing lone CRs before it would turn one CR LF into two line ends.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

QByteArray with_platform_line_ends(const QString& text) {
#ifdef Q_OS_WIN
  // QString::replace edits in place, so the const argument needs a copy.
  QString copy = text;
  return copy.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8();
#else
  return text.toUtf8();
#endif
}

}  // namespace

QString checkbox_icon_svg(const QString& stroke_color) {
  return QStringLiteral(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"14\" height=\"14\" viewBox=\"0 0 14 14\">\n"
             "<path d=\"M3 7.5L5.8 10.3L11 4.5\" fill=\"none\" stroke=\"%1\" stroke-width=\"2.1\" "
             "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n"
             "</svg>\n")
      .arg(stroke_color);
}

FileResult ensure_theme_asset(const QString& app_data_dir, const QString& name, const QString& content) {
  const QString dir = join_path(app_data_dir, THEME_ASSET_DIR_NAME);
  const QString path = join_path(dir, name);
  FileResult result{QDir::fromNativeSeparators(path).replace(QLatin1Char('\\'), QLatin1Char('/')), {}, {}};
  const FileResult made = ensure_dir(dir);
  if (!made.ok()) {
    result.error = made.error;
    return result;
  }
  // An absent result equals no text, so a missing, unreadable or non-UTF-8 file is written anew.
  // `content` must use LF only; with a CR in it the two would never match and each call would
  // write.
  if (read_text_file(path) == content) {
    return result;  // untouched, so its time stamps stay
  }
  const FileResult written = write_file_atomically(path, with_platform_line_ends(content));
  result.error = written.error;
  result.warning = written.warning;
  return result;
}

CheckboxIconPaths get_checkbox_icon_paths(const QString& app_data_dir) {
  const FileResult light = ensure_theme_asset(app_data_dir, CHECKBOX_LIGHT_ICON_NAME,
                                              checkbox_icon_svg(QStringLiteral("#ffffff")));
  const FileResult dark =
      ensure_theme_asset(app_data_dir, CHECKBOX_DARK_ICON_NAME, checkbox_icon_svg(QStringLiteral("#00d4ff")));
  // The dark icon is tried even after the light one failed, and both paths are returned
  // regardless; if both fail, the light one's error is reported.
  return {light.path, dark.path, light.ok() ? dark.error : light.error,
          light.warning.isEmpty() ? dark.warning : light.warning};
}

CheckboxIconPaths get_checkbox_icon_paths() {
  // A folder that cannot be made fails again below and is reported there.
  return get_checkbox_icon_paths(get_app_data_dir().path);
}

}  // namespace tarkvel
