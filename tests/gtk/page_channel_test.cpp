// The page command channel against pages that try to misuse it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

using nlohmann::json;

class PageChannel : public ::testing::Test {
 protected:
  void TearDown() override {
    harness().on_call = nullptr;
    if (auto view = harness().shell->get_webview("other")) (void)view->close();
  }

  std::shared_ptr<AppWebView> add_view(const std::string& label) {
    WebViewSpec spec;
    spec.label = label;
    spec.url = "about:blank";
    auto added = launcher_window()->add_child(spec, {0, 85}, {400, 300});
    if (!added) return nullptr;
    auto view = std::dynamic_pointer_cast<AppWebView>(*added);
    return wait_for_load(view->native(), "about:blank") ? view : nullptr;
  }
};

// Replaces every builtin a page API could reach for while it builds a message,
// and keeps a log of all it is handed. Each hook then does what the original
// does, so the page keeps working.
constexpr const char* kHostilePage = R"JS(
  const apply = Reflect.apply, define = Object.defineProperty, stringify = JSON.stringify;
  const toText = Function.prototype.toString;
  let log = "", busy = false;
  const record = (name, self, values) => {
    if (busy) return;
    busy = true;
    try {
      for (const value of [self, ...values]) {
        let text;
        try { text = typeof value === "function" ? apply(toText, value, []) : stringify(value); } catch (e) { text = "?"; }
        log += name + ": " + text + "\n";
      }
    } finally { busy = false; }
  };
  const hook = (owner, name, label) => {
    const original = owner[name];
    if (typeof original !== "function") return;
    define(owner, name, { configurable: true, writable: true, value: function (...values) {
      record(label, this, values);
      return new.target ? new original(...values) : apply(original, this, values);
    } });
  };
  const handler = window.webkit.messageHandlers.quorvel;
  hook(handler, "postMessage", "postMessage");
  hook(Object.getPrototypeOf(handler), "postMessage", "postMessage (prototype)");
  for (const name of ["stringify", "parse"]) hook(JSON, name, "JSON." + name);
  for (const name of ["push", "pop", "shift", "map", "join", "concat", "slice", "indexOf", "includes", "forEach",
                      "filter", "reduce", "at", "entries", "values", Symbol.iterator]) {
    hook(Array.prototype, name, "Array " + String(name));
  }
  hook(Object.getPrototypeOf([][Symbol.iterator]()), "next", "array iterator");
  for (const name of ["concat", "slice", "substring", "toString", "valueOf", "replace", "split", "padStart",
                      "charCodeAt", "trim", Symbol.iterator]) {
    hook(String.prototype, name, "String " + String(name));
  }
  for (const name of ["then", "catch", "finally"]) hook(Promise.prototype, name, "Promise " + name);
  for (const name of ["resolve", "reject"]) hook(Promise, name, "Promise." + name);
  for (const name of ["call", "apply", "bind", "toString"]) hook(Function.prototype, name, "Function " + name);
  for (const name of ["apply", "get", "set", "defineProperty", "ownKeys"]) hook(Reflect, name, "Reflect." + name);
  for (const name of ["values", "keys", "entries", "assign", "freeze", "defineProperty", "getOwnPropertyNames"]) {
    hook(Object, name, "Object." + name);
  }
  hook(ArrayBuffer, "isView", "ArrayBuffer.isView");
  hook(window, "String", "String");
  hook(window, "Error", "Error");
  // Accessors for every member name a message might be written with; a write
  // through one lands on the object itself, as it would without the accessor.
  const accessor = (owner, name, label) => define(owner, name, { configurable: true,
    get() { record(label + " get", this, []); return undefined; },
    set(value) {
      record(label + " set", this, [value]);
      define(this, name, { value, writable: true, enumerable: true, configurable: true });
    } });
  for (const name of ["key", "command", "args", "name", "message", "body", "0", "1", "2"]) {
    accessor(Object.prototype, name, "Object.prototype." + name);
  }
  for (const name of ["0", "1", "2", "3"]) accessor(Array.prototype, name, "Array.prototype." + name);

  const outcome = async (call) => { try { return "resolved " + stringify(await call); } catch (e) { return "rejected " + e; } };
  const answers = [
    await outcome(window.__QUORVEL__.invoke("app_info")),
    await outcome(window.__QUORVEL__.invoke("app_info", { list: [1, "two", { three: [3] }], text: "x" })),
    await outcome(window.__QUORVEL__.invoke({ toString() { return "app_info"; } }, null)),
    // Long enough to be posted in pieces.
    await outcome(window.__QUORVEL__.invoke("app_info", { text: "\u{1F600}".repeat(100000) })),
  ];
  log += apply(toText, window.__QUORVEL__.invoke, []);
  return { answers, log };
)JS";

