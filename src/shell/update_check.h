// The update check: fetch the manifest, read it and compare its version with
// the program's own. Runs on a worker thread; it reports through callbacks and
// touches no widget.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/constants.h"
#include "shell/update_http.h"

namespace tarkvel {

// Where the update check and download go and whom they trust. The defaults
// are the build's manifest address, the system's certificates and 8 s.
struct UpdateNetworkSettings {
  QString manifest_url = UPDATE_INFO_URL;
  std::optional<QList<QSslCertificate>> ca_certificates;
  int timeout_s = UPDATE_CHECK_TIMEOUT;
};

// A newer version, as the update dialog shows it.
struct UpdateOffer {
  QString version;
  QVariant download_url;  // a non-empty QString, or null
  QVariant notes;         // a QString, or null
};

// Logs each step through `log` ("Проверка обновлений: …"); gives the offer
// when the manifest announces a version newer than `current_version`. A
// request stopped through `abort` ends without a further line.
std::optional<UpdateOffer> run_update_check(const UpdateNetworkSettings& settings,
                                            const QString& current_version,
                                            const std::function<void(const QString&)>& log, HttpAbort* abort);

}  // namespace tarkvel
