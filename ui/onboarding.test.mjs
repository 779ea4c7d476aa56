// The launcher page's rules and records, run without a page:
//   node --test ui/onboarding.test.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("./app.js", import.meta.url), "utf8");
const logic = (() => {
  const module = { exports: {} };
  new Function("module", source)(module);
  return module.exports;
})();

class MemoryStorage {
  constructor(entries = {}) {
    this.entries = new Map(Object.entries(entries));
  }
  getItem(key) {
    return this.entries.has(key) ? this.entries.get(key) : null;
  }
  setItem(key, value) {
    this.entries.set(key, String(value));
  }
  removeItem(key) {
    this.entries.delete(key);
  }
}

const binding = {
  profileId: "profile-1",
  workspaceId: "ws-a",
  workspaceName: "A",
  accountKey: "acct-1",
  chromeProfileId: "Profile 2",
};

test("identifier rules are the page's own copies", () => {
  const runnerIds = [
    ["profile-1", true], ["a", true], ["0_x", true], ["a".repeat(64), true],
    ["", false], ["-a", false], ["_a", false], ["A", false], ["a".repeat(65), false], ["a b", false], ["a\n", false],
  ];
  for (const [value, valid] of runnerIds) assert.equal(logic.validRunnerId(value), valid, JSON.stringify(value));

  const chromeIds = [
    ["Default", true], ["Profile 1", true], ["Profile 12", true], ["Profile 99999999", true],
    ["Profile 01", false], ["Profile +1", false], ["Profile 0", false], ["profile 1", false], ["Default ", false],
    ["Profile ", false], ["", false],
  ];
  for (const [value, valid] of chromeIds) assert.equal(logic.validChromeProfileId(value), valid, JSON.stringify(value));
});

test("the profile name field: blank means profile-1, trimmed, refused with the rule's text", () => {
  assert.equal(logic.profileIdFrom("   "), "profile-1");
  assert.equal(logic.profileIdFrom("  test-abc  "), "test-abc");
  assert.throws(() => logic.profileIdFrom("Work"), { message: "프로필 이름은 영문 소문자, 숫자, 대시, 밑줄로 입력해 주세요." });
  assert.equal(logic.chromeProfileIdFrom(" Default "), "Default");
  assert.throws(() => logic.chromeProfileIdFrom(""), { message: "Chrome 프로필을 선택해 주세요." });
  assert.ok(logic.validRunnerId(logic.testProfileName(Date.now())));
});

test("the scoped input applies its rules in field order", () => {
  const bound = { id: "ws-a", name: "A" };
  const identity = { accountKey: "acct-1", workspaces: [bound] };
  assert.throws(() => logic.scopedInputFrom(null, identity, "p", "Default"), { message: "워크스페이스를 먼저 연결해 주세요." });
  assert.throws(() => logic.scopedInputFrom(bound, null, "p", "Default"), { message: "워크스페이스를 먼저 연결해 주세요." });
  assert.throws(() => logic.scopedInputFrom(bound, identity, "Bad", ""), { message: /^프로필 이름은/ });
  assert.throws(() => logic.scopedInputFrom(bound, identity, "p", ""), { message: "Chrome 프로필을 선택해 주세요." });
  assert.deepEqual(Object.entries(logic.scopedInputFrom(bound, identity, "", "Default")), [
    ["profileId", "profile-1"], ["workspaceId", "ws-a"], ["accountKey", "acct-1"], ["chromeProfileId", "Default"],
  ]);
});

test("a saved binding is read only when it is well formed", () => {
  const key = logic.bindingStorageKey;
  assert.equal(key, "quorvel.desktop.binding.v1");
  const cases = [
    [undefined, null],
    ["", null],
    ["{not json", null],
    ["null", null],
    ["[]", null],
    [JSON.stringify({ ...binding, profileId: "Bad" }), null],
    [JSON.stringify({ ...binding, workspaceId: "" }), null],
    [JSON.stringify({ ...binding, accountKey: 7 }), null],
    [JSON.stringify(binding), binding],
    [JSON.stringify({ profileId: "p", workspaceId: "w", accountKey: "", chromeProfileId: "Profile 01" }),
      { profileId: "p", workspaceId: "w", workspaceName: "", accountKey: "", chromeProfileId: "" }],
  ];
  for (const [stored, expected] of cases) {
    const storage = new MemoryStorage(stored === undefined ? {} : { [key]: stored });
    assert.deepEqual(logic.readSavedBinding(storage), expected, String(stored));
  }
  const throwing = { getItem() { throw new Error("denied"); } };
  assert.equal(logic.readSavedBinding(throwing), null);

  const storage = new MemoryStorage();
  logic.saveBinding(storage, { chromeProfileId: "Default", accountKey: "k", workspaceName: "", workspaceId: "w", profileId: "p" });
  assert.equal(storage.getItem(key), '{"profileId":"p","workspaceId":"w","workspaceName":"","accountKey":"k","chromeProfileId":"Default"}');
  logic.clearSavedBinding(storage);
  assert.equal(storage.getItem(key), null);
});

test("the workspace is the saved one when it fits the account, else the first listed", () => {
  const identity = { accountKey: "acct-1", workspaces: [{ id: "ws-first", name: "" }, { id: "ws-a", name: "A" }] };
  const cases = [
    ["same account, still listed", binding, identity, "ws-a", false],
    ["another account", { ...binding, accountKey: "acct-2" }, identity, "ws-first", true],
    ["workspace gone", { ...binding, workspaceId: "ws-gone" }, identity, "ws-first", true],
    ["no binding", null, identity, "ws-first", false],
    ["no workspaces", binding, { accountKey: "acct-1", workspaces: [] }, null, true],
    ["workspaces absent", null, { accountKey: "acct-1" }, null, false],
  ];
  for (const [name, saved, answer, workspaceId, dropSaved] of cases) {
    const choice = logic.chooseWorkspace(saved, answer);
    assert.equal(choice.workspace ? choice.workspace.id : null, workspaceId, name);
    assert.equal(choice.dropSaved, dropSaved, name);
  }
  assert.equal(logic.workspaceLabel({ id: "w", name: "" }), "이름 없는 워크스페이스");
});

test("open_studio gets the workspace and profile only when a workspace is bound", () => {
  const profile = () => "profile-7";
  assert.deepEqual(logic.studioArgs(false, { id: "ws-a" }, profile), { development: false, workspaceId: "ws-a", profileId: "profile-7" });
  assert.deepEqual(logic.studioArgs(false, null, () => assert.fail("profile read without a workspace")), { development: false });
  assert.deepEqual(logic.studioArgs(true, { id: "" }, profile), { development: true });
});

