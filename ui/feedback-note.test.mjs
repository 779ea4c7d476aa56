// The feedback panel's rules, run without a page:
//   node --test ui/feedback-note.test.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("./feedback-note.js", import.meta.url), "utf8");
const logic = (() => {
  const module = { exports: {} };
  new Function("module", source)(module);
  return module.exports;
})();

test("the note's context: the path, then the studio's workspace or the saved binding's", () => {
  const binding = JSON.stringify({ workspaceId: "ws-saved" });
  const cases = [
    ["studio workspace wins", "/marketing", "ws-studio", binding, { page: "/marketing", workspace: "ws-studio" }],
    ["empty session value falls back", "/", "", binding, { page: "/", workspace: "ws-saved" }],
    ["neither", "/index.html", null, null, { page: "/index.html", workspace: "" }],
    ["binding that does not parse", "/", null, "{oops", { page: "/", workspace: "" }],
    ["binding without a workspace", "/", null, "{}", { page: "/", workspace: "" }],
    ["cut to 300 and 100 code units", "/" + "p".repeat(400), "w".repeat(150), null,
      { page: "/" + "p".repeat(299), workspace: "w".repeat(100) }],
  ];
  for (const [name, path, session, stored, expected] of cases) {
    assert.deepEqual(logic.contextFrom(path, session, stored), expected, name);
  }
});

test("the title is the first line, cut to 100 code points", () => {
  assert.equal(logic.titleFrom("first line\nsecond"), "first line");
  const long = "😀".repeat(150);
  const title = logic.titleFrom(long);
  assert.equal(Array.from(title).length, 100);
  assert.equal(title, "😀".repeat(100));
  assert.equal(logic.titleFrom("a".repeat(99) + "😀b"), "a".repeat(99) + "😀");
});

test("a retry of unchanged content keeps its id; changed content gets a new one", () => {
  let counter = 0;
  const fresh = () => `id-${++counter}`;
  let state = { requestId: "id-0", lastPayload: "" };
  state = logic.nextAttempt(state, "A", fresh);
  assert.equal(state.requestId, "id-0");
  state = logic.nextAttempt(state, "A", fresh); // failed, sent again unchanged
  assert.equal(state.requestId, "id-0");
  state = logic.nextAttempt(state, "B", fresh); // edited after a failure
  assert.equal(state.requestId, "id-1");
  assert.equal(state.lastPayload, "B");
});

test("Enter saves only outside an input-method composition and without Shift", () => {
  const enter = { key: "Enter", shiftKey: false, isComposing: false, keyCode: 13 };
  const cases = [
    ["plain Enter", enter, false, 0, 1000, true],
    ["Shift+Enter", { ...enter, shiftKey: true }, false, 0, 1000, false],
    ["event in a composition", { ...enter, isComposing: true }, false, 0, 1000, false],
    ["composition running", enter, true, 0, 1000, false],
    ["key code 229", { ...enter, keyCode: 229 }, false, 0, 1000, false],
    ["100 ms after a composition", enter, false, 900, 1000, false],
    ["101 ms after a composition", enter, false, 899, 1000, true],
    ["another key", { ...enter, key: "a" }, false, 0, 1000, false],
  ];
  for (const [name, event, composing, ended, now, submits] of cases) {
    assert.equal(logic.enterSubmits(event, composing, ended, now), submits, name);
  }
});

test("pictures are scaled to at most 2560 pixels on their longer side", () => {
  assert.deepEqual(logic.scaledSize(4000, 3000), { width: 2560, height: 1920 });
  assert.deepEqual(logic.scaledSize(100, 50), { width: 100, height: 50 });
  assert.deepEqual(logic.scaledSize(3000, 4000), { width: 1920, height: 2560 });
  assert.deepEqual(logic.scaledSize(1, 10000), { width: 1, height: 2560 });
  assert.deepEqual(logic.scaledSize(5120, 3), { width: 2560, height: 2 });
});

test("files: their type, their size and their name", () => {
  const limit = 20 * 1024 * 1024;
  assert.doesNotThrow(() => logic.checkImageFile({ type: "image/webp", size: limit }));
  assert.throws(() => logic.checkImageFile({ type: "image/gif", size: 10 }), { message: "PNG, JPEG, WebP 이미지를 첨부해주세요." });
  assert.throws(() => logic.checkImageFile({ type: "image/PNG", size: 10 }), { message: "PNG, JPEG, WebP 이미지를 첨부해주세요." });
  assert.throws(() => logic.checkImageFile({ type: "image/png", size: limit + 1 }), { message: "이미지 한 장은 20MB 이하로 선택해주세요." });
  assert.equal(logic.imageName({ name: "" }), "clipboard.png");
  assert.equal(logic.imageName({ name: "n".repeat(200) }).length, 160);
});

