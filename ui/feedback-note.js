// Feedback panel: a floating form that saves a comment with up to five
// screenshots as a note, and a dialog that lists the saved notes. It runs in
// the launcher page and, behind an origin guard, in the service views. The
// rules live in `logic`, which node's tests load through `module.exports`.
(function () {
  "use strict";

  const maxImages = 5;
  const maxImageBytes = 20 * 1024 * 1024;
  const maxSide = 2560;
  const maxDataUrl = 2800000;
  const imageTypes = ["image/png", "image/jpeg", "image/webp"];
  const statuses = [["open", "접수"], ["in_progress", "수정 중"], ["resolved", "해결"]];

  const text = {
    tooMany: "이미지는 최대 5장까지 첨부할 수 있어요.",
    preparing: "이미지를 준비하고 있어요.",
    wrongType: "PNG, JPEG, WebP 이미지를 첨부해주세요.",
    tooBig: "이미지 한 장은 20MB 이하로 선택해주세요.",
    stillTooBig: "이미지 크기를 줄인 뒤 다시 첨부해주세요.",
    unreadable: "이미지를 읽지 못했어요.",
    noComment: "코멘트를 적어주세요.",
    saving: "저장 중…",
    saved: "저장했어요. 다음 피드백을 남겨주세요.",
    saveFailed: "저장하지 못했어요. 내용은 그대로 있어요.",
    loading: "불러오는 중…",
    empty: "아직 등록한 피드백이 없어요.",
    listFailed: "목록을 불러오지 못했어요.",
    statusSaved: "처리 상태를 저장했어요.",
    statusFailed: "처리 상태를 저장하지 못했어요.",
  };

  // The first `units` UTF-16 code units of `value`, one fewer when the cut
  // would split a surrogate pair: half a character cannot be sent as text.
  function cutUnits(value, units) {
    const code = value.charCodeAt(units - 1);
    const end = value.length > units && code >= 0xd800 && code <= 0xdbff ? units - 1 : units;
    return value.slice(0, end);
  }

  function contextFrom(pathname, sessionWorkspace, bindingText) {
    let workspace = "";
    if (typeof sessionWorkspace === "string" && sessionWorkspace !== "") {
      workspace = sessionWorkspace;
    } else if (typeof bindingText === "string") {
      try {
        const binding = JSON.parse(bindingText);
        if (binding && typeof binding.workspaceId === "string") workspace = binding.workspaceId;
      } catch {
        // A binding that does not parse names no workspace.
      }
    }
    return { page: cutUnits(String(pathname), 300), workspace: cutUnits(workspace, 100) };
  }

  function titleFrom(description) {
    const newline = description.indexOf("\n");
    const line = newline === -1 ? description : description.slice(0, newline);
    return Array.from(line).slice(0, 100).join("");
  }

  function scaledSize(width, height) {
    const factor = Math.min(1, maxSide / Math.max(width, height));
    return {
      width: Math.max(1, Math.round(width * factor)),
      height: Math.max(1, Math.round(height * factor)),
    };
  }

  function checkImageFile(file) {
    if (!imageTypes.includes(file.type)) throw new Error(text.wrongType);
    if (file.size > maxImageBytes) throw new Error(text.tooBig);
  }

  function imageName(file) {
    return cutUnits(file.name || "clipboard.png", 160);
  }

  // Asked for a format it cannot encode, a canvas quietly returns PNG (this
  // engine has no WebP encoder), and PNG screenshots are several times larger:
  // what came back is checked, and JPEG at the same quality takes its place.
  function encodeCanvas(canvas) {
    let data = canvas.toDataURL("image/webp", 0.85);
    if (!data.startsWith("data:image/webp;")) data = canvas.toDataURL("image/jpeg", 0.85);
    if (data.length > maxDataUrl) data = canvas.toDataURL("image/jpeg", 0.7);
    if (data.length > maxDataUrl) throw new Error(text.stillTooBig);
    return data;
  }

  function rejectionText(error) {
    if (error !== null && typeof error === "object" && "message" in error) return String(error.message);
    return String(error);
  }

  // A retry of unchanged content keeps its id, so the program can answer it
  // with the note that an earlier attempt may already have stored.
  function nextAttempt(state, payload, freshId) {
    const requestId = state.lastPayload !== "" && state.lastPayload !== payload ? freshId() : state.requestId;
    return { requestId, lastPayload: payload };
  }

  function enterSubmits(event, composing, compositionEnded, now) {
    return event.key === "Enter" && !event.shiftKey && !event.isComposing && !composing &&
      event.keyCode !== 229 && now - compositionEnded > 100;
  }

  function noteArgs(operation, { note = null, id = null, status = null } = {}) {
    return { operation, note, id, status };
  }

  function metaLine(note, formatDate) {
    return formatDate(note.createdAt) + " · " + note.page + " " + note.workspace;
  }

  function uuid() {
    if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
    return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join("-");
  }

  const logic = {
    text, contextFrom, titleFrom, scaledSize, checkImageFile, imageName, encodeCanvas, rejectionText, nextAttempt,
    enterSubmits, noteArgs, metaLine, uuid, maxImages, maxDataUrl,
  };

  if (typeof module === "object" && module && module.exports) {
    module.exports = logic;
    return;
  }

  if (window.top !== window || document.querySelector("quorvel-feedback")) return;

  const style = `
:host { all: initial; position: fixed; right: 16px; bottom: 16px; z-index: 2147483000; display: flex;
  flex-direction: column; align-items: flex-end; font: 14px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif;
  color: #111827; color-scheme: light; }
*, *::before, *::after { box-sizing: border-box; }
[hidden] { display: none !important; }
button { font: inherit; color: inherit; min-height: 36px; border: 1px solid #e5e7eb; border-radius: 8px;
  background: #fff; padding: 8px 12px; cursor: pointer; }
button:hover:enabled { background: #f3f4f6; }
button:disabled, textarea:disabled { cursor: wait; opacity: 0.6; }
button:focus-visible, textarea:focus-visible, select:focus-visible { outline: 2px solid #7c3aed; outline-offset: 2px; }
.primary { background: #262626; color: #fff; border-color: #262626; }
.primary:hover:enabled { background: #404040; }
#toggle { min-height: 44px; display: inline-flex; align-items: center; gap: 8px; align-self: flex-end;
  box-shadow: 0 4px 12px #1118271f; }
#toggle svg, .icon { width: 18px; height: 18px; }
#panel { width: min(360px, calc(100vw - 32px)); max-height: calc(100vh - 92px); overflow: auto; background: #fff;
  border: 1px solid #e5e7eb; border-radius: 16px; box-shadow: 0 10px 30px #1118271f; padding: 16px; margin-bottom: 12px; }
header { display: flex; align-items: center; justify-content: space-between; gap: 8px; }
h2 { font-size: 16px; margin: 0; }
label, .secondary { display: block; font-size: 12px; color: #6b7280; margin: 12px 0 4px; }
textarea { font: inherit; width: 100%; min-height: 112px; max-height: 240px; resize: vertical; padding: 12px;
  border: 1px solid #e5e7eb; border-radius: 8px; color: #111827; background: #fff; }
#images { display: flex; flex-wrap: wrap; gap: 8px; margin-top: 8px; }
#images:empty { display: none; }
.thumb { position: relative; width: 88px; }
.thumb img { display: block; width: 88px; height: 64px; object-fit: contain; background: #f3f4f6; border-radius: 8px; }
.thumb button { position: absolute; top: 2px; right: 2px; min-height: 0; width: 22px; height: 22px; padding: 0;
  line-height: 1; border-radius: 50%; }
.row { display: flex; gap: 8px; justify-content: flex-end; margin-top: 12px; }
#message { white-space: pre-wrap; overflow-wrap: anywhere; margin: 8px 0 0; }
#message:empty, #history-message:empty { display: none; }
.error { color: #dc2626; }
#history { margin-top: 8px; }
dialog { width: min(800px, calc(100vw - 32px)); max-height: calc(100vh - 48px); overflow: auto; padding: 0 24px 24px;
  border: 0; border-radius: 16px; box-shadow: 0 25px 50px #11182740; color: #111827; }
dialog::backdrop { background: #11182766; }
dialog header { position: sticky; top: 0; background: #fff; padding: 24px 0 12px; }
#list { border-top: 1px solid #e5e7eb; }
.entry { padding: 12px 0; border-bottom: 1px solid #e5e7eb; }
.meta { font-size: 12px; color: #6b7280; }
.description { font-size: 14px; color: #111827; white-space: pre-wrap; overflow-wrap: anywhere; margin: 4px 0 0; }
.entry img { display: block; max-width: 100%; max-height: 200px; object-fit: contain; margin-top: 8px; }
.entry select { margin-top: 8px; font: inherit; border: 1px solid #e5e7eb; border-radius: 8px; padding: 4px; }
`;

  const markup = `
<section id="panel" role="dialog" aria-label="피드백 노트" hidden>
  <header>
    <h2>피드백 노트</h2>
    <button id="close" type="button" aria-label="피드백 닫기"><svg class="icon" viewBox="0 0 24 24" fill="none"
      stroke="currentColor" stroke-width="2" stroke-linecap="round" aria-hidden="true"><path d="M6 6l12 12M18 6L6 18"/></svg></button>
  </header>
  <form id="form">
    <label for="comment">불편한 점을 남겨주세요</label>
    <textarea id="comment" maxlength="8000" placeholder="이미지를 붙여넣고 코멘트를 적어주세요"></textarea>
    <div id="images"></div>
    <input id="files" type="file" accept="image/png,image/jpeg,image/webp" multiple hidden>
    <div class="row">
      <button id="attach" type="button">이미지 첨부</button>
      <button id="submit" class="primary" type="submit">등록</button>
    </div>
  </form>
  <p id="message" role="status" aria-live="polite"></p>
  <button id="history" type="button">모아보기</button>
</section>
<button id="toggle" type="button" aria-expanded="false" aria-controls="panel"><svg viewBox="0 0 24 24" fill="none"
  stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path
  d="M12 20h9"/><path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z"/></svg>피드백 노트</button>
<dialog id="history-modal" aria-labelledby="history-title">
  <header>
    <h2 id="history-title">모아보기</h2>
    <button id="history-close" type="button" aria-label="모아보기 닫기">×</button>
  </header>
  <p id="history-message"></p>
  <div id="list"></div>
</dialog>
`;

  function install() {
    if (document.querySelector("quorvel-feedback")) return;
    const host = document.createElement("quorvel-feedback");
    document.body.appendChild(host);
    const shadow = host.attachShadow({ mode: "open" });
    const sheet = document.createElement("style");
    sheet.textContent = style;
    shadow.appendChild(sheet);
    const template = document.createElement("template");
    template.innerHTML = markup;
    shadow.appendChild(template.content);

    const $ = (id) => shadow.getElementById(id);
    const panel = $("panel");
    const form = $("form");
    const comment = $("comment");
    const imageRow = $("images");
    const files = $("files");
    const attach = $("attach");
    const submitButton = $("submit");
    const message = $("message");
    const historyButton = $("history");
    const toggle = $("toggle");
    const modal = $("history-modal");
    const historyMessage = $("history-message");
    const list = $("list");
    const invoke = (args) => window.__QUORVEL__.invoke("feedback_note", args);

    let images = [];
    let busy = false;
    let attempt = { requestId: uuid(), lastPayload: "" };
    let source = null;
    let composing = false;
    let compositionEnded = 0;

    const say = (target, value, error = false) => {
      target.textContent = value;
      target.classList.toggle("error", error);
    };

    function context() {
      let sessionWorkspace = null;
      let bindingText = null;
      try {
        sessionWorkspace = sessionStorage.getItem("marketing-workspace-id");
      } catch {
        // No session storage: no workspace from the studio.
      }
      try {
        bindingText = localStorage.getItem("quorvel.desktop.binding.v1");
      } catch {
        // No local storage: no saved binding.
      }
      return contextFrom(location.pathname, sessionWorkspace, bindingText);
    }

    function setBusy(value) {
      busy = value;
      for (const control of [comment, files, attach, submitButton]) control.disabled = value;
      for (const button of imageRow.querySelectorAll("button")) button.disabled = value;
    }

    function renderImages() {
      imageRow.replaceChildren(...images.map((image, index) => {
        const position = index + 1;
        const figure = document.createElement("div");
        figure.className = "thumb";
        const picture = document.createElement("img");
        picture.src = image.data;
        picture.alt = "첨부 " + position;
        const remove = document.createElement("button");
        remove.type = "button";
        remove.textContent = "×";
        remove.setAttribute("aria-label", "첨부 " + position + " 삭제");
        remove.addEventListener("click", () => {
          if (busy) return;
          images.splice(index, 1);
          renderImages();
        });
        figure.append(picture, remove);
        return figure;
      }));
    }

    async function prepareImage(file) {
      checkImageFile(file);
      const bitmap = await createImageBitmap(file);
      try {
        const size = scaledSize(bitmap.width, bitmap.height);
        const canvas = document.createElement("canvas");
        canvas.width = size.width;
        canvas.height = size.height;
        canvas.getContext("2d").drawImage(bitmap, 0, 0, size.width, size.height);
        return { name: imageName(file), data: encodeCanvas(canvas) };
      } finally {
        bitmap.close();
      }
    }

    async function addFiles(batch) {
      if (busy || batch.length === 0) return;
      if (images.length + batch.length > maxImages) {
        say(message, text.tooMany, true);
        return;
      }
      setBusy(true);
      say(message, text.preparing);
      try {
        const prepared = await Promise.all(batch.map(prepareImage));
        images.push(...prepared);
        renderImages();
        say(message, "");
      } catch (error) {
        const reason = error && typeof error === "object" ? error.message : error;
        say(message, reason ? String(reason) : text.unreadable, true);
      } finally {
        setBusy(false);
        comment.focus();
      }
    }

    async function submit() {
      if (busy) return;
      const description = comment.value.trim();
      if (!description) {
        say(message, text.noComment, true);
        comment.focus();
        return;
      }
      const where = source ?? context();
      const content = {
        title: titleFrom(description),
        description,
        page: where.page,
        workspace: where.workspace,
        attachments: images.map(({ name, data }) => ({ name, data })),
      };
      attempt = nextAttempt(attempt, JSON.stringify(content), uuid);
      setBusy(true);
      say(message, text.saving);
      try {
        await invoke(noteArgs("save", { note: { id: attempt.requestId, ...content } }));
        comment.value = "";
        images = [];
        renderImages();
        attempt = { requestId: uuid(), lastPayload: "" };
        source = context();
        say(message, text.saved);
        if (modal.open) loadHistory();
      } catch (error) {
        say(message, text.saveFailed + " " + rejectionText(error), true);
      } finally {
        setBusy(false);
        comment.focus();
      }
    }

    function openPanel() {
      panel.hidden = false;
      toggle.setAttribute("aria-expanded", "true");
      if (!source) source = context();
      comment.focus();
    }

    function closePanel() {
      panel.hidden = true;
      toggle.setAttribute("aria-expanded", "false");
      toggle.focus();
    }

    function entryFor(note) {
      const entry = document.createElement("article");
      entry.className = "entry";
      const meta = document.createElement("div");
      meta.className = "meta";
      meta.textContent = metaLine(note, (ms) => new Date(ms).toLocaleString());
      const description = document.createElement("p");
      description.className = "description";
      description.textContent = note.description;
      entry.append(meta, description);
      for (const attachment of Array.isArray(note.attachments) ? note.attachments : []) {
        const picture = document.createElement("img");
        picture.src = attachment.data;
        picture.alt = attachment.name;
        picture.loading = "lazy";
        entry.append(picture);
      }
      const selector = document.createElement("select");
      selector.setAttribute("aria-label", note.title + " 처리 상태");
      for (const [value, label] of statuses) selector.append(new Option(label, value));
      let remembered = note.status;
      selector.value = remembered;
      selector.addEventListener("change", async () => {
        selector.disabled = true;
        const chosen = selector.value;
        try {
          await invoke(noteArgs("status", { id: note.id, status: chosen }));
          remembered = chosen;
          say(historyMessage, text.statusSaved);
        } catch {
          selector.value = remembered;
          say(historyMessage, text.statusFailed, true);
        } finally {
          selector.disabled = false;
        }
      });
      entry.append(selector);
      return entry;
    }

    async function loadHistory() {
      historyButton.disabled = true;
      say(historyMessage, text.loading);
      try {
        const notes = await invoke(noteArgs("list"));
        say(historyMessage, "");
        list.replaceChildren();
        if (!Array.isArray(notes) || notes.length === 0) {
          const none = document.createElement("p");
          none.className = "secondary";
          none.textContent = text.empty;
          list.append(none);
        } else {
          list.append(...notes.map(entryFor));
        }
      } catch (error) {
        say(historyMessage, text.listFailed + " " + rejectionText(error), true);
      } finally {
        historyButton.disabled = false;
      }
    }

    toggle.addEventListener("click", () => (panel.hidden ? openPanel() : closePanel()));
    $("close").addEventListener("click", closePanel);
    attach.addEventListener("click", () => files.click());
    files.addEventListener("change", () => {
      const picked = Array.from(files.files || []);
      files.value = "";
      addFiles(picked);
    });
    panel.addEventListener("paste", (event) => {
      const items = Array.from(event.clipboardData ? event.clipboardData.items : []).filter((item) =>
        item.type.startsWith("image/"));
      if (items.length === 0) return;
      event.preventDefault();
      addFiles(items.map((item) => item.getAsFile()).filter(Boolean));
    });
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      submit();
    });
    comment.addEventListener("compositionstart", () => { composing = true; });
    comment.addEventListener("compositionend", () => {
      composing = false;
      compositionEnded = Date.now();
    });
    comment.addEventListener("keydown", (event) => {
      if (!enterSubmits(event, composing, compositionEnded, Date.now())) return;
      event.preventDefault();
      submit();
    });
    shadow.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      if (modal.open) modal.close();
      else if (!panel.hidden) closePanel();
    });
    historyButton.addEventListener("click", () => {
      list.replaceChildren();
      modal.showModal();
      loadHistory();
    });
    $("history-close").addEventListener("click", () => modal.close());
    modal.addEventListener("close", () => historyButton.focus());
  }

  if (document.body) install();
  else document.addEventListener("DOMContentLoaded", install, { once: true });
})();
