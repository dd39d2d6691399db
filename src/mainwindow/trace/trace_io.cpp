/*
 * Appends trace lines to a recording and reads trace text back into frames. A file or a byte array
 * goes through one TraceTextReader: feed() takes pieces of any size and keeps an unfinished line
 * for the next piece, each ended line goes to read_trace_line, and finish() closes the last line
 * and hands the result over. The first failure drops the frames and makes later pieces do nothing.
 * Lines that are already split bypass that reader, and with it the limits.
 */
#include "mainwindow/trace/trace_io.h"

#include <QFile>
#include <QFileInfo>
#include <string>

#include "app/file_util.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarkvel {

// ---- Writing

QString trace_path_with_suffix(const QString& path) {
  // Without a slash lastIndexOf gives -1, so the search starts at 0. "/a.b/run" gets the suffix,
  // since the folder's dot lies before the start.
  int start = path.lastIndexOf(QLatin1Char('/')) + 1;
  while (start < path.size() && path[start] == QLatin1Char('.')) {
    ++start;
  }
  if (path.indexOf(QLatin1Char('.'), start) >= 0) {
    return path;
  }
  return path + QStringLiteral(".trc");
}

// Unbuffered, so the bytes are in the file when a write returns and the descriptor's own position,
// which append_trace_line asks for, is the true end.
QString open_trace_recording(QFile& file) {
  return open_regular_file(file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered).error;
}

QString append_trace_line(QFileDevice& file, const QByteArray& line) {
  int64_t written = 0;
  const QString error = write_all(file, line, &written);
  // With nothing written there is nothing to cut, and a start of -1 would make lastIndexOf search
  // from the end of the text.
  if (error.isEmpty() || written == 0) {
    return error;
  }
  // Of several lines, those written whole stay.
  written -= line.lastIndexOf('\n', static_cast<int>(written) - 1) + 1;
  // Now the length of the torn line alone: of "ab\ncd\n" with 4 bytes written, the last line end
  // is at 2, so 4 - 3 = 1 byte has to go.
  if (written == 0) {
    return error;
  }
  // Freeing the cut part cannot fail for lack of space, but a drive pulled
  // or a file that cannot shrink still refuses it.
  QString cut_error;
#ifdef Q_OS_UNIX
  const int fd = file.handle();
  // The descriptor stands where the failed write stopped. ftruncate does not move it, so it is set
  // back afterwards; otherwise the next line would leave a gap of zero bytes.
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < written) {
    cut_error = qt_error_string(end < 0 ? errno : EINVAL);
  } else if (::ftruncate(fd, end - written) != 0) {
    cut_error = qt_error_string(errno);
  } else {
    ::lseek(fd, end - written, SEEK_SET);
  }
#else
  if (!file.resize(file.pos() - written)) {
    cut_error = file.errorString();
  }
#endif
  if (cut_error.isEmpty()) {
    return error;
  }
  return QStringLiteral(
             "%1; файл не удалось укоротить до последней целой строки (%2), он может "
             "кончаться оборванной строкой")
      .arg(error, cut_error);
}

// ---- Reading

namespace {

// Splits pieces of a trace text into trimmed lines and reads each.
class TraceTextReader {
 public:
  explicit TraceTextReader(const TraceReadLimits& limits) : limits_(limits) {}

  bool failed() const { return !result_.error.isEmpty(); }

  void feed(const char* p, std::size_t n) {
    if (failed()) {
      return;
    }
    bytes_ += static_cast<int64_t>(n);
    if (limits_.max_bytes >= 0 && bytes_ > limits_.max_bytes) {
      fail(QStringLiteral("файл больше предела в %1 байт").arg(limits_.max_bytes));
      return;
    }
    std::size_t i = 0;
    // A CR LF pair may be split between two pieces; its LF belongs to the line already ended. An
    // empty piece leaves the flag standing.
    if (pending_cr_ && n > 0) {
      pending_cr_ = false;
      if (p[0] == '\n') {
        i = 1;
      }
    }
    while (i < n && !failed()) {
      std::size_t j = i;
      while (j < n && p[j] != '\n' && p[j] != '\r') {
        if (static_cast<unsigned char>(p[j]) > 127) {
          fail(QStringLiteral("файл не является текстом ASCII"));
          return;
        }
        ++j;
      }
      append(p + i, j - i);
      // The piece ended inside a line: its start waits in line_ for the next feed() or for
      // finish().
      if (j == n) {
        return;
      }
      end_line();
      if (p[j] == '\r') {
        if (j + 1 < n) {
          j += p[j + 1] == '\n' ? 1 : 0;
        } else {
          pending_cr_ = true;
        }
      }
      i = j + 1;
    }
  }

