/*
 * Fetches the update manifest into memory, reads it and turns it into an offer if its version is
 * newer. Each stage may end the check with nullopt, after a log line unless it was stopped on
 * purpose, so the result alone does not tell a caller "no update" from a failure.
 */
#include "shell/update_check.h"

#include "shell/update_manifest.h"

namespace tarkvel {

// log is called at once and must hold a function; abort may be null, and then the reading below is
// not stopped early.
std::optional<UpdateOffer> run_update_check(const UpdateNetworkSettings& settings,
                                            const QString& current_version,
                                            const std::function<void(const QString&)>& log,
                                            HttpAbort* abort) {
  log(QStringLiteral("Проверка обновлений: запрос данных"));
  QByteArray body;
  HttpsGet get;
  get.on_chunk = [&body](const QByteArray& chunk) {
    body.append(chunk);
    return true;
  };
  HttpsGetOptions options;
  options.url = settings.manifest_url;
  options.ca_certificates = settings.ca_certificates;
  // Seconds to milliseconds: 8 becomes 8000.
  options.timeout_ms = settings.timeout_s * 1000;
  // The body is gathered in memory, so this limit also bounds what on_chunk appends.
  options.max_bytes = UPDATE_MANIFEST_MAX_BYTES;
  const HttpsGetResult result = get.run(options, abort);
  using Outcome = HttpsGetResult::Outcome;
  // No default: an outcome without a case would go on to the reading as if the body were complete,
  // so a new one needs its own.
  switch (result.outcome) {
    case Outcome::Complete:
      break;
    case Outcome::Aborted:
      return std::nullopt;
    case Outcome::HttpStatus:
      log(QStringLiteral("Проверка обновлений: HTTP %1").arg(result.status));
      return std::nullopt;
    case Outcome::TooLarge:
      // Too large to be a manifest: refused like any other body that does not read.
      log(QStringLiteral("Проверка обновлений: неверный JSON"));
      return std::nullopt;
    case Outcome::BadAddress:
    case Outcome::NetworkFailure:
    case Outcome::Stopped:
      log(QStringLiteral("Проверка обновлений: ошибка сети"));
      return std::nullopt;
  }

  // A stop at shutdown also ends the reading of a body already received.
  const ManifestReading reading =
      read_update_manifest(body, [abort] { return abort != nullptr && abort->requested(); });
  switch (reading.outcome) {
    case ManifestReading::Outcome::Stopped:
      return std::nullopt;
    case ManifestReading::Outcome::InvalidJson:
      log(QStringLiteral("Проверка обновлений: неверный JSON"));
      return std::nullopt;
    case ManifestReading::Outcome::NoVersion:
      log(QStringLiteral("Проверка обновлений: версия не найдена"));
      return std::nullopt;
    case ManifestReading::Outcome::Version:
      break;
  }
  if (!_is_version_newer(current_version, reading.version)) {
    log(QStringLiteral("Проверка обновлений: актуальная версия"));
    return std::nullopt;
  }
  // The address itself never reaches the log.
  log(QStringLiteral("Доступно обновление: ") + reading.version +
      (reading.download_url.isNull() ? QString() : QStringLiteral(" (ссылка скрыта)")));
  return UpdateOffer{reading.version, reading.download_url, reading.notes};
}

}  // namespace tarkvel
