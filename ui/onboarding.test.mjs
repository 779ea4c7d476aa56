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