  // The last line may lack a line end, and reading it can still pass the frame limit. The result
  // is moved out, so this is called once, at the end.
  TraceReadResult finish() {
    if (!failed()) {
      end_line();
    }
    return std::move(result_);
  }

  // The swap frees the frames' memory at once, where clear() would keep the capacity.
  void fail(const QString& why) {
    result_.error = why;
    std::vector<TraceFrame>().swap(result_.frames);
  }

 private:
  void append(const char* p, std::size_t n) {
    if (overlong_) {
      return;
    }
    // Checked before copying, so line_ stays within the limit however long the line is. The rest
    // of the line is ignored until end_line() resets the flag.
    if (line_.size() + n > static_cast<std::size_t>(kTraceMaxLineLength)) {
      overlong_ = true;
      line_.clear();
      line_.shrink_to_fit();
      return;
    }
    line_.append(p, n);
  }

  void end_line() {
    if (!overlong_ && !line_.empty()) {
      const QString text = QString::fromLatin1(line_.data(), static_cast<int>(line_.size()));
      const QStringView trimmed = QStringView(text).trimmed();
      if (!trimmed.isEmpty()) {
        const TraceLineResult read = read_trace_line(trimmed, frame_);
        if (read == TraceLineResult::Frame) {
          result_.frames.push_back(std::move(frame_));
          frame_ = TraceFrame();
          // Checked after adding: with a limit of 500000 that many frames pass and the next one
          // fails the reading.
          if (limits_.max_frames >= 0 && static_cast<int64_t>(result_.frames.size()) > limits_.max_frames) {
            fail(QStringLiteral("больше %1 строк, предел таблицы трассы").arg(limits_.max_frames));
          }
        } else if (read == TraceLineResult::BadData) {
          result_.bad_data = true;
        }
      }
    }
    line_.clear();
    overlong_ = false;
  }

  TraceReadLimits limits_;
  TraceReadResult result_;
  TraceFrame frame_;
  std::string line_;
  bool overlong_ = false;
  bool pending_cr_ = false;
  int64_t bytes_ = 0;
};

}  // namespace

TraceReadResult read_trace_bytes(const QByteArray& content, const TraceReadLimits& limits) {
  TraceTextReader reader(limits);
  reader.feed(content.constData(), static_cast<std::size_t>(content.size()));
  return reader.finish();
}

TraceReadResult read_trace_file(const QString& path, const TraceReadLimits& limits) {
  TraceTextReader reader(limits);
  const QFileInfo info(path);
  if (info.isDir()) {
    reader.fail(QStringLiteral("это папка, а не файл"));
    return reader.finish();
  }
  // A pipe or a device could block or never end.
  if (info.exists() && !info.isFile()) {
    reader.fail(QStringLiteral("это не обычный файл"));
    return reader.finish();
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    reader.fail(file.errorString());
    return reader.finish();
  }
  std::string buffer(1 << 20, '\0');
  while (!reader.failed()) {
    if (limits.cancelled && limits.cancelled()) {
      reader.fail(QStringLiteral("чтение прервано"));
      break;
    }
    const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
    // A read error halfway also drops the frames read so far, so part of a file is not taken for
    // the whole.
    if (got < 0) {
      reader.fail(file.errorString());
      break;
    }
    if (got == 0) {
      break;
    }
    reader.feed(buffer.data(), static_cast<std::size_t>(got));
  }
  return reader.finish();
}

TraceReadResult read_trace_lines(const QStringList& lines) {
  TraceReadResult result;
  TraceFrame frame;
  for (const QString& line : lines) {
    const TraceLineResult read = read_trace_line(line, frame);
    if (read == TraceLineResult::Frame) {
      result.frames.push_back(std::move(frame));
      frame = TraceFrame();
    } else if (read == TraceLineResult::BadData) {
      result.bad_data = true;
    }
  }
  return result;
}

}  // namespace tarkvel