test("a completion is saved only for a verified blog and read back for the same binding", () => {
  const key = logic.completionStorageKey;
  assert.equal(key, "quorvel.desktop.naverCompletion.v1");
  assert.equal(logic.completionId(binding), "profile-1\u001facct-1\u001fws-a\u001fProfile 2");
  assert.equal(logic.completionId({ ...binding, chromeProfileId: undefined }), "profile-1\u001facct-1\u001fws-a\u001f");

  const refused = new MemoryStorage();
  for (const result of [{ snsLoginVerified: true, blogId: "" }, { snsLoginVerified: "true", blogId: "b" }, {}, null]) {
    assert.throws(() => logic.saveCompletion(refused, binding, result),
      { message: "블로그 소유 확인이 끝나지 않았어요. 네이버 로그인 상태를 다시 확인해 주세요." });
  }
  assert.equal(refused.getItem(key), null);

  const storage = new MemoryStorage({ [key]: "[1,2]" });
  logic.saveCompletion(storage, binding, { snsLoginVerified: true, blogId: "blog", blogUrl: 5 }, new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)));
  const map = JSON.parse(storage.getItem(key));
  assert.deepEqual(Object.keys(map), [logic.completionId(binding)]);
  assert.deepEqual(Object.entries(map[logic.completionId(binding)]), [
    ["profileId", "profile-1"], ["workspaceId", "ws-a"], ["workspaceName", "A"], ["accountKey", "acct-1"],
    ["chromeProfileId", "Profile 2"], ["blogId", "blog"], ["blogUrl", ""], ["completedAt", "2026-01-02T03:04:05.006Z"],
  ]);
  assert.equal(logic.readCompletion(storage, binding).blogId, "blog");
  assert.equal(logic.readCompletion(storage, { ...binding, chromeProfileId: "Default" }), null);
  assert.equal(logic.readCompletion(storage, { ...binding, accountKey: "acct-2" }), null);
  assert.equal(logic.readCompletion(new MemoryStorage({ [key]: "{oops" }), binding), null);
});

test("native texts that the page recognises", () => {
  const cases = [
    ["login_required", true, false],
    ["naver_login_required", true, true],
    ["Quorvel 로그인이 필요해요. 로그인 시작을 눌러 주세요.", true, false],
    ["네이버 로그인을 기다리고 있어요.", true, true],
    ["로그인 정보를 확인했지만\n필요한 권한이 없어요.", false, false],
    ["account_changed", false, false],
    ["접근할 권한이 없어요.", false, false],
  ];
  for (const [message, login, naver] of cases) {
    assert.equal(logic.needsLogin(message), login, message);
    assert.equal(logic.needsNaverLogin(message), naver, message);
  }
  assert.equal(logic.errorMessage("plain text"), "plain text");
  assert.equal(logic.errorMessage(new Error("from an error")), "from an error");
});

test("Chrome profiles: only ids that pass the rule are listed", () => {
  const options = logic.chromeProfileOptions([
    { id: "Default", displayName: "Person 1", accountName: "me@example.com" },
    { id: "Guest Profile", displayName: "Guest", accountName: "" },
    { id: "Profile 2", displayName: "", accountName: "" },
  ]);
  assert.deepEqual(options, [
    { value: "Default", text: "Person 1 · Chrome label: me@example.com" },
    { value: "Profile 2", text: "Profile 2" },
  ]);
  assert.deepEqual(logic.chromeProfileOptions(undefined), []);
  assert.equal(logic.chromeProfileNote(options.length),
    "Chrome 프로필 2개를 찾았어요. 선택 후 계속하면 해당 Chrome에서 확장 설치 페이지가 열립니다.");
  assert.equal(logic.chromeProfileNote(0), "Chrome 프로필을 찾지 못했어요. Google Chrome에 로그인한 뒤 새로고침해 주세요.");
});

test("step texts", () => {
  assert.equal(logic.stepLabel(1), "1 / 3 · 서비스 로그인");
  assert.equal(logic.connectionText("expired"), "네이버 · 재로그인 필요");
  assert.equal(logic.blogSummary({ blogUrl: "https://blog.naver.com/x" }), "확인된 블로그 · https://blog.naver.com/x");
  assert.equal(logic.blogSummary({ blogUrl: "" }), "확인된 블로그");
});

// The page itself, on a stand-in document built from index.html's ids and
// classes, a stand-in invoke and a clock the test turns.

const page = readFileSync(new URL("./index.html", import.meta.url), "utf8");

class FakeElement {
  constructor(tag, attributes = {}) {
    this.tagName = tag.toUpperCase();
    this.attributes = new Map(Object.entries(attributes));
    this.id = attributes.id ?? "";
    this.classList = new Set((attributes.class ?? "").split(/\s+/).filter(Boolean));
    this.classList.remove = this.classList.delete;
    this.classList.toggle = (name, force = !this.classList.has(name)) => {
      if (force) this.classList.add(name);
      else this.classList.delete(name);
      return force;
    };
    this.hidden = this.attributes.has("hidden");
    this.textContent = "";
    this.disabled = false;
    this.style = { visibility: "" };
    this.children = [];
    this.listeners = {};
    this.selected = attributes.value ?? "";
  }
  get value() {
    return this.selected;
  }
  get options() {
    return this.children;
  }
  set value(next) {
    if (this.tagName !== "SELECT" || this.children.some((option) => option.value === next)) this.selected = next;
    else this.selected = "";
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }
  removeAttribute(name) {
    this.attributes.delete(name);
  }
  addEventListener(type, handler) {
    (this.listeners[type] ??= []).push(handler);
  }
  dispatch(type) {
    for (const handler of this.listeners[type] ?? []) handler({ type, target: this });
  }
  click() {
    if (!this.disabled) this.dispatch("click");
  }
  focus() {
    this.focused = true;
  }
  querySelector(selector) {
    assert.equal(selector, "small");
    return (this.small ??= new FakeElement("small"));
  }
  replaceChildren(...nodes) {
    this.children = nodes;
    this.selected = nodes.length > 0 ? nodes[0].value : "";
  }
}

class Option {
  constructor(text, value) {
    this.text = text;
    this.value = value;
  }
}

