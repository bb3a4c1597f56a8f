// The window shell in a real (virtual) display: a page of the test's own over
// app://localhost/ talks to a dispatcher whose methods the test adds, while
// the test thread emits events, answers the dialog and asks the window to
// quit. Run under with_display.sh.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/window/gtk_main_thread.h"
#include "shell/window/window_shell.h"
#include "support/fake_services.h"

namespace ostrel::shell::window {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// What the page sends through the "Report" method, in order of arrival.
class Reports {
 public:
  void add(std::string text) {
    std::lock_guard lock(mu_);
    texts_.push_back(std::move(text));
    cv_.notify_all();
  }
  // The first report holding `part`, or nullopt after 30 s.
  std::optional<std::string> waitFor(std::string_view part) {
    std::unique_lock lock(mu_);
    std::optional<std::string> found;
    cv_.wait_for(lock, 30s, [&] {
      for (const auto& t : texts_) {
        if (t.find(part) != std::string::npos) found = t;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
};

// The page's side, without the product's runtime: the bare message handler.
constexpr std::string_view kPagePrelude = R"(<!doctype html><meta charset="utf-8"><title>t</title><script>
const call = (method, arg) => window.webkit.messageHandlers.ostrel.postMessage(
  JSON.stringify({ type: "call", method, arg: arg === undefined ? "" : JSON.stringify(arg) }));
const report = (v) => call("Report", v);
const settle = (p) => p.then((v) => ["ok", v], (e) => ["err", e.message]);
)";

class WindowShellTest : public ::testing::Test {
 protected:
  WindowShellTest() {
    dispatcher.addMethod("Report", [this](const Context&, std::string_view arg) -> Result<json> {
      reports.add(std::string(arg));
      return json(nullptr);
    });
  }

  // Runs the window on this (the GTK) thread with `script` as the page, and
  // `steps` on a thread of the test, which then asks the window to quit; a
  // window still open after a minute is closed by the watchdog.
  void run(std::string script, std::function<void()> steps) {
    page = std::string(kPagePrelude) + script + "\n</script>";
    const shell::assets::Asset index{"index.html", "text/html; charset=utf-8", page};
    auto shell = makeWindowShell(dispatcher, events, [&](std::string_view path) -> const shell::assets::Asset* {
      return path == "/" ? &index : nullptr;
    });
    std::thread driver([&] {
      steps();
      shell->requestQuit();
    });
    std::thread watchdog([&] {
      std::unique_lock lock(doneMu);
      if (!doneCv.wait_for(lock, 60s, [&] { return done; })) shell->requestQuit();
    });
    Status st = shell->Run();
    {
      std::lock_guard lock(doneMu);
      done = true;
    }
    doneCv.notify_all();
    driver.join();
    watchdog.join();
    EXPECT_TRUE(st) << st.error().message();
  }

  backend::Dispatcher dispatcher{std::make_shared<backend::API>(ostrel::testing::withFakeServices())};
  backend::EventBus events;
  Reports reports;
  std::string page;
  std::mutex doneMu;
  std::condition_variable doneCv;
  bool done = false;
};

TEST_F(WindowShellTest, CallsRunSideBySideOffTheGtkThreadWithTheWindowsContext) {
  const auto gtkThread = std::this_thread::get_id();
  std::mutex mu;
  std::condition_variable cv;
  int inFlight = 0;
  std::vector<std::thread::id> threads;
  std::optional<Context> seen;
  // Each Block call waits for the other: they only both return when they run
  // at the same time.
  dispatcher.addMethod("Block", [&](const Context& ctx, std::string_view) -> Result<json> {
    std::unique_lock lock(mu);
    threads.push_back(std::this_thread::get_id());
    seen = ctx;
    ++inFlight;
    cv.notify_all();
    if (!cv.wait_for(lock, 10s, [&] { return inFlight >= 2; })) return Error("calls ran one after another");
    return json("both");
  });

  run(R"(
    (async () => {
      const blocks = await Promise.all([settle(call("Block")), settle(call("Block"))]);
      const missing = await settle(call("Nope"));
      const badArg = await settle(call("ReleaseForward", [1]));
      await report({ blocks, missing, badArg });
    })();
  )",
      [&] {
        auto r = reports.waitFor("blocks");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, R"({"blocks":[["ok","\"both\""],["ok","\"both\""]],)"
                      R"("missing":["err","unknown method \"Nope\""],)"
                      R"("badArg":["err","invalid request: body must be a JSON object"]})");
      });

  std::lock_guard lock(mu);
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_NE(threads[0], gtkThread);
  EXPECT_NE(threads[1], gtkThread);
  // The calls got the window's context, which ends with the window (a
  // background context would never be cancelled).
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->cancelled());
}

TEST_F(WindowShellTest, EventsFromAnyThreadReachThePage) {
  run(R"(
    window.__ostrelEmit = (name, payload) => report({ name, payload });
    report({ ready: true });
  )",
      [&] {
        ASSERT_TRUE(reports.waitFor("ready"));
        events.emit("updater:progress", R"({"percent":42,"note":"\"quoted\" </script>"})");
        // Not UTF-8: delivered with the bad byte replaced, not dropped.
        events.emit("odd", "\"a\xff\"");
        auto first = reports.waitFor("updater:progress");
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, R"({"name":"updater:progress","payload":"{\"percent\":42,\"note\":\"\\\"quoted\\\" </script>\"}"})");
        auto second = reports.waitFor("odd");
        ASSERT_TRUE(second);
        EXPECT_EQ(*second, "{\"name\":\"odd\",\"payload\":\"\\\"a\xEF\xBF\xBD\\\"\"}");
      });
}

