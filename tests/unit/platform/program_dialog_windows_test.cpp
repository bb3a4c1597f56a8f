// The program dialog of browser mode on Windows, driven as a user would: the
// test finds the dialog's window, reads its title and filter, and types or
// cancels. Wine shows windows only on an X display (scripts/wine-ctest.sh
// starts one when Xvfb is there); without one the cases are skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_dialog.h"
#include "platform/this_process.h"

namespace ostrel::platform {
namespace {

using namespace std::chrono_literals;

std::wstring textOf(HWND window) {
  std::wstring text(512, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// This process's visible top-level window titled `title`, or null.
HWND windowTitled(const std::wstring& title) {
  struct Search {
    std::wstring title;
    HWND found = nullptr;
  } search{title};
  ::EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(w, &pid);
        if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(w) || textOf(w) != s->title) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The items of every combo box in the dialog (the file-type list among them).
std::vector<std::vector<std::wstring>> comboItems(HWND dialog) {
  std::vector<std::vector<std::wstring>> out;
  ::EnumChildWindows(
      dialog,
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[64]{};
        ::GetClassNameW(w, cls, 64);
        if (std::wstring(cls) != L"ComboBox") return TRUE;
        std::vector<std::wstring> items;
        const auto n = ::SendMessageW(w, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
          std::wstring item(static_cast<size_t>(::SendMessageW(w, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
          item.resize(static_cast<size_t>(::SendMessageW(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
          items.push_back(item);
        }
        reinterpret_cast<std::vector<std::vector<std::wstring>>*>(p)->push_back(items);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// Waits up to 20 s for the dialog (a guard against a hang, not a deadline).
HWND awaitDialog() {
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    if (HWND w = windowTitled(L"Select Program")) return w;
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

class ProgramDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A window needs a desktop to show on: wine has one only with a display.
    HWND probe = ::CreateWindowExW(0, L"STATIC", L"probe", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no desktop to show a window on (wine without an X display)";
    ::DestroyWindow(probe);
  }

  std::future<Result<std::string>> open(const Context& ctx) {
    return std::async(std::launch::async, [ctx] { return chooseProgramFile(ctx); });
  }
};

TEST_F(ProgramDialog, ShowsItsTitleAndOneFilterAndCancelGivesNothing) {
  auto answer = open(Context::background());
  HWND dialog = awaitDialog();
  ASSERT_NE(dialog, nullptr) << "no window titled \"Select Program\"";
  bool listed = false;
  for (const auto& items : comboItems(dialog)) {
    if (items == std::vector<std::wstring>{L"Executable Files (*.exe)"}) listed = true;
  }
  EXPECT_TRUE(listed) << "no file-type list with just \"Executable Files (*.exe)\"";
  ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  auto chosen = answer.get();
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_EQ(*chosen, "");
}

TEST_F(ProgramDialog, ATypedPathIsTheAnswer) {
  auto self = currentExecutablePath();
  ASSERT_TRUE(self);
  auto answer = open(Context::background());
  HWND dialog = awaitDialog();
  ASSERT_NE(dialog, nullptr);
  // The file name box has the focus when the dialog opens.
  GUITHREADINFO gui{sizeof(GUITHREADINFO)};
  HWND box = nullptr;
  for (int i = 0; i < 100 && box == nullptr; ++i) {
    if (::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &gui)) box = gui.hwndFocus;
    if (box == nullptr) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(box, nullptr) << "nothing has the focus";
  const std::wstring path(self->begin(), self->end());  // the test's path is ASCII
  ::SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  auto chosen = answer.get();
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_EQ(CompareStringOrdinal(std::wstring(chosen->begin(), chosen->end()).c_str(), -1, path.c_str(), -1, TRUE),
            CSTR_EQUAL)
      << *chosen;
}

TEST_F(ProgramDialog, AnEndedCallClosesTheDialog) {
  const Context ctx = Context::withCancel(Context::background());
  auto answer = open(ctx);
  ASSERT_NE(awaitDialog(), nullptr);
  ctx.cancel();
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  auto chosen = answer.get();
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().message(), ctx.err()->message());
  for (int i = 0; i < 200 && windowTitled(L"Select Program") != nullptr; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(windowTitled(L"Select Program"), nullptr) << "the dialog is still open";
}

}  // namespace
}  // namespace ostrel::platform