function fakeDocument() {
  const elements = [];
  for (const [, tag, attributeText, leading] of page.matchAll(/<([a-z][a-z0-9]*)([^>]*)>([^<]*)/g)) {
    const attributes = {};
    for (const [, name, value] of attributeText.matchAll(/([a-z][a-z-]*)(?:="([^"]*)")?/g)) attributes[name] = value ?? "";
    if (!attributes.id && !attributes.class && tag !== "main") continue;
    const element = new FakeElement(tag, attributes);
    element.textContent = leading.trim();
    elements.push(element);
  }
  const byClass = (name) => elements.filter((element) => element.classList.has(name));
  return {
    readyState: "complete",
    documentElement: new FakeElement("html", { class: "dark" }),
    addEventListener() {},
    getElementById: (id) => elements.find((element) => element.id === id) ?? null,
    querySelector: (selector) => (selector === "main" ? elements.find((e) => e.tagName === "MAIN") : byClass(selector.slice(1))[0]),
    querySelectorAll(selector) {
      if (selector === "button, input, select") return elements.filter((e) => ["BUTTON", "INPUT", "SELECT"].includes(e.tagName));
      return byClass(selector.slice(1));
    },
  };
}

function fakeClock() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  const add = (fn, ms, every) => {
    timers.set(next, { fn, at: now + ms, every });
    return next++;
  };
  return {
    setTimeout: (fn, ms) => add(fn, ms, 0),
    setInterval: (fn, ms) => add(fn, ms, ms),
    clear: (id) => timers.delete(id),
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        const [id, timer] = due;
        now = timer.at;
        if (timer.every) timer.at += timer.every;
        else timers.delete(id);
        timer.fn();
        await settle();
      }
      now = end;
    },
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

// A command's answer: a value, a function of the arguments, or a rejection.
const reject = (message) => ({ rejection: message });

async function openPage(answers, storage = new MemoryStorage(), hash = "") {
  const document = fakeDocument();
  const calls = [];
  const window = {
    location: { hash },
    localStorage: storage,
    __QUORVEL__: {
      invoke(command, args) {
        calls.push([command, args]);
        const answer = typeof answers[command] === "function" ? answers[command](args) : answers[command];
        return answer && answer.rejection !== undefined ? Promise.reject(answer.rejection) : Promise.resolve(answer);
      },
    },
  };
  const clock = fakeClock();
  new Function("module", "window", "document", "Option", "setInterval", "setTimeout", "clearInterval", "clearTimeout", source)(
    undefined, window, document, Option, clock.setInterval, clock.setTimeout, clock.clear, clock.clear);
  await settle();
  const $ = (id) => document.getElementById(id);
  const click = async (element) => {
    element.click();
    await settle();
  };
  const sent = () => calls.map(([command]) => command);
  return { document, calls, clock, storage, answers, $, click, sent };
}

const signedIn = (workspaces) => {
  let asked = 0;
  return () => (++asked === 1 ? { pending: true } : { accountKey: "acct-1", workspaces });
};

const base = {
  app_info: { version: "0.2.0", platform: "linux", dataDirectory: "/data", development: false, updaterConfigured: true },
  runner_login: null,
  runner_close_login: null,
  open_studio: null,
};

test("start: login, poll while pending, then the studio with the first workspace", async () => {
  const p = await openPage({ ...base, runner_inspect: signedIn([{ id: "ws-a", name: "A" }, { id: "ws-b", name: "B" }]) });
  assert.equal(p.document.documentElement.classList.has("dark"), false);
  assert.deepEqual(p.calls.slice(0, 2), [["app_info", {}], ["runner_login", { profileId: "profile-1", fresh: false }]]);
  assert.equal(p.$("version").textContent, "버전 0.2.0 · linux");
  assert.equal(p.$("service-bar").hidden, false);
  assert.equal(p.document.querySelector("main").style.visibility, "hidden");
  await p.clock.advance(2000);
  assert.deepEqual(p.sent(), ["app_info", "runner_login", "runner_inspect"]);
  await p.clock.advance(2000);
  assert.deepEqual(p.calls.slice(2), [
    ["runner_inspect", { profileId: "profile-1" }],
    ["runner_inspect", { profileId: "profile-1" }],
    ["runner_close_login", {}],
    ["open_studio", { development: false, workspaceId: "ws-a", profileId: "profile-1" }],
  ]);
  assert.equal(p.$("runner-state").textContent, "대기");
  await p.clock.advance(10000);
  assert.equal(p.calls.length, 6, "the poll stops once the identity is accepted");
});

test("start after a loss: over the studio the page comes back as its bar and signs nobody in", async () => {
  const cases = [
    ["the studio", "#open=studio", ["app_info"]],
    ["the sign-in", "#open=service-login", ["app_info", "runner_login"]],
    ["nothing", "", ["app_info", "runner_login"]],
    ["another fragment", "#studio", ["app_info", "runner_login"]],
  ];
  for (const [name, hash, sent] of cases) {
    const p = await openPage({ ...base, runner_inspect: { pending: true } }, new MemoryStorage(), hash);
    assert.deepEqual(p.sent(), sent, name);
    assert.equal(p.$("service-bar").hidden, false, name);
    assert.equal(p.document.querySelector("main").style.visibility, "hidden", name);
  }
  const p = await openPage(base, new MemoryStorage(), "#open=studio");
  assert.equal(p.$("runner-state").textContent, "대기");
  await p.clock.advance(10000);
  assert.deepEqual(p.sent(), ["app_info"], "no sign-in poll over the studio");
  assert.deepEqual(logic.openViewsFrom("#open=studio,service-login"), ["studio", "service-login"]);
});

test("start: the saved binding chooses the workspace only when it fits the answer", async () => {
  const key = logic.bindingStorageKey;
  const workspaces = [{ id: "ws-first", name: "" }, { id: "ws-a", name: "A" }];
  const cases = [
    ["same account, listed", binding, workspaces, { development: false, workspaceId: "ws-a", profileId: "profile-1" }, true],
    ["another account", { ...binding, accountKey: "acct-2" }, workspaces,
      { development: false, workspaceId: "ws-first", profileId: "profile-1" }, false],
    ["no workspaces", binding, [], { development: false }, false],
  ];
  for (const [name, saved, listed, studio, kept] of cases) {
    const storage = new MemoryStorage({ [key]: JSON.stringify({ ...saved, profileId: "profile-9" }) });
    const p = await openPage({ ...base, runner_inspect: signedIn(listed) }, storage);
    assert.equal(p.$("profile").value, "profile-9", name);
    await p.clock.advance(4000);
    assert.deepEqual(p.calls.at(-1), ["open_studio", studio.workspaceId ? { ...studio, profileId: "profile-9" } : studio], name);
    assert.equal(storage.getItem(key) !== null, kept, name);
  }
});

test("a refused login poll shows the text, keeps the binding and offers the login again", async () => {
  const storage = new MemoryStorage({ [logic.bindingStorageKey]: JSON.stringify(binding) });
  const p = await openPage({ ...base, runner_inspect: reject("account_changed") }, storage);
  await p.clock.advance(2000);
  assert.deepEqual(p.sent(), ["app_info", "runner_login", "runner_inspect", "runner_close_login"]);
  assert.equal(p.$("runner-status").textContent, "account_changed");
  assert.equal(p.$("login-runner").hidden, false);
  assert.equal(p.$("service-bar").hidden, true);
  assert.equal(p.document.querySelector("main").style.visibility, "");
  assert.notEqual(storage.getItem(logic.bindingStorageKey), null);
  await p.clock.advance(10000);
  assert.equal(p.calls.length, 4, "the poll has stopped");
});