// A cut inside a surrogate pair would leave half a character, which no text
// encoding can carry: the program could never read the message.
test("names and context are cut to their limits in UTF-16 units, never inside a character", () => {
  const cases = [
    ["emoji ending exactly at 160", "n".repeat(158) + "😀" + "tail.png", "n".repeat(158) + "😀"],
    ["emoji straddling 160", "n".repeat(159) + "😀.png", "n".repeat(159)],
    ["emoji just after 160", "n".repeat(160) + "😀", "n".repeat(160)],
    ["all emoji", "😀".repeat(100), "😀".repeat(80)],
    ["Korean, one unit each", "가".repeat(170), "가".repeat(160)],
    ["short name kept whole", "화면 😀.png", "화면 😀.png"],
  ];
  for (const [name, given, expected] of cases) {
    const cut = logic.imageName({ name: given });
    assert.equal(cut, expected, name);
    assert.ok(cut.isWellFormed(), name);
  }
  const context = logic.contextFrom("/" + "p".repeat(298) + "😀", "w".repeat(99) + "😀", null);
  assert.deepEqual(context, { page: "/" + "p".repeat(298), workspace: "w".repeat(99) });
});

test("every call carries the four argument keys", () => {
  assert.deepEqual(logic.noteArgs("list"), { operation: "list", note: null, id: null, status: null });
  assert.deepEqual(logic.noteArgs("status", { id: "x", status: "resolved" }), { operation: "status", note: null, id: "x", status: "resolved" });
  const note = { id: "n" };
  assert.deepEqual(logic.noteArgs("save", { note }), { operation: "save", note, id: null, status: null });
});

test("ids are lower-case UUIDs, also where the engine has no randomUUID", () => {
  const shape = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
  assert.match(logic.uuid(), shape);
  const saved = Object.getOwnPropertyDescriptor(globalThis.crypto, "randomUUID") ??
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(globalThis.crypto), "randomUUID");
  Object.defineProperty(globalThis.crypto, "randomUUID", { value: undefined, configurable: true });
  try {
    const first = logic.uuid();
    assert.match(first, shape);
    assert.notEqual(logic.uuid(), first);
  } finally {
    delete globalThis.crypto.randomUUID;
    if (!globalThis.crypto.randomUUID) Object.defineProperty(globalThis.crypto, "randomUUID", saved);
  }
});

test("a history entry's meta line", () => {
  const note = { createdAt: 0, page: "/marketing", workspace: "ws-a" };
  assert.equal(logic.metaLine(note, () => "DATE"), "DATE · /marketing ws-a");
});

// A canvas that encodes only the formats it knows, as an engine does: asked
// for another, it returns PNG. `sizes` gives the length of each format's text.
function standInCanvas(known, sizes = {}) {
  const calls = [];
  return {
    calls,
    toDataURL(type, quality) {
      calls.push([type, quality]);
      const format = known.includes(type) ? type : "image/png";
      const text = `data:${format};base64,`;
      const length = sizes[`${format} ${quality}`] ?? sizes[format] ?? 1000;
      return text + "A".repeat(Math.max(0, length - text.length));
    },
  };
}

test("attachments are WebP where the engine encodes it, else JPEG at the same quality", () => {
  const limit = logic.maxDataUrl;
  const cases = [
    ["WebP engine", ["image/webp", "image/jpeg"], {}, "image/webp", [["image/webp", 0.85]]],
    ["engine without WebP", ["image/jpeg"], {}, "image/jpeg", [["image/webp", 0.85], ["image/jpeg", 0.85]]],
    ["large WebP", ["image/webp", "image/jpeg"], { "image/webp": limit + 1 }, "image/jpeg",
      [["image/webp", 0.85], ["image/jpeg", 0.7]]],
    ["WebP at the limit", ["image/webp", "image/jpeg"], { "image/webp": limit }, "image/webp", [["image/webp", 0.85]]],
    ["large JPEG without WebP", ["image/jpeg"], { "image/jpeg 0.85": limit + 1 }, "image/jpeg",
      [["image/webp", 0.85], ["image/jpeg", 0.85], ["image/jpeg", 0.7]]],
  ];
  for (const [name, known, sizes, format, calls] of cases) {
    const canvas = standInCanvas(known, sizes);
    const data = logic.encodeCanvas(canvas);
    assert.ok(data.startsWith(`data:${format};base64,`), name);
    assert.ok(data.length <= limit, name);
    assert.deepEqual(canvas.calls, calls, name);
  }
  for (const known of [["image/jpeg"], ["image/webp", "image/jpeg"]]) {
    const canvas = standInCanvas(known, { "image/png": limit + 1, "image/webp": limit + 1, "image/jpeg": limit + 1 });
    assert.throws(() => logic.encodeCanvas(canvas), { message: "이미지 크기를 줄인 뒤 다시 첨부해주세요." });
  }
});
