// The embedded browser trusts what the request profiles trust: besides the system's authorities,
// the program's own one from "[tls] ca" of endpoints.ini (the demo market's test authority, or a
// deployment's). A page that meets a certificate the browser refuses accepts it only when the
// certificate chains to that authority; every other refusal stands.
#pragma once

#include <filesystem>

class QWebEnginePage;

namespace kestrune {

// Reads the authority's PEM file; an empty path or an unreadable file leaves the browser with
// the system's authorities only. False when a named file gave no certificate.
bool setBrowserTrustedCaFile(const std::filesystem::path& pemFile);

// Lets `page` accept certificates that chain to the program's authority.
void trustProgramAuthority(QWebEnginePage* page);

}  // namespace kestrune