test("a failing login at start can be started again and ends in the studio", async () => {
  let logins = 0;
  const p = await openPage({
    ...base,
    runner_login: () => (++logins === 1 ? reject("Runner bridge returned invalid JSON.") : null),
    runner_inspect: () => ({ accountKey: "acct-1", workspaces: [] }),
  });
  assert.equal(p.$("runner-status").textContent, "Runner bridge returned invalid JSON.");
  assert.equal(p.$("runner-state").textContent, "확인 필요");
  assert.equal(p.$("login-runner").hidden, false);
  assert.equal(p.$("login-runner").disabled, false);
  await p.click(p.$("login-runner"));
  await p.clock.advance(2000);
  assert.deepEqual(p.sent().slice(2), ["runner_login", "runner_inspect", "runner_close_login", "open_studio"]);
  assert.deepEqual(p.calls.at(-1), ["open_studio", { development: false }]);
});

test("the Naver indicator: check, re-login, blog inspection and its completion record", async () => {
  let naver = [];
  const storage = new MemoryStorage();
  const p = await openPage({
    ...base,
    runner_inspect: () => ({ accountKey: "acct-1", workspaces: [{ id: "ws-a", name: "A" }] }),
    runner_chrome_profiles: { profiles: [{ id: "Default", displayName: "Me", accountName: "" }] },
    runner_setup: null,
    runner_naver: () => naver.shift(),
  }, storage);
  await p.clock.advance(2000);
  const indicator = p.document.querySelectorAll(".connection-status")[0];

  // With the Chrome profile list never filled, the click fills it first and checks.
  naver = [{ snsLoginVerified: true, blogId: "b" }];
  await p.click(indicator);
  assert.deepEqual(p.sent().slice(-2), ["runner_chrome_profiles", "runner_naver"]);
  assert.equal(p.document.querySelectorAll(".connection-label")[0].textContent, "네이버 · 연결됨");
  assert.equal(p.document.querySelectorAll("button, input, select").filter((e) => e.disabled).length, 0);

  await p.click(p.$("refresh-chrome-profiles"));
  assert.equal(p.$("chrome-profile").value, "Default");

  naver = [{ snsLoginVerified: true, blogId: "" }];
  await p.click(indicator);
  assert.deepEqual(p.calls.at(-1), ["runner_naver", {
    input: { profileId: "profile-1", workspaceId: "ws-a", accountKey: "acct-1", chromeProfileId: "Default" }, inspect: true,
  }]);
  assert.equal(p.$("runner-status").textContent, logic.runnerMessages.naver_owner_not_verified);
  assert.equal(p.document.querySelectorAll(".connection-dot")[0].getAttribute("data-state"), "unknown");

  naver = [reject("naver_login_required")];
  await p.click(indicator);
  assert.equal(p.document.querySelectorAll(".connection-dot")[1].getAttribute("data-state"), "expired");
  assert.equal(p.document.querySelectorAll(".connection-label")[1].textContent, "네이버 · 재로그인 필요");

  // Expired: the click enters the Naver step and opens the Naver login.
  naver = [null];
  await p.click(indicator);
  assert.deepEqual(p.sent().slice(-3), ["runner_close_login", "runner_setup", "runner_naver"]);
  assert.equal(p.calls.at(-1)[1].inspect, false);
  assert.equal(p.$("naver-panel").hidden, false);
  assert.equal(p.$("step-label").hidden, true);
  assert.equal(p.$("step-1").classList.has("done"), true);
  assert.equal(p.$("inspect-naver").hidden, false);
  assert.equal(p.$("login-naver").hidden, true);

  naver = [{ snsLoginVerified: true, blogId: "blog-1", blogUrl: "https://blog.naver.com/blog-1" }];
  await p.click(p.$("inspect-naver"));
  assert.equal(p.$("blog-summary").textContent, "확인된 블로그 · https://blog.naver.com/blog-1");
  assert.equal(p.$("finish-studio").hidden, false);
  assert.equal(p.$("runner-state").textContent, "로그인 확인 완료");
  assert.equal(p.$("step-3").classList.has("done"), true);
  const saved = { profileId: "profile-1", workspaceId: "ws-a", workspaceName: "A", accountKey: "acct-1", chromeProfileId: "Default" };
  assert.equal(logic.readCompletion(storage, saved).blogId, "blog-1");

  // A failure at step 3 puts the step back to its login button.
  await p.click(p.$("return-onboarding"));
  naver = [reject("Naver is unreachable.")];
  p.$("finish-studio").hidden = true;
  await p.click(p.$("login-naver"));
  assert.equal(p.$("login-naver").hidden, false);
  assert.equal(p.$("step-3").querySelector("small").textContent, "확인 필요");
});

test("connector set-up re-checks every second until Chrome connects, or shows why it stopped", async () => {
  for (const [name, second, status] of [
    ["connects", { connected: true }, "Chrome 연결 완료. 이제 네이버 블로그를 확인해 주세요."],
    ["fails", reject("Chrome을 찾을 수 없어요."), "Chrome을 찾을 수 없어요. 설치 페이지를 다시 열어 연결해 주세요."],
  ]) {
    let checks = 0;
    const p = await openPage({
      ...base,
      runner_login: reject("stop here"),
      runner_chrome_profiles: { profiles: [{ id: "Profile 3", displayName: "Work", accountName: "" }] },
      runner_connector_setup: (args) =>
        args.nonce === undefined ? { nonce: "n-1", extensionDir: "/ext" } : ++checks === 1 ? { connected: false } : second,
    });
    await p.click(p.$("refresh-chrome-profiles"));
    await p.click(p.$("install-connector"));
    assert.equal(p.$("runner-state").textContent, "확장 설치 대기", name);
    assert.match(p.$("connector-status").textContent, /‘압축해제된 확장 프로그램 로드’에서 \/ext 폴더를/, name);
    assert.deepEqual(p.calls.filter(([c]) => c === "runner_connector_setup").map(([, args]) => args), [
      { chromeProfileId: "Profile 3" }, { chromeProfileId: "Profile 3", nonce: "n-1" },
    ], name);
    await p.clock.advance(999);
    assert.equal(checks, 1, name);
    await p.clock.advance(1);
    assert.equal(checks, 2, name);
    assert.equal(p.$("connector-status").textContent, status, name);
    await p.clock.advance(5000);
    assert.equal(checks, 2, `${name}: the chain has ended`);
  }
});