// On the GTK thread: the open-file dialog, if one is showing.
GtkFileChooser* findDialog() {
  GtkFileChooser* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    if (GTK_IS_FILE_CHOOSER(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found = GTK_FILE_CHOOSER(l->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

// Runs `fn` on the GTK thread and waits for its answer.
template <class F>
auto onGtk(F fn) {
  std::promise<decltype(fn())> p;
  auto f = p.get_future();
  postToGtk([&] { p.set_value(fn()); });
  return f.get();
}

TEST_F(WindowShellTest, ProgramDialogCancelledRejectsWithNoFileSelected) {
  run(R"(
    settle(call("ImportProgramByDialog")).then((r) => report({ dialog: r }));
  )",
      [&] {
        std::string seen;
        for (int i = 0; i < 300 && seen.empty(); ++i) {
          seen = onGtk([]() -> std::string {
            GtkFileChooser* d = findDialog();
            if (d == nullptr) return "";
            std::string s = gtk_window_get_title(GTK_WINDOW(d));
            GSList* filters = gtk_file_chooser_list_filters(d);
            for (GSList* f = filters; f != nullptr; f = f->next) {
              s += std::string("|") + gtk_file_filter_get_name(GTK_FILE_FILTER(f->data));
            }
            g_slist_free(filters);
            s += gtk_file_chooser_get_select_multiple(d) ? "|multiple" : "|single";
            s += gtk_file_chooser_get_action(d) == GTK_FILE_CHOOSER_ACTION_OPEN ? "|open" : "|other";
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
            return s;
          });
          if (seen.empty()) std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(seen, "Select Program|Executable Files|single|open");
        auto r = reports.waitFor("dialog");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, R"({"dialog":["err","no file selected"]})");
      });
}

TEST_F(WindowShellTest, QuitWhileTheDialogIsOpenEndsTheWindowAndTheCall) {
  std::promise<std::string> callEnded;
  dispatcher.addMethod("Import", [&](const Context&, std::string_view) -> Result<json> {
    auto r = dispatcher.Call("ImportProgramByDialog", "");
    callEnded.set_value(r ? *r : r.error().message());
    return json(nullptr);
  });
  run(R"(call("Import");)", [&] {
    bool open = false;
    for (int i = 0; i < 300 && !open; ++i) {
      open = onGtk([] { return findDialog() != nullptr; });
      if (!open) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(open);
  });
  auto ended = callEnded.get_future();
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(ended.get(), "the window is closing");
}

// The system browser of this test: a desktop entry, made the default for web
// links, whose program writes the address it was given to a file.
class StandInBrowser {
 public:
  StandInBrowser() {
    const std::string data = g_get_user_data_dir(), config = g_get_user_config_dir();
    log_ = data + "/opened.txt";
    const std::string program = data + "/stand-in-browser.sh";
    write(program, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_ + "'\n");
    g_chmod(program.c_str(), 0755);
    write(data + "/applications/stand-in-browser.desktop",
          "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + program +
              " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    write(config + "/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\n"
          "x-scheme-handler/https=stand-in-browser.desktop\n");
  }
  // What the browser was asked to open so far, one address a line; waits up
  // to 10 s for `lines` of them.
  std::string opened(int lines) const {
    std::string text;
    for (int i = 0; i < 100; ++i) {
      char* content = nullptr;
      if (g_file_get_contents(log_.c_str(), &content, nullptr, nullptr)) {
        text = content;
        g_free(content);
      }
      if (std::count(text.begin(), text.end(), '\n') >= lines) break;
      std::this_thread::sleep_for(100ms);
    }
    return text;
  }

 private:
  static void write(const std::string& path, const std::string& text) {
    char* dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr)) << path;
  }
  std::string log_;
};

TEST_F(WindowShellTest, WebLinksGoToTheSystemBrowserOthersAreRefused) {
  StandInBrowser browser;
  run(R"js(
    const open = (url) => settle(window.webkit.messageHandlers.ostrel.postMessage(
      JSON.stringify({ type: "runtime", op: "openExternal", url })));
    (async () => {
      const web = await open("https://example.com/buy?plan=1&x=%20");
      const file = await open("file:///etc/passwd");
      const script = await open("javascript:alert(1)");
      await report({ web, file, script });
    })();
  )js",
      [&] {
        auto r = reports.waitFor("web");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, R"({"web":["ok","null"],)"
                      R"("file":["err","open external failed: only http and https links are opened"],)"
                      R"("script":["err","open external failed: only http and https links are opened"]})");
        EXPECT_EQ(browser.opened(1), "https://example.com/buy?plan=1&x=%20\n");
      });
}

TEST_F(WindowShellTest, ScriptsCannotLeaveOurOrigin) {
  // Were the navigation allowed, the look-alike origin's 404 page would
  // replace this one at once, and nothing would report.
  run(R"(
    location.href = "app://evil.example/";
    setTimeout(() => report({ stayed: location.href }), 1000);
  )",
      [&] {
        auto r = reports.waitFor("stayed");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, R"({"stayed":"app://localhost/"})");
      });
}

TEST_F(WindowShellTest, QuitAskedBeforeRunEndsRunAtOnce) {
  auto shell = makeWindowShell(dispatcher, events, [](std::string_view) { return nullptr; });
  shell->requestQuit();
  EXPECT_TRUE(shell->Run());
}

}  // namespace
}  // namespace ostrel::shell::window
