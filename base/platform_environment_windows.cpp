/*
 * Windows side of the environment functions. Variables go through the wide C runtime calls, so
 * paths keep characters outside the ANSI code page. Folders come from the shell's known-folder
 * lookup, and the ROOT certificate store is exported as one string of concatenated PEM blocks.
 */
#include "base/platform_environment.h"

#include <windows.h>
#include <wincrypt.h>
#include <shlobj.h>

#include <cstdlib>

namespace kestrune {

namespace {

std::wstring wideName(const char* name) {
  // Each byte widens to the wide character of the same value, which keeps an ASCII name as it
  // stands.
  return std::wstring(name, name + std::char_traits<char>::length(name));
}

// A folder the shell knows by its identifier; empty when it has none for this user.
std::filesystem::path knownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::filesystem::path folder;
  // On failure the folder stays empty.
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  // The shell's buffer is freed after success and failure alike; CoTaskMemFree accepts a null
  // pointer.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::filesystem::path environmentPath(const char* name) {
  const wchar_t* value = _wgetenv(wideName(name).c_str());
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

void setEnvironmentPath(const char* name, const std::filesystem::path& value) {
  // _wputenv_s with an empty value removes the variable, matching the unsetenv branch on POSIX.
  _wputenv_s(wideName(name).c_str(), value.c_str());
}

std::filesystem::path desktopFolder() {
  if (auto chosen = environmentPath("KESTRUNE_DESKTOP"); !chosen.empty()) return chosen;
  return knownFolder(FOLDERID_Desktop);
}

std::filesystem::path userApplicationDataFolder() { return knownFolder(FOLDERID_RoamingAppData); }

std::string systemAuthoritiesPem() {
  std::string pem;
  // No store gives an empty string, so the caller has no authorities to add.
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return pem;
  const CERT_CONTEXT* certificate = nullptr;
  // Passing the previous context back lets the enumeration release it, so only the store needs
  // closing afterwards.
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    DWORD length = 0;
    const DWORD flags = CRYPT_STRING_BASE64HEADER;
    // The first call has no buffer and only asks for the length, which counts the terminating
    // zero.
    if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, flags, nullptr,
                              &length)) {
      // A certificate that cannot be encoded is skipped rather than ending the export.
      continue;
    }
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, flags,
                              text.data(), &length)) {
      continue;
    }
    // The second call sets length to the characters written, not counting the zero, so resize
    // drops the terminator.
    text.resize(length);
    // CRYPT_STRING_BASE64HEADER wraps each block in BEGIN and END CERTIFICATE lines, so appending
    // the blocks yields a PEM bundle.
    pem += text;
  }
  CertCloseStore(store, 0);
  return pem;
}

std::tm localTimeOf(std::time_t moment) {
  std::tm local{};
  // localtime_s writes into the caller's struct, with arguments in the reverse order of POSIX
  // localtime_r.
  localtime_s(&local, &moment);
  return local;
}

}  // namespace kestrune