test("drawer: update check, readiness check and the test login", async () => {
  let update = "최신 버전입니다.";
  const p = await openPage({
    ...base,
    runner_login: reject("stop here"),
    update_app: () => update,
    runner_info: { browserInstalled: true },
    runner_setup: null,
    runner_chrome_profiles: reject("Chrome이 설치되어 있지 않아요."),
  });
  await p.click(p.$("check"));
  assert.equal(p.$("status").textContent, "최신 버전입니다.");
  assert.equal(p.$("install").hidden, true);
  update = "새 버전 0.3.0을 설치할 수 있습니다.";
  await p.click(p.$("check"));
  assert.equal(p.$("install").hidden, false);
  update = reject("업데이트 서버에 연결하지 못했습니다. 잠시 후 다시 확인해 주세요.");
  await p.click(p.$("check"));
  assert.equal(p.$("status").textContent, "새 버전 0.3.0을 설치할 수 있습니다.");
  assert.equal(p.$("install").hidden, true);
  assert.equal(p.$("runner-status").textContent, "업데이트 서버에 연결하지 못했습니다. 잠시 후 다시 확인해 주세요.");

  const from = p.calls.length;
  await p.click(p.$("setup-runner"));
  assert.deepEqual(p.sent().slice(from), ["runner_info", "runner_setup", "runner_chrome_profiles"]);
  assert.equal(p.$("chrome-profile-note").textContent, "Chrome이 설치되어 있지 않아요.");
  assert.equal(p.$("runner-status").textContent, "Chrome이 설치되어 있지 않아요.");

  p.storage.setItem(logic.bindingStorageKey, JSON.stringify(binding));
  await p.click(p.$("test-login"));
  const [command, args] = p.calls.at(-1);
  assert.equal(command, "runner_login");
  assert.equal(args.fresh, true);
  assert.match(args.profileId, /^test-[0-9a-z]+$/);
  assert.equal(p.$("profile").value, args.profileId);
  assert.equal(p.storage.getItem(logic.bindingStorageKey), null);
});

// The flow's dead ends, each walked as a user meets it.

const messages = {
  loginRequired: "Quorvel 로그인이 필요해요. ‘Quorvel 로그인 시작’에서 로그인한 뒤 ‘로그인 완료 · 다음’을 눌러 주세요.",
  workspaceDenied: "선택한 워크스페이스에 접근할 권한이 없습니다. 초대 수락 여부와 로그인 계정을 확인해 주세요.",
  accountChanged: "로그인 계정이 변경됐습니다. 워크스페이스를 다시 확인하고 연결해 주세요.",
  serviceUnavailable: "서버 응답이 지연되고 있어요. 잠시 후 다시 확인해 주세요.",
  chromeNotFound: "Google Chrome을 찾지 못했어요. Chrome 설치 상태를 확인해 주세요.",
  chromeProfileNotFound: "선택한 Chrome 프로필을 찾지 못했어요. Chrome 프로필 목록을 새로고침한 뒤 다시 선택해 주세요.",
  naverLoginRequired: "네이버 로그인을 기다리고 있어요. 네이버 로그인 창에서 로그인한 뒤 ‘로그인 완료 · 블로그 확인’을 눌러 주세요.",
  ownerNotVerified: "내 블로그를 확인하지 못했어요. 블로그가 개설된 계정인지 확인한 뒤 다시 시도해 주세요.",
  noChromeProfiles: "Chrome 프로필을 찾지 못했어요. Google Chrome에 로그인한 뒤 새로고침해 주세요.",
};

const oneWorkspace = () => ({ accountKey: "acct-1", workspaces: [{ id: "ws-a", name: "A" }] });
const indicatorOf = (p) => p.document.querySelectorAll(".connection-status")[0];
const indicatorText = (p) => p.document.querySelectorAll(".connection-label")[0].textContent;

// Signs in, loads the Chrome profiles from the drawer and walks the Naver
// step through the indicator to its end: the blog is confirmed.
async function finishedNaverStep() {
  const naver = [reject(messages.naverLoginRequired), null, { snsLoginVerified: true, blogId: "blog-1", blogUrl: "" }];
  const p = await openPage({
    ...base,
    runner_inspect: oneWorkspace,
    runner_chrome_profiles: { profiles: [{ id: "Default", displayName: "Me", accountName: "" }] },
    runner_setup: null,
    runner_naver: () => naver.shift(),
  });
  await p.clock.advance(2000);
  await p.click(p.$("refresh-chrome-profiles"));
  await p.click(indicatorOf(p));
  await p.click(indicatorOf(p));
  await p.click(p.$("inspect-naver"));
  assert.equal(p.$("naver-complete").hidden, false, "the walk reached the confirmed blog");
  return p;
}

test("a Chrome profile list that cannot be filled fails the drawer's action with its reason", async () => {
  const guestOnly = { profiles: [{ id: "Guest Profile", displayName: "Guest", accountName: "" }] };
  const cases = [
    ["refresh-chrome-profiles", reject(messages.chromeNotFound), messages.chromeNotFound],
    ["setup-runner", reject(messages.chromeNotFound), messages.chromeNotFound],
    ["refresh-chrome-profiles", { profiles: [] }, messages.noChromeProfiles],
    ["setup-runner", guestOnly, messages.noChromeProfiles],
  ];
  for (const [control, profiles, message] of cases) {
    const name = `${control}: ${message}`;
    const p = await openPage({
      ...base, runner_login: reject("stop here"), runner_info: { browserInstalled: true }, runner_setup: null,
      runner_chrome_profiles: profiles,
    });
    const badge = p.$("runner-state").textContent;
    await p.click(p.$(control));
    assert.equal(p.$("runner-status").textContent, message, name);
    assert.equal(p.$("runner-state").textContent, badge, name);
    assert.equal(p.$("chrome-profile-note").textContent, message, name);
  }
});