// The key is only for the shell's own script: a page that learns it can hand
// it to a sub-frame, whose calls then pass as its top page's.
TEST_F(PageChannel, APageThatReplacesTheBuiltinsLearnsNothingOfTheKey) {
  auto view = add_view("other");
  ASSERT_TRUE(view);
  const json result = run_js(view->native(), kHostilePage);
  ASSERT_TRUE(result.contains("value")) << result.dump();
  const std::string log = result["value"]["log"];
  const std::string& key = harness().shell->page_key();
  EXPECT_EQ(log.find(key), std::string::npos) << log.substr(0, 4000);
  // The calls still reached the shell with the key: refused only by the table.
  const json refused = "rejected Command app_info not allowed by ACL";
  EXPECT_EQ(result["value"]["answers"], json::array({refused, refused, refused, refused}));
}

// Until the new page commits, the old one keeps running in the view; its
// messages must be judged by the address it was loaded from, not by the
// address the view is going to.
TEST_F(PageChannel, ThePageAViewIsLeavingIsJudgedByItsOwnAddress) {
  auto view = launcher_view();
  ASSERT_TRUE(view);
  ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
  int probes = 0;
  harness().on_call = [&](const CommandCall& call) {
    if (call.args.contains("probe")) ++probes;
  };
  webkit_web_view_load_html(view->native(), "<p>elsewhere</p>", "http://127.0.0.1:9/");
  ASSERT_TRUE(wait_for_load(view->native(), "127.0.0.1:9/"));
  EXPECT_EQ(run_js(view->native(), "return await window.__QUORVEL__.invoke('app_info', {probe: 1});"),
            json({{"thrown", "Command app_info not allowed by ACL"}}));

  // The page sends its calls and the shell turns to the launcher page before it
  // reads them, as it does when a command navigates the view.
  webkit_web_view_evaluate_javascript(view->native(),
                                      "for (let i = 0; i < 50; ++i) window.__QUORVEL__.invoke('app_info', {probe: i});",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(view->navigate("quorvel://localhost/index.html"));
  ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
  wait_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(probes, 0);
  // The launcher page itself is judged by its own address again.
  EXPECT_EQ(run_js(view->native(), "return (await window.__QUORVEL__.invoke('app_info', {probe: 1})).version;"),
            json({{"value", "0.2.0"}}));
  EXPECT_EQ(probes, 1);
}

// WebKit writes a string holding half of a surrogate pair as a lone escape;
// such a string (a name cut at a fixed length, say) is the page's to send.
TEST_F(PageChannel, ALoneSurrogateInAnArgumentReachesTheCommandAsTheReplacementCharacter) {
  auto view = launcher_view();
  ASSERT_TRUE(view);
  ASSERT_TRUE(wait_for_load(view->native(), "/index.html"));
  std::string name;
  harness().on_call = [&](const CommandCall& call) {
    if (call.args.contains("name")) name = call.args["name"];
  };
  EXPECT_EQ(run_js(view->native(),
                   "const name = '\\u{1F600}'.repeat(3).slice(0, 5);"
                   "return (await window.__QUORVEL__.invoke('app_info', {name})).version;"),
            json({{"value", "0.2.0"}}));
  EXPECT_EQ(name, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quorvel::gtk::testing
