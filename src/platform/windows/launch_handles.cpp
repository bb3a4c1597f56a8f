/*
 * Prepares what CreateProcessW needs to start a program: standard handles, a list limiting which
 * handles it inherits, and an environment block. QuietStart::prepare opens NUL, has InheritOnly
 * build the attribute list, and points the startup info at both. The QuietStart object owns the
 * NUL handles and the list, so it must outlive the CreateProcessW call.
 */
#include "platform/windows/launch_handles.h"

#include <algorithm>
#include <cwchar>

#include "platform/windows/wide.h"

namespace ostrel::platform::windows {

namespace {

// "NAME=value"; the entries that hold a drive's current directory start with
// "=" ("=C:=C:\\dir").
std::wstring_view nameOf(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

int compareNames(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE);
}

}  // namespace

Error lastError() { return Error(errorText(::GetLastError())); }

OwnedHandle openNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, which a unique_ptr would count as a held
  // handle; null keeps the callers' `!` test right.
  return OwnedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

InheritOnly::~InheritOnly() {
  if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
}

Status InheritOnly::build() {
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  buffer_ = std::make_unique<std::byte[]>(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return lastError();
  // Set only after initialization succeeds, so the destructor skips a list never set up but still
  // deletes one whose update fails below.
  list_ = list;
  if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return lastError();
  }
  return ok();
}

Status QuietStart::prepare(HANDLE output) {
  in_ = openNul(GENERIC_READ);
  if (!in_) return lastError();
  if (output == nullptr) {
    out_ = openNul(GENERIC_WRITE);
    if (!out_) return lastError();
    output = out_.get();
  }
  inherit_ = std::make_unique<InheritOnly>(std::vector<HANDLE>{in_.get(), output});
  OSTREL_CHECK(inherit_->build());
  // The size of the whole extended struct, or CreateProcessW would not accept the attribute list.
  si_.StartupInfo.cb = sizeof si_;
  si_.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si_.StartupInfo.hStdInput = in_.get();
  si_.StartupInfo.hStdOutput = output;
  si_.StartupInfo.hStdError = output;
  si_.lpAttributeList = inherit_->list();
  return ok();
}

std::wstring environmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> entries;
  for (const auto& x : extra) entries.push_back(toWide(x));
  const size_t given = entries.size();
  if (wchar_t* env = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e != L'\0'; e += std::wcslen(e) + 1) {
      const std::wstring_view entry(e);
      // Only the first `given` entries, those from `extra`, can replace: "Path=X" there drops an
      // inherited "PATH=Y", while inherited entries are not checked against each other.
      const bool replaced = std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(given),
                                        [&](const std::wstring& x) { return compareNames(nameOf(x), nameOf(entry)) == CSTR_EQUAL; });
      if (!replaced) entries.emplace_back(entry);
    }
    ::FreeEnvironmentStringsW(env);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compareNames(nameOf(a), nameOf(b)) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  // An empty block still needs two NULs; a single "A=1" gets its own and then the closing one.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace ostrel::platform::windows