test("a Chrome profile is loaded before it is needed, and a request for a choice opens the list", async () => {
  // The drawer's connector set-up before any list was loaded: the list is
  // filled and its first profile used, instead of asking for a choice.
  const p = await openPage({
    ...base, runner_login: reject("stop here"),
    runner_chrome_profiles: { profiles: [{ id: "Profile 4", displayName: "Work", accountName: "" }] },
    runner_connector_setup: (args) => (args.nonce === undefined ? { nonce: "n", extensionDir: "/ext" } : { connected: false }),
  });
  await p.click(p.$("install-connector"));
  assert.deepEqual(p.calls.filter(([c]) => c === "runner_chrome_profiles" || c === "runner_connector_setup").slice(0, 2),
    [["runner_chrome_profiles", {}], ["runner_connector_setup", { chromeProfileId: "Profile 4" }]]);
  assert.equal(p.$("runner-state").textContent, "확장 설치 대기");

  // Messages that ask the user to choose again are shown beside the list.
  const settings = p.document.querySelector(".settings");
  for (const message of ["Chrome 프로필을 다시 선택해 주세요.", messages.chromeProfileNotFound]) {
    settings.open = false;
    p.answers.runner_connector_setup = reject(message);
    await p.click(p.$("install-connector"));
    assert.equal(settings.open, true, message);
    assert.equal(p.$("chrome-profile-note").textContent, message);
    assert.equal(p.$("runner-status").textContent, message);
  }

  const q = await openPage({
    ...base, runner_inspect: oneWorkspace, runner_chrome_profiles: { profiles: [{ id: "Default", displayName: "", accountName: "" }] },
    runner_naver: reject(messages.chromeProfileNotFound),
  });
  await q.clock.advance(2000);
  await q.click(indicatorOf(q));
  assert.equal(q.document.querySelector(".settings").open, true);
  assert.equal(q.$("chrome-profile-note").textContent, messages.chromeProfileNotFound);
  assert.equal(indicatorText(q), "네이버 · 확인 필요");
});

test("a refused session is not imported again: the next sign-in starts signed out", async () => {
  const cases = [
    [messages.loginRequired, true],
    [messages.workspaceDenied, true],
    [messages.accountChanged, true],
    ["account_changed", true],
    ["Quorvel 로그인이 필요해요. 로그인 시작을 눌러 주세요.", true],
    [messages.serviceUnavailable, false],
    ["Runner bridge returned invalid JSON.", false],
  ];
  for (const [message, fresh] of cases) {
    const inspections = [reject(message), reject(messages.serviceUnavailable)];
    const p = await openPage({ ...base, runner_inspect: () => inspections.shift() });
    await p.clock.advance(2000);
    assert.equal(p.$("login-runner").hidden, false, message);
    assert.equal(p.$("inspect-runner").hidden, true, message);
    assert.doesNotMatch(p.$("runner-status").textContent, /로그인 완료 · 다음/, message);
    await p.click(p.$("login-runner"));
    assert.deepEqual(p.calls.at(-1), ["runner_login", { profileId: "profile-1", fresh }], message);
    // Once the user has signed in anew, a failure that says nothing of the session keeps it.
    await p.clock.advance(2000);
    await p.click(p.$("login-runner"));
    assert.deepEqual(p.calls.at(-1), ["runner_login", { profileId: "profile-1", fresh: false }], message);
  }

  const p = await openPage({ ...base, runner_inspect: reject(messages.loginRequired) });
  await p.clock.advance(2000);
  assert.equal(p.$("runner-status").textContent, "Quorvel 로그인이 필요해요. 로그인 시작을 눌러 주세요.");
});

test("a returning user's indicator answers at once and checks the saved binding's Chrome profile", async () => {
  const completed = { ...binding, blogId: "blog-1", blogUrl: "", completedAt: "2026-01-02T03:04:05.006Z" };
  const listed = [{ id: "Default", displayName: "", accountName: "" }, { id: "Profile 2", displayName: "", accountName: "" }];
  const returning = (profiles) => new MemoryStorage({
    [logic.bindingStorageKey]: JSON.stringify(binding),
    [logic.completionStorageKey]: JSON.stringify({ [logic.completionId(binding)]: completed }),
  });
  const open = (profiles) => openPage({
    ...base, runner_inspect: oneWorkspace, runner_chrome_profiles: { profiles },
    runner_naver: { snsLoginVerified: true, blogId: "blog-1" },
  }, returning());
  const checked = (p) => p.calls.filter(([c]) => c === "runner_naver").map(([, args]) => args.input.chromeProfileId);

  const clicked = await open(listed);
  await clicked.clock.advance(2000);
  await clicked.click(indicatorOf(clicked));
  assert.deepEqual(clicked.sent().slice(-2), ["runner_chrome_profiles", "runner_naver"]);
  assert.deepEqual(checked(clicked), ["Profile 2"]);
  assert.equal(clicked.$("chrome-profile").value, "Profile 2");
  assert.equal(indicatorText(clicked), "네이버 · 연결됨");

  // The drawer's list selects it too, and the five-minute re-check uses it.
  const timed = await open(listed);
  await timed.clock.advance(2000);
  await timed.click(timed.$("refresh-chrome-profiles"));
  assert.equal(timed.$("chrome-profile").value, "Profile 2");
  await timed.clock.advance(300000);
  assert.deepEqual(checked(timed), ["Profile 2"]);
  const untouched = await open(listed);
  await untouched.clock.advance(300000);
  assert.deepEqual(checked(untouched), ["Profile 2"], "the re-check loads the list itself");

  // A saved profile that Chrome no longer lists is not swapped for another.
  const gone = await open(listed.slice(0, 1));
  await gone.clock.advance(2000);
  await gone.click(indicatorOf(gone));
  assert.deepEqual(checked(gone), []);
  assert.equal(gone.$("chrome-profile").value, "");
  assert.equal(gone.$("runner-status").textContent, messages.chromeProfileNotFound);
  assert.equal(gone.document.querySelector(".settings").open, true);
  assert.equal(indicatorText(gone), "네이버 · 확인 필요");
});

