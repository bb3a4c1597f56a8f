/*
 * Keeps one auth session in the credential store, in place of a file of its own. Save encodes the
 * session and writes the bytes, Load reads and decodes them, and Clear deletes the credential. The
 * three methods build the same target string from service_ and account_, so a change to its form
 * must be made in all of them.
 */
#include "storage/keyring/session_store.h"

#include <windows.h>
#include <wincred.h>

#include "domain/auth/errors.h"
#include "platform/windows/wide.h"
#include "storage/keyring/session_payload.h"

// The session as one generic credential of the Windows Credential Manager:
// target "service:account", user name the account, the payload's UTF-8 bytes
// as the secret, kept across log-ons of the same user.
namespace ostrel::storage::keyring {
namespace {

Error errorOf(DWORD code) { return Error(platform::windows::errorText(code)); }
Error lastError() { return errorOf(::GetLastError()); }

// Overwrites a copy of the secret before it is freed.
void wipe(std::string& s) {
  if (!s.empty()) ::SecureZeroMemory(s.data(), s.size());
}

}  // namespace

Status SessionStore::Save(const Context&, const domain::auth::Session& session) {
  OSTREL_TRY(std::string blob, encodeSessionPayload(session));
  // A blob of exactly kMaxBlobBytes passes, while a service name of exactly kMaxServiceBytes is
  // refused.
  if (blob.size() > kMaxBlobBytes || service_.size() >= kMaxServiceBytes) {
    wipe(blob);
    return wrap("save session in keyring: %w", Error("data passed to Set was too big"));
  }
  // The credential takes non-const pointers into target, user and blob, so these locals must stay
  // unchanged until CredWriteW returns.
  std::wstring target = platform::windows::toWide(service_ + ":" + account_);
  std::wstring user = platform::windows::toWide(account_);
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target.data();
  cred.UserName = user.data();
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // The error code is read before wipe runs, since a later call could replace the thread's last
  // error.
  const DWORD failure = ::CredWriteW(&cred, 0) != FALSE ? ERROR_SUCCESS : ::GetLastError();
  wipe(blob);
  if (failure != ERROR_SUCCESS) return wrap("save session in keyring: %w", errorOf(failure));
  return ok();
}

Result<domain::auth::Session> SessionStore::Load(const Context&) {
  const std::wstring target = platform::windows::toWide(service_ + ":" + account_);
  PCREDENTIALW cred = nullptr;
  if (::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred) == FALSE) {
    // A missing credential gets its own error, so callers can tell "no session" from a failed
    // read.
    if (::GetLastError() == ERROR_NOT_FOUND) return domain::auth::ErrSessionNotFound;
    return wrap("load session from keyring: %w", lastError());
  }
  // Copied out because CredFree releases the buffer that CredentialBlob points into.
  std::string blob(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
  ::SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
  ::CredFree(cred);
  auto session = decodeSessionPayload(blob);
  wipe(blob);
  return session;
}

Status SessionStore::Clear(const Context&) {
  const std::wstring target = platform::windows::toWide(service_ + ":" + account_);
  // Deleting an absent credential counts as success, so Clear can be repeated.
  if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) == FALSE && ::GetLastError() != ERROR_NOT_FOUND) {
    return wrap("delete session from keyring: %w", lastError());
  }
  return ok();
}

}  // namespace ostrel::storage::keyring
