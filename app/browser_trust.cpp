#include "app/browser_trust.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>

#include "app/widget_dialogs.h"

namespace kestrune {

namespace {

QList<QSslCertificate>& programAuthorities() {
  static QList<QSslCertificate> authorities;
  return authorities;
}

bool issuedByProgramAuthority(const QSslCertificate& certificate) {
  for (const QSslCertificate& authority : programAuthorities()) {
    const bool namesAuthority =
        certificate.issuerInfo(QSslCertificate::CommonName) ==
            authority.subjectInfo(QSslCertificate::CommonName) &&
        certificate.issuerDisplayName() == authority.subjectDisplayName();
    if (certificate == authority || namesAuthority) {
      return true;
    }
  }
  return false;
}

// The chain as the server sent it, leaf first: it must end at the program's authority (sent or
// not) and verify against the authorities the process trusts, the program's included, for the
// page's host.
bool chainsToProgramAuthority(const QWebEngineCertificateError& error) {
  QList<QSslCertificate> chain = error.certificateChain();
  if (chain.isEmpty() || programAuthorities().isEmpty()) return false;
  if (programAuthorities().contains(chain.last())) chain.removeLast();
  if (chain.isEmpty() || !issuedByProgramAuthority(chain.last())) return false;
  return QSslCertificate::verify(chain, error.url().host()).isEmpty();
}

}  // namespace

bool setBrowserTrustedCaFile(const std::filesystem::path& pemFile) {
  programAuthorities().clear();
  if (pemFile.empty()) return true;
  const QList<QSslCertificate> loaded = QSslCertificate::fromPath(pathToQt(pemFile), QSsl::Pem);
  if (loaded.isEmpty()) return false;
  programAuthorities() = loaded;
  // QSslCertificate::verify looks the authority up in the default configuration.
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.addCaCertificates(loaded);
  QSslConfiguration::setDefaultConfiguration(configuration);
  return true;
}

void trustProgramAuthority(QWebEnginePage* page) {
  QObject::connect(page, &QWebEnginePage::certificateError, page,
                   [](const QWebEngineCertificateError& error) {
                     QWebEngineCertificateError decision = error;
                     if (chainsToProgramAuthority(error)) {
                       decision.acceptCertificate();
                     } else {
                       decision.rejectCertificate();
                     }
                   });
}

}  // namespace kestrune