test("a launcher loaded again over the studio takes back its saved workspace and Naver step, and asks nothing", async () => {
  const completed = { ...binding, blogId: "blog-1", blogUrl: "https://blog.naver.com/blog-1", completedAt: "2026-01-02T03:04:05.006Z" };
  const stored = (records) => new MemoryStorage({ [logic.bindingStorageKey]: JSON.stringify(binding), ...records });
  const withCompletion = { [logic.completionStorageKey]: JSON.stringify({ [logic.completionId(binding)]: completed }) };
  const answers = {
    ...base, runner_chrome_profiles: { profiles: [{ id: "Profile 2", displayName: "", accountName: "" }] },
    runner_naver: { snsLoginVerified: true, blogId: "blog-1" },
  };
  const checked = (p) => p.calls.filter(([c]) => c === "runner_naver").map(([, args]) => args.input);
  const scoped = { profileId: "profile-1", workspaceId: "ws-a", accountKey: "acct-1", chromeProfileId: "Profile 2" };
  const panelShown = (p) => ["service-panel", "inspect-panel", "naver-panel"].find((id) => !p.$(id).hidden);

  // A finished Naver step: the timed re-check runs for the studio's workspace; the way back leads to that step.
  const done = await openPage(answers, stored(withCompletion), "#open=studio");
  assert.deepEqual(done.sent(), ["app_info"]);
  assert.equal(done.$("service-bar").hidden, false);
  assert.equal(done.$("runner-state").textContent, "대기");
  await done.clock.advance(300000);
  assert.deepEqual(checked(done), [scoped]);
  assert.equal(indicatorText(done), "네이버 · 연결됨");
  await done.click(done.$("return-onboarding"));
  assert.equal(panelShown(done), "naver-panel");
  assert.equal(done.$("naver-complete").hidden, false);
  assert.equal(done.$("blog-summary").textContent, "확인된 블로그 · https://blog.naver.com/blog-1");
  assert.equal(done.$("finish-studio").hidden, false);
  assert.equal(done.$("step-3").classList.has("done"), true);
  await done.click(done.$("finish-studio"));
  assert.deepEqual(done.calls.at(-1), ["open_studio", { development: false, workspaceId: "ws-a", profileId: "profile-1" }]);

  // A Naver step not yet finished: no timed check, but the indicator checks the bound workspace when asked.
  const begun = await openPage(answers, stored({}), "#open=studio");
  await begun.clock.advance(300000);
  assert.deepEqual(checked(begun), []);
  await begun.click(indicatorOf(begun));
  assert.deepEqual(checked(begun), [scoped]);
  assert.notEqual(begun.$("service-status").textContent, "워크스페이스를 먼저 연결해 주세요.");
  await begun.click(begun.$("return-onboarding"));
  assert.equal(panelShown(begun), "naver-panel");
  assert.equal(begun.$("login-naver").hidden, false);
  assert.equal(begun.$("naver-complete").hidden, true);

  // Nothing saved: the way back is the first step, as on any start.
  const none = await openPage(answers, new MemoryStorage(), "#open=studio");
  await none.click(none.$("return-onboarding"));
  assert.equal(panelShown(none), "service-panel");
  assert.equal(none.sent().includes("runner_login"), false);
});

test("over the studio, the indicator's answer is said beside it in the bar; the timed re-check says nothing", async () => {
  const listed = [{ id: "Default", displayName: "", accountName: "" }];
  const saved = () => new MemoryStorage({ [logic.bindingStorageKey]: JSON.stringify(binding) });
  const naverAccountChanged = "기존에 연결한 블로그와 다른 계정입니다. 기존 계정으로 로그인하거나 설정에서 새 프로필을 사용해 주세요.";
  const cases = [
    ["a Guest profile only", [{ id: "Guest Profile", displayName: "Guest", accountName: "" }], null, undefined,
      messages.noChromeProfiles, true],
    ["the saved profile is missing", listed, null, saved, messages.chromeProfileNotFound, true],
    ["naver_account_changed", listed, reject(naverAccountChanged), undefined, naverAccountChanged, false],
    ["login_required", listed, reject(messages.loginRequired), undefined, messages.loginRequired, false],
  ];
  const bar = (p) => p.$("service-status").textContent;
  for (const [what, profiles, naver, storage, message, drawer] of cases) {
    const p = await openPage({ ...base, runner_inspect: oneWorkspace, runner_chrome_profiles: { profiles }, runner_naver: naver },
      storage ? storage() : undefined);
    await p.clock.advance(2000);
    assert.equal(p.$("service-bar").hidden, false, what);
    await p.click(p.document.querySelector(".connection-status"));
    assert.equal(bar(p), message, what);
    assert.equal(p.$("runner-status").textContent, message, what);
    assert.equal(Boolean(p.document.querySelector(".settings").open), drawer, what);
    // The next click starts afresh; leaving the studio takes the bar and its line away.
    p.answers.runner_naver = { snsLoginVerified: true, blogId: "blog-1" };
    p.answers.runner_chrome_profiles = { profiles: listed };
    p.$("chrome-profile").replaceChildren(new Option("Default", "Default"));
    await p.click(p.document.querySelector(".connection-status"));
    assert.equal(bar(p), "", what);
    assert.equal(indicatorText(p), "네이버 · 연결됨", what);
    p.answers.runner_naver = naver;
    p.answers.runner_chrome_profiles = { profiles };
    p.$("chrome-profile").replaceChildren();
    await p.click(p.document.querySelector(".connection-status"));
    assert.equal(bar(p), message, what);
    await p.click(p.$("return-onboarding"));
    assert.equal(p.$("service-bar").hidden, true, what);
    assert.equal(bar(p), "", what);
  }

  // Nobody asked for the five-minute re-check: its answer shows on the indicator only.
  const completed = { ...binding, blogId: "blog-1", blogUrl: "", completedAt: "2026-01-02T03:04:05.006Z" };
  const returning = () => new MemoryStorage({
    [logic.bindingStorageKey]: JSON.stringify(binding),
    [logic.completionStorageKey]: JSON.stringify({ [logic.completionId(binding)]: completed }),
  });
  const timedCases = [
    ["the saved profile is missing", listed, null, "네이버 · 확인 전"],
    ["Chrome lists nothing", [], null, "네이버 · 확인 전"],
    ["the Naver login has lapsed", [{ id: "Profile 2", displayName: "", accountName: "" }], reject(messages.naverLoginRequired),
      "네이버 · 재로그인 필요"],
  ];
  for (const [what, profiles, naver, indicator] of timedCases) {
    const p = await openPage({ ...base, runner_inspect: oneWorkspace, runner_chrome_profiles: { profiles }, runner_naver: naver },
      returning());
    await p.clock.advance(2000);
    await p.clock.advance(300000);
    assert.ok(p.sent().includes("runner_chrome_profiles"), what);
    assert.equal(indicatorText(p), indicator, what);
    assert.equal(p.$("runner-status").textContent, "", what);
    assert.equal(bar(p), "", what);
    assert.equal(Boolean(p.document.querySelector(".settings").open), false, what);
  }
});

test("a timed re-check that succeeds takes away what a failed check said beside the indicator", async () => {
  const completed = { ...binding, blogId: "blog-1", blogUrl: "", completedAt: "2026-01-02T03:04:05.006Z" };
  const storage = new MemoryStorage({
    [logic.bindingStorageKey]: JSON.stringify(binding),
    [logic.completionStorageKey]: JSON.stringify({ [logic.completionId(binding)]: completed }),
  });
  const p = await openPage({
    ...base, runner_inspect: oneWorkspace,
    runner_chrome_profiles: { profiles: [{ id: "Profile 2", displayName: "", accountName: "" }] },
    runner_naver: reject(messages.loginRequired),
  }, storage);
  await p.clock.advance(2000);
  await p.click(p.document.querySelector(".connection-status"));
  assert.equal(p.$("service-status").textContent, messages.loginRequired);
  p.answers.runner_naver = { snsLoginVerified: true, blogId: "blog-1" };
  await p.clock.advance(300000);
  assert.equal(indicatorText(p), "네이버 · 연결됨");
  assert.equal(p.$("service-status").textContent, "");
  assert.equal(p.$("service-status").title, "");
});

test("the indicator says why it cannot check", async () => {
  const before = await openPage({ ...base, runner_inspect: { pending: true } });
  await before.click(indicatorOf(before));
  assert.equal(before.$("runner-status").textContent, "워크스페이스를 먼저 연결해 주세요.");

  // While a Naver login is open its blog is confirmed by the step's own button.
  const naver = [reject(messages.naverLoginRequired), null];
  const p = await openPage({
    ...base, runner_inspect: oneWorkspace, runner_setup: null, runner_naver: () => naver.shift(),
    runner_chrome_profiles: { profiles: [{ id: "Default", displayName: "", accountName: "" }] },
  });
  await p.clock.advance(2000);
  await p.click(indicatorOf(p));
  await p.click(indicatorOf(p));
  assert.equal(p.$("inspect-naver").hidden, false);
  const sent = p.calls.length;
  await p.click(indicatorOf(p));
  assert.equal(p.calls.length, sent);
  assert.equal(p.$("runner-status").textContent, messages.naverLoginRequired);
});

test("at a finished Naver step, failures of the drawer's actions touch only the status line", async () => {
  const cases = [
    ["check", "update_app", "업데이트 서버에 연결하지 못했습니다. 잠시 후 다시 확인해 주세요."],
    ["reload", "reload_studio", "studio reload failed"],
    ["studio", "open_studio", "studio failed"],
    ["finish-studio", "open_studio", "studio failed"],
    ["refresh-chrome-profiles", "runner_chrome_profiles", messages.chromeNotFound],
    ["setup-runner", "runner_info", "Bundled Node runtime is missing"],
    ["install-browser", "runner_install_browser", "Chromium install is already running."],
    ["install-connector", "runner_connector_setup", messages.chromeNotFound],
    ["back-service", "runner_close_login", "close failed"],
  ];
  for (const [control, command, message] of cases) {
    const p = await finishedNaverStep();
    p.answers[command] = reject(message);
    await p.click(p.$(control));
    assert.equal(p.$("runner-status").textContent, message, control);
    assert.equal(p.$("naver-complete").hidden, false, control);
    assert.equal(p.$("finish-studio").hidden, false, control);
    assert.equal(p.$("login-naver").hidden, true, control);
    assert.equal(p.$("onboarding-title").textContent, "네이버 블로그 연결이 완료됐어요", control);
    assert.equal(p.$("step-3").classList.has("done"), true, control);
    assert.equal(p.$("step-3").querySelector("small").textContent, "확인 완료", control);
    assert.equal(p.$("runner-state").textContent, "로그인 확인 완료", control);
    assert.equal(indicatorText(p), "네이버 · 연결됨", control);
  }
});

test("what ends a connector attempt also ends what the page said about it", async () => {
  const idle = "Chrome 확장을 연결하면 다음 단계로 돌아옵니다.";
  const connect = async (p) => {
    await p.click(p.$("refresh-chrome-profiles"));
    await p.click(p.$("install-connector"));
  };
  const ends = [
    ["연결 처음부터", (p) => p.click(p.$("back-service"))],
    ["로그인부터 테스트", (p) => p.click(p.$("test-login"))],
    ["a new profile name", async (p) => {
      p.$("profile").value = "profile-2";
      p.$("profile").dispatch("change");
      await settle();
    }],
    ["a new set-up that fails", async (p) => {
      p.answers.runner_connector_setup = reject(messages.chromeNotFound);
      await connect(p);
    }],
  ];
  for (const [name, end] of ends) {
    const p = await openPage({
      ...base, runner_login: reject("stop here"),
      runner_chrome_profiles: { profiles: [{ id: "Default", displayName: "", accountName: "" }] },
      runner_connector_setup: (args) => (args.nonce === undefined ? { nonce: "n", extensionDir: "/ext" } : { connected: true }),
    });
    await connect(p);
    assert.equal(p.$("connector-status").textContent, "Chrome 연결 완료. 이제 네이버 블로그를 확인해 주세요.", name);
    await end(p);
    assert.equal(p.$("connector-status").textContent, idle, name);
  }

  // A re-check that fails ends the waiting: the badge no longer says it waits.
  const p = await openPage({
    ...base, runner_login: reject("stop here"),
    runner_chrome_profiles: { profiles: [{ id: "Default", displayName: "", accountName: "" }] },
    runner_connector_setup: (args) => (args.nonce === undefined ? { nonce: "n", extensionDir: "/ext" } : reject("gone")),
  });
  await connect(p);
  assert.equal(p.$("connector-status").textContent, "gone 설치 페이지를 다시 열어 연결해 주세요.");
  assert.equal(p.$("runner-state").textContent, "확인 필요");

  // Nor does a new set-up that fails while the earlier one was waiting.
  const q = await openPage({
    ...base, runner_login: reject("stop here"),
    runner_chrome_profiles: { profiles: [{ id: "Default", displayName: "", accountName: "" }] },
    runner_connector_setup: (args) => (args.nonce === undefined ? { nonce: "n", extensionDir: "/ext" } : { connected: false }),
  });
  await connect(q);
  assert.equal(q.$("runner-state").textContent, "확장 설치 대기");
  q.answers.runner_connector_setup = reject(messages.chromeNotFound);
  await q.click(q.$("install-connector"));
  assert.equal(q.$("runner-status").textContent, messages.chromeNotFound);
  assert.equal(q.$("runner-state").textContent, "확인 필요");
});

test("the page's own codes are shown through the program's table of messages", async () => {
  const native = readFileSync(new URL("../src/runner/error_messages.cpp", import.meta.url), "utf8");
  const joined = (literals) => [...literals.matchAll(/"([^"]*)"/g)].map(([, part]) => part).join("");
  const table = {};
  for (const [, code, literals] of native.matchAll(/\{"([a-z_]+)",\s*((?:"[^"]*"\s*)+)\}/g)) table[code] = joined(literals);
  assert.equal(Object.keys(table).length, 19);
  assert.deepEqual(logic.runnerMessages, table);
  const fallback = joined(native.match(/kDefaultMessage = ((?:"[^"]*"\s*)+);/)[1]);
  for (const code of ["operation_failed", "", "Workspace_denied", undefined, "toString"]) {
    assert.equal(logic.runnerErrorMessage(code), fallback, String(code));
  }

  const p = await openPage({
    ...base, runner_inspect: oneWorkspace, runner_naver: { snsLoginVerified: true, blogId: "" },
    runner_chrome_profiles: { profiles: [{ id: "Default", displayName: "", accountName: "" }] },
  });
  await p.clock.advance(2000);
  await p.click(indicatorOf(p));
  assert.equal(p.$("runner-status").textContent, messages.ownerNotVerified);
  assert.equal(indicatorText(p), "네이버 · 확인 필요");
});
