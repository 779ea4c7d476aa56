// Launcher page: signs the user in to the service, opens the studio with a
// workspace of its own choosing and watches the Naver blog connection.
// The rules and records live in `logic`, which node's tests load through
// `module.exports`; everything below `start` needs the page.
(function () {
  "use strict";

  const bindingStorageKey = "quorvel.desktop.binding.v1";
  const completionStorageKey = "quorvel.desktop.naverCompletion.v1";
  const defaultProfileId = "profile-1";
  const loginPollMs = 2000;
  const connectorRecheckMs = 1000;
  const naverRecheckMs = 300000;

  const text = {
    profileRule: "프로필 이름은 영문 소문자, 숫자, 대시, 밑줄로 입력해 주세요.",
    chromeRule: "Chrome 프로필을 선택해 주세요.",
    chromeRefused: "Chrome 프로필을 다시 선택해 주세요.",
    noChromeProfiles: "Chrome 프로필을 찾지 못했어요. Google Chrome에 로그인한 뒤 새로고침해 주세요.",
    noWorkspace: "워크스페이스를 먼저 연결해 주세요.",
    notVerified: "블로그 소유 확인이 끝나지 않았어요. 네이버 로그인 상태를 다시 확인해 주세요.",
    loginNeeded: "Quorvel 로그인이 필요해요. 로그인 시작을 눌러 주세요.",
    unnamedWorkspace: "이름 없는 워크스페이스",
  };

  // The bridge's error codes and their sentences, as the program gives them;
  // a code the page raises itself is shown through the same table.
  const runnerMessages = {
    unknown_op: "이 버전의 러너가 작업을 지원하지 않습니다.",
    invalid_input: "러너 입력을 확인해 주세요.",
    invalid_json: "러너가 요청을 읽지 못했습니다.",
    payload_too_large: "러너 요청 크기가 너무 큽니다.",
    login_required: "Quorvel 로그인이 필요해요. ‘Quorvel 로그인 시작’에서 로그인한 뒤 ‘로그인 완료 · 다음’을 눌러 주세요.",
    service_upgrade_required: "로그인은 확인됐지만 서버가 이 앱의 워크스페이스 연결을 지원하지 않습니다. 서버 업데이트가 필요해요.",
    service_unavailable: "서버 응답이 지연되고 있어요. 잠시 후 다시 확인해 주세요.",
    workspace_denied: "선택한 워크스페이스에 접근할 권한이 없습니다. 초대 수락 여부와 로그인 계정을 확인해 주세요.",
    binding_mismatch: "저장된 연결과 현재 계정 또는 워크스페이스가 다릅니다. 연결 정보를 다시 확인해 주세요.",
    account_changed: "로그인 계정이 변경됐습니다. 워크스페이스를 다시 확인하고 연결해 주세요.",
    profile_already_bound: "이 브라우저 프로필은 이미 다른 연결에 사용 중입니다. 별도 프로필 이름을 사용해 주세요.",
    invalid_chrome_profile: "기본 또는 일반 Chrome 프로필만 사용할 수 있습니다. Guest/System 프로필은 연결할 수 없어요.",
    chrome_profile_not_found: "선택한 Chrome 프로필을 찾지 못했어요. Chrome 프로필 목록을 새로고침한 뒤 다시 선택해 주세요.",
    chrome_not_found: "Google Chrome을 찾지 못했어요. Chrome 설치 상태를 확인해 주세요.",
    connector_required: "Chrome 확장 프로그램의 네이버 확인 결과를 아직 받지 못했습니다. 확장 프로그램을 설치한 뒤 열린 네이버 탭에서 로그인을 마쳐 주세요.",
    connector_request_not_found: "Chrome 확장 연결 요청이 만료됐거나 다른 Chrome 설치에서 처리됐습니다. 네이버 로그인 열기를 다시 눌러 주세요.",
    naver_login_required: "네이버 로그인을 기다리고 있어요. 네이버 로그인 창에서 로그인한 뒤 ‘로그인 완료 · 블로그 확인’을 눌러 주세요.",
    naver_owner_not_verified: "내 블로그를 확인하지 못했어요. 블로그가 개설된 계정인지 확인한 뒤 다시 시도해 주세요.",
    naver_account_changed: "기존에 연결한 블로그와 다른 계정입니다. 기존 계정으로 로그인하거나 설정에서 새 프로필을 사용해 주세요.",
  };
  const defaultRunnerMessage = "러너 작업을 완료하지 못했습니다.";

  function runnerErrorMessage(code) {
    return Object.hasOwn(runnerMessages, code) ? runnerMessages[code] : defaultRunnerMessage;
  }

  const connectionLabels = {
    unknown: "확인 필요",
    checking: "확인 중",
    connected: "연결됨",
    expired: "재로그인 필요",
  };

  const steps = {
    1: { title: "먼저 Quorvel에 로그인해 주세요", description: "앱에서 로그인하면 다음 단계로 자동 이동해요.", name: "서비스 로그인" },
    2: { title: "블로그를 관리할 공간을 선택해 주세요", description: "블로그를 관리할 공간을 선택하세요.", name: "워크스페이스 선택" },
    3: { title: "이제 네이버 블로그를 연결할게요", description: "", name: "네이버 로그인" },
  };

  function validRunnerId(value) {
    return typeof value === "string" && /^[a-z0-9][a-z0-9_-]{0,63}$/.test(value);
  }

  function validChromeProfileId(value) {
    return typeof value === "string" && (value === "Default" || /^Profile [1-9][0-9]*$/.test(value));
  }

  function profileIdFrom(raw) {
    const value = String(raw ?? "").trim() || defaultProfileId;
    if (!validRunnerId(value)) throw new Error(text.profileRule);
    return value;
  }

  function chromeProfileIdFrom(raw) {
    const value = String(raw ?? "").trim();
    if (!validChromeProfileId(value)) throw new Error(text.chromeRule);
    return value;
  }

  // The CheckInput record; each rule is applied in field order, so the first
  // one that fails names the problem.
  function scopedInputFrom(bound, identity, profileRaw, chromeRaw) {
    if (!bound || !identity) throw new Error(text.noWorkspace);
    const profileId = profileIdFrom(profileRaw);
    const workspaceId = bound.id;
    const accountKey = identity.accountKey;
    const chromeProfileId = chromeProfileIdFrom(chromeRaw);
    return { profileId, workspaceId, accountKey, chromeProfileId };
  }

  function errorMessage(error) {
    if (error !== null && typeof error === "object" && "message" in error) return String(error.message);
    return String(error);
  }

  function needsLogin(message) {
    return message.includes("login_required") || /로그인[^\n]*(필요|기다)/.test(message);
  }

  function needsNaverLogin(message) {
    return message.includes("naver_login_required") || message.includes("네이버 로그인을 기다");
  }

  // Texts that ask the user to pick a Chrome profile (or to reload the list
  // first); they are shown beside the list, where the choice can be made.
  const chromeChoiceTexts = [
    text.chromeRule,
    text.chromeRefused,
    runnerMessages.chrome_profile_not_found,
    runnerMessages.invalid_chrome_profile,
    text.noChromeProfiles,
  ];

  function asksChromeChoice(message) {
    return chromeChoiceTexts.includes(message);
  }

  // Refusals of the imported session or of its account: the same session
  // cookie would be refused again, so the next sign-in starts signed out.
  const sessionRefusals = ["login_required", "workspace_denied", "account_changed", "binding_mismatch"];

  function refusesSession(message) {
    return message === text.loginNeeded || sessionRefusals.some((code) => message === code || message === runnerMessages[code]);
  }

  // The login_required sentence names the manual check "로그인 완료 · 다음",
  // which the page does not offer once it is back at its login button; the
  // page's own sentence, naming only that button, stands in there.
  function signInMessage(message) {
    return message === runnerMessages.login_required ? text.loginNeeded : message;
  }

  function readStorage(storage, key) {
    try {
      return storage ? storage.getItem(key) : null;
    } catch {
      return null;
    }
  }

  function parseJson(value) {
    try {
      return JSON.parse(value);
    } catch {
      return undefined;
    }
  }

  function normalizedBinding(value) {
    if (value === null || typeof value !== "object") return null;
    if (!validRunnerId(value.profileId) || !validRunnerId(value.workspaceId)) return null;
    if (typeof value.accountKey !== "string") return null;
    return {
      profileId: value.profileId,
      workspaceId: value.workspaceId,
      workspaceName: typeof value.workspaceName === "string" ? value.workspaceName : "",
      accountKey: value.accountKey,
      chromeProfileId: validChromeProfileId(value.chromeProfileId) ? value.chromeProfileId : "",
    };
  }

  function readSavedBinding(storage) {
    const stored = readStorage(storage, bindingStorageKey);
    if (!stored) return null;
    return normalizedBinding(parseJson(stored));
  }

  function saveBinding(storage, binding) {
    const { profileId, workspaceId, workspaceName, accountKey, chromeProfileId } = binding;
    storage.setItem(bindingStorageKey, JSON.stringify({ profileId, workspaceId, workspaceName, accountKey, chromeProfileId }));
  }

  function clearSavedBinding(storage) {
    try {
      if (storage) storage.removeItem(bindingStorageKey);
    } catch {
      // Nothing stored that could be removed.
    }
  }

  function completionId(binding) {
    return [binding.profileId, binding.accountKey, binding.workspaceId, binding.chromeProfileId ?? ""].join("\u001f");
  }

  function readCompletions(storage) {
    const stored = readStorage(storage, completionStorageKey);
    if (!stored) return {};
    const value = parseJson(stored);
    if (value === null || typeof value !== "object" || Array.isArray(value)) return {};
    return value;
  }

  function writeCompletions(storage, completions) {
    storage.setItem(completionStorageKey, JSON.stringify(completions));
  }

  function readCompletion(storage, binding) {
    const record = readCompletions(storage)[completionId(binding)];
    if (!normalizedBinding(record)) return null;
    if (record.profileId !== binding.profileId || record.workspaceId !== binding.workspaceId) return null;
    if (record.accountKey !== binding.accountKey) return null;
    if ((record.chromeProfileId ?? "") !== (binding.chromeProfileId ?? "")) return null;
    if (typeof record.blogId !== "string" || record.blogId === "") return null;
    return record;
  }

  function saveCompletion(storage, binding, result, now = new Date()) {
    if (!result || result.snsLoginVerified !== true || typeof result.blogId !== "string" || result.blogId === "") {
      throw new Error(text.notVerified);
    }
    const completions = readCompletions(storage);
    completions[completionId(binding)] = {
      profileId: binding.profileId,
      workspaceId: binding.workspaceId,
      workspaceName: binding.workspaceName,
      accountKey: binding.accountKey,
      chromeProfileId: binding.chromeProfileId,
      blogId: result.blogId,
      blogUrl: typeof result.blogUrl === "string" ? result.blogUrl : "",
      completedAt: now.toISOString(),
    };
    writeCompletions(storage, completions);
  }

  function listedWorkspaces(identity) {
    const list = identity && Array.isArray(identity.workspaces) ? identity.workspaces : [];
    return list.filter((workspace) => workspace !== null && typeof workspace === "object");
  }

  function workspaceLabel(workspace) {
    return typeof workspace.name === "string" && workspace.name !== "" ? workspace.name : text.unnamedWorkspace;
  }

  // The saved binding wins when it belongs to this account and its workspace
  // is still listed; otherwise it is dropped and the first workspace is used.
  function chooseWorkspace(saved, identity) {
    const workspaces = listedWorkspaces(identity);
    if (saved && saved.accountKey === identity.accountKey) {
      const kept = workspaces.find((workspace) => workspace.id === saved.workspaceId);
      if (kept) return { workspace: kept, dropSaved: false };
    }
    return { workspace: workspaces[0] ?? null, dropSaved: saved !== null && saved !== undefined };
  }

  function studioArgs(development, bound, profileId) {
    if (bound && typeof bound.id === "string" && bound.id !== "") {
      return { development, workspaceId: bound.id, profileId: profileId() };
    }
    return { development };
  }

  function connectionText(state) {
    return "네이버 · " + connectionLabels[state];
  }

  function chromeProfileOptions(profiles) {
    if (!Array.isArray(profiles)) return [];
    const options = [];
    for (const profile of profiles) {
      if (!profile || !validChromeProfileId(profile.id)) continue;
      const name = typeof profile.displayName === "string" && profile.displayName !== "" ? profile.displayName : profile.id;
      const account = typeof profile.accountName === "string" ? profile.accountName : "";
      options.push({ value: profile.id, text: account ? name + " · Chrome label: " + account : name });
    }
    return options;
  }

  function chromeProfileNote(count) {
    if (count > 0) return "Chrome 프로필 " + count + "개를 찾았어요. 선택 후 계속하면 해당 Chrome에서 확장 설치 페이지가 열립니다.";
    return text.noChromeProfiles;
  }

  // Which listed profile to select: the saved binding's, which its completion
  // was recorded for, else the earlier choice, else the first. A saved profile
  // that is no longer listed selects none, so that the user picks one.
  function chromeProfileChoice(options, saved, current) {
    const listed = (value) => Boolean(value) && options.some((option) => option.value === value);
    if (saved) return listed(saved) ? { value: saved } : { value: "", missing: true };
    if (listed(current)) return { value: current };
    return { value: options.length > 0 ? options[0].value : "" };
  }

  function connectorWaitText(extensionDir) {
    return "설치 후 자동으로 Quorvel으로 돌아옵니다. 현재 개발용 버전: Chrome의 개발자 모드를 켜고 ‘압축해제된 확장 프로그램 로드’에서 " +
      extensionDir + " 폴더를 선택해 주세요.";
  }

  function blogSummary(result) {
    const url = result && typeof result.blogUrl === "string" ? result.blogUrl : "";
    return url ? "확인된 블로그 · " + url : "확인된 블로그";
  }

  function testProfileName(now) {
    return "test-" + now.toString(36);
  }

  // "#open=studio": the labels of the views the program has open over the page.
  function openViewsFrom(hash) {
    const match = /^#open=(.*)$/.exec(String(hash ?? ""));
    return match ? match[1].split(",").filter(Boolean) : [];
  }

  function stepLabel(next) {
    return next + " / 3 · " + steps[next].name;
  }

  const logic = {
    bindingStorageKey, completionStorageKey, steps, runnerMessages, runnerErrorMessage, asksChromeChoice, refusesSession,
    signInMessage, chromeProfileChoice, validRunnerId, validChromeProfileId, profileIdFrom,
    chromeProfileIdFrom, scopedInputFrom, errorMessage, needsLogin, needsNaverLogin, normalizedBinding,
    readSavedBinding, saveBinding, clearSavedBinding, completionId, readCompletions, writeCompletions,
    readCompletion, saveCompletion, chooseWorkspace, workspaceLabel, studioArgs, connectionText,
    chromeProfileOptions, chromeProfileNote, connectorWaitText, blogSummary, testProfileName, stepLabel,
    openViewsFrom,
  };

  if (typeof module === "object" && module && module.exports) {
    module.exports = logic;
    return;
  }

  function start() {
    const $ = (id) => document.getElementById(id);
    const invoke = (command, args = {}) => window.__QUORVEL__.invoke(command, args);
    const localStore = () => {
      try {
        return window.localStorage;
      } catch {
        return null;
      }
    };
    const show = (...elements) => elements.forEach((element) => { element.hidden = false; });
    const hide = (...elements) => elements.forEach((element) => { element.hidden = true; });

    const el = {
      serviceBar: $("service-bar"),
      serviceStatus: $("service-status"),
      main: document.querySelector("main"),
      layout: document.querySelector(".onboarding-layout"),
      panel: document.querySelector(".onboarding-panel"),
      toggleSidebar: $("toggle-sidebar"),
      stepLabel: $("step-label"),
      state: $("runner-state"),
      title: $("onboarding-title"),
      description: $("onboarding-description"),
      panels: [$("service-panel"), $("inspect-panel"), $("naver-panel")],
      stepItems: [$("step-1"), $("step-2"), $("step-3")],
      loginRunner: $("login-runner"),
      inspectRunner: $("inspect-runner"),
      workspace: $("workspace"),
      workspaceLabel: $("workspace-label"),
      accountSummary: $("account-summary"),
      chromeProfile: $("chrome-profile"),
      chromeProfileNote: $("chrome-profile-note"),
      settings: document.querySelector(".settings"),
      connectRunner: $("connect-runner"),
      connectorStatus: $("connector-status"),
      installConnectorMain: $("install-connector-main"),
      loginNaver: $("login-naver"),
      inspectNaver: $("inspect-naver"),
      naverComplete: $("naver-complete"),
      blogSummary: $("blog-summary"),
      finishStudio: $("finish-studio"),
      status: $("runner-status"),
      profile: $("profile"),
      version: $("version"),
      updateStatus: $("status"),
      install: $("install"),
      storage: $("storage"),
      development: $("development"),
    };

    let step = 1;
    let busy = false;
    let inspected = null;
    let bound = null;
    let loginPoll = null;
    let connectionState = "unknown";
    let checkingConnection = false;
    let naverLoginOpen = false;
    let connectorAttempt = null;
    let connectorTimer = null;
    // The last sign-in was refused; the next one deletes the session cookies first.
    let sessionRefused = false;
    const connectorIdleText = el.connectorStatus.textContent;
    const connectorWaitBadge = "확장 설치 대기";

    const setState = (value) => { el.state.textContent = value; };
    const setStatus = (value) => { el.status.textContent = value; };
    const stepSmall = (n) => el.stepItems[n - 1].querySelector("small");
    const profileId = () => profileIdFrom(el.profile.value);
    const chromeProfileId = () => chromeProfileIdFrom(el.chromeProfile.value);
    const scopedInput = () => scopedInputFrom(bound, inspected, el.profile.value, el.chromeProfile.value);

    function setControlsDisabled(disabled) {
      for (const control of document.querySelectorAll("button, input, select")) control.disabled = disabled;
    }

    function serviceVisible(visible) {
      el.serviceBar.hidden = !visible;
      el.main.style.visibility = visible ? "hidden" : "";
      setBarStatus("");
    }

    // A narrow window cuts the bar's line short; the whole text stays at hand.
    function setBarStatus(value) {
      el.serviceStatus.textContent = value;
      el.serviceStatus.title = value;
    }

    // What the indicator's answer asks of the user is said where the user is:
    // while a service view covers the page, also beside the bar's indicator.
    function tell(message) {
      setStatus(message);
      setBarStatus(el.serviceBar.hidden ? "" : message);
    }

    function showNaverDone(completion) {
      el.blogSummary.textContent = blogSummary(completion);
      show(el.naverComplete);
      el.title.textContent = "네이버 블로그 연결이 완료됐어요";
      hide(el.loginNaver, el.inspectNaver);
      show(el.finishStudio);
      el.stepItems[2].classList.add("done");
      stepSmall(3).textContent = "확인 완료";
    }

    function resetNaverStep(smallText) {
      show(el.loginNaver);
      hide(el.inspectNaver, el.finishStudio, el.naverComplete);
      el.stepItems[2].classList.remove("done");
      stepSmall(3).textContent = smallText;
    }

    // A message that asks for a Chrome profile is shown beside the list, in
    // the drawer, which is opened for it.
    function offerChromeChoice(message) {
      if (!asksChromeChoice(message)) return;
      el.chromeProfileNote.textContent = message;
      el.settings.open = true;
    }

    // The onboarding's own actions repair the step they failed at; the
    // drawer's maintenance actions (`onboarding` false) leave the flow as it
    // was and put back the badge they borrowed.
    async function action(label, task, { onboarding = true } = {}) {
      if (busy || checkingConnection) return;
      busy = true;
      const badge = el.state.textContent;
      setControlsDisabled(true);
      el.panel.setAttribute("aria-busy", "true");
      setStatus(label);
      setState("확인 중");
      try {
        const result = await task();
        setStatus(result == null ? "" : String(result));
      } catch (error) {
        const message = errorMessage(error);
        const at = step;
        offerChromeChoice(message);
        if (!onboarding) {
          setStatus(message);
          // A connector wait that ended meanwhile is not put back.
          setState(badge === connectorWaitBadge && connectorAttempt === null ? "확인 필요" : badge);
          return;
        }
        if (at === 1) {
          serviceVisible(false);
          if (refusesSession(message)) sessionRefused = true;
        }
        setStatus(at === 1 ? signInMessage(message) : message);
        setState(needsLogin(message) ? "로그인 대기" : "확인 필요");
        if (at === 1) {
          show(el.loginRunner);
          hide(el.inspectRunner);
        }
        if (at === 3) {
          naverLoginOpen = false;
          showConnection(needsNaverLogin(message) ? "expired" : "unknown");
          resetNaverStep("확인 필요");
        }
      } finally {
        busy = false;
        setControlsDisabled(false);
        el.panel.removeAttribute("aria-busy");
      }
    }

    function moveTo(next) {
      step = next;
      const info = steps[next];
      el.title.textContent = info.title;
      el.description.textContent = info.description;
      el.stepLabel.textContent = stepLabel(next);
      el.description.hidden = next === 3;
      el.stepLabel.hidden = next === 3;
      el.panels.forEach((panel, index) => { panel.hidden = index + 1 !== next; });
      el.stepItems.forEach((item, index) => {
        const n = index + 1;
        item.classList.toggle("done", n < next);
        if (n === next) item.setAttribute("aria-current", "step");
        else item.removeAttribute("aria-current");
        stepSmall(n).textContent = n < next ? "확인 완료" : n === next ? "진행 중" : "대기";
      });
      setState(next === 2 ? "선택 대기" : "로그인 대기");
      el.title.focus({ preventScroll: true });
    }

    function stopLoginPoll() {
      if (loginPoll !== null) clearInterval(loginPoll);
      loginPoll = null;
    }

    function reset() {
      stopConnectorSetup();
      naverLoginOpen = false;
      showConnection("unknown");
      stopLoginPoll();
      inspected = null;
      bound = null;
      el.workspace.replaceChildren();
      show(el.loginRunner, el.loginNaver);
      hide(el.inspectRunner, el.inspectNaver, el.finishStudio, el.naverComplete);
      setStatus("");
      moveTo(1);
    }

    function startServiceLogin({ resetFirst = true, fresh = false } = {}) {
      return action("로그인 창을 준비하고 있어요.", async () => {
        if (resetFirst) reset();
        await invoke("runner_login", { profileId: profileId(), fresh: fresh || sessionRefused });
        sessionRefused = false;
        serviceVisible(true);
        hide(el.loginRunner);
        show(el.inspectRunner);
        setState("로그인 대기");
        pollServiceLogin();
        return "앱에서 로그인하면 다음 단계로 자동 이동해요.";
      });
    }

    function pollServiceLogin() {
      stopLoginPoll();
      loginPoll = setInterval(async () => {
        if (busy || step !== 1) return;
        busy = true;
        try {
          const answer = await invoke("runner_inspect", { profileId: profileId() });
          if (!answer || !answer.pending) await acceptIdentity(answer);
        } catch (error) {
          const message = errorMessage(error);
          if (refusesSession(message)) sessionRefused = true;
          try {
            await invoke("runner_close_login");
          } catch {
            // The page comes back whether or not the views closed.
          }
          serviceVisible(false);
          stopLoginPoll();
          setStatus(signInMessage(message));
          show(el.loginRunner);
          hide(el.inspectRunner);
        } finally {
          busy = false;
        }
      }, loginPollMs);
    }

    function fillWorkspaces() {
      const options = listedWorkspaces(inspected).map((workspace) => new Option(workspaceLabel(workspace), workspace.id));
      el.workspace.replaceChildren(...options);
      const single = options.length === 1;
      el.workspace.hidden = single;
      el.workspaceLabel.hidden = single;
      el.accountSummary.textContent = single ? options[0].text : "";
    }

    async function acceptIdentity(result) {
      if (!result || typeof result.accountKey !== "string" || result.accountKey === "") throw new Error(text.loginNeeded);
      inspected = { accountKey: result.accountKey, workspaces: listedWorkspaces(result) };
      bound = null;
      fillWorkspaces();
      stopLoginPoll();
      setStatus("");
      const saved = readSavedBinding(localStore());
      const choice = chooseWorkspace(saved, inspected);
      if (choice.dropSaved) clearSavedBinding(localStore());
      bound = choice.workspace;
      if (bound) el.workspace.value = bound.id;
      await invoke("runner_close_login");
      await openStudio();
    }

    async function openStudio(development = false) {
      await invoke("open_studio", studioArgs(development, bound, profileId));
      serviceVisible(true);
      setState("대기");
    }

    function showConnection(state) {
      connectionState = state;
      const label = connectionText(state);
      for (const dot of document.querySelectorAll(".connection-dot")) dot.setAttribute("data-state", state);
      for (const item of document.querySelectorAll(".connection-label")) item.textContent = label;
      for (const button of document.querySelectorAll(".connection-status")) {
        button.setAttribute("aria-label", label);
        button.setAttribute("title", label);
      }
    }

    function stillCurrent(input) {
      try {
        return Boolean(bound && inspected) && bound.id === input.workspaceId &&
          inspected.accountKey === input.accountKey && profileId() === input.profileId;
      } catch {
        return false;
      }
    }

    // A check the user starts ends with an answer on the indicator and, when
    // it failed, the reason where the user is; only a stale answer changes
    // nothing. The timed re-check speaks only through the indicator: it says
    // and opens nothing, and one that cannot build its input changes nothing.
    async function checkConnection({ timed = false } = {}) {
      if (busy || checkingConnection || naverLoginOpen || !bound || !inspected) return;
      checkingConnection = true;
      // The user sees the check begin at once; the timed one shows only once it asks.
      if (!timed) {
        setBarStatus("");
        showConnection("checking");
      }
      let input = null;
      try {
        await ensureChromeProfiles();
        input = scopedInput();
        if (timed) showConnection("checking");
        const result = await invoke("runner_naver", { input, inspect: true });
        if (!stillCurrent(input)) return;
        if (!result || !result.snsLoginVerified || typeof result.blogId !== "string" || result.blogId === "") {
          throw new Error(runnerErrorMessage("naver_owner_not_verified"));
        }
        showConnection("connected");
        // An earlier check's reason no longer holds, whichever check said it.
        setBarStatus("");
      } catch (error) {
        const stale = input !== null && !stillCurrent(input);
        // A timed check that could not build its input asked nothing: it shows nothing.
        if (!stale && !(timed && input === null)) {
          const message = errorMessage(error);
          showConnection(needsNaverLogin(message) ? "expired" : "unknown");
          if (!timed) {
            tell(message);
            offerChromeChoice(message);
          }
        }
      } finally {
        checkingConnection = false;
      }
    }

    async function onConnectionClick() {
      if (busy || checkingConnection) return;
      if (connectionState === "expired" && bound) {
        try {
          await invoke("runner_close_login");
        } catch {
          return;
        }
        serviceVisible(false);
        moveTo(3);
        show(el.loginNaver);
        hide(el.inspectNaver, el.naverComplete, el.finishStudio);
        el.loginNaver.click();
        return;
      }
      // A click that cannot start a check still says why.
      if (naverLoginOpen) tell(runnerMessages.naver_login_required);
      else if (!bound || !inspected) tell(text.noWorkspace);
      else await checkConnection();
    }

    // Whatever ends an attempt also ends what the page said about it: the
    // connector's line and a badge still waiting for the extension.
    function stopConnectorSetup() {
      connectorAttempt = null;
      if (connectorTimer !== null) clearTimeout(connectorTimer);
      connectorTimer = null;
      el.connectorStatus.textContent = connectorIdleText;
      if (el.state.textContent === connectorWaitBadge) setState("확인 필요");
    }

    async function beginConnectorSetup() {
      stopConnectorSetup();
      await ensureChromeProfiles();
      const attempt = { chromeProfileId: chromeProfileId() };
      connectorAttempt = attempt;
      let answer;
      try {
        answer = await invoke("runner_connector_setup", { chromeProfileId: attempt.chromeProfileId });
      } catch (error) {
        // An attempt that never started is not left as the current one.
        if (connectorAttempt === attempt) stopConnectorSetup();
        throw error;
      }
      if (connectorAttempt !== attempt) return;
      attempt.nonce = answer ? answer.nonce : undefined;
      el.connectorStatus.textContent = connectorWaitText(answer ? answer.extensionDir : undefined);
      setState(connectorWaitBadge);
      checkInstalled(attempt);
    }

    async function checkInstalled(attempt) {
      if (connectorAttempt !== attempt) return;
      connectorTimer = null;
      try {
        const answer = await invoke("runner_connector_setup", { chromeProfileId: attempt.chromeProfileId, nonce: attempt.nonce });
        if (connectorAttempt !== attempt) return;
        if (answer && answer.connected === true) {
          stopConnectorSetup();
          el.connectorStatus.textContent = "Chrome 연결 완료. 이제 네이버 블로그를 확인해 주세요.";
          setState("Chrome 연결 완료");
          el.loginNaver.focus();
          return;
        }
        connectorTimer = setTimeout(() => checkInstalled(attempt), connectorRecheckMs);
      } catch (error) {
        if (connectorAttempt !== attempt) return;
        stopConnectorSetup();
        el.connectorStatus.textContent = errorMessage(error) + " 설치 페이지를 다시 열어 연결해 주세요.";
      }
    }

    const installConnector = (onboarding) =>
      action("선택한 Chrome에서 설치 페이지를 열고 있어요.", async () => {
        await beginConnectorSetup();
        return "";
      }, { onboarding });

    async function prepareBrowser() {
      const info = await invoke("runner_info");
      if (!info || !info.browserInstalled) {
        setStatus("처음 사용할 브라우저를 준비하고 있어요. 다운로드가 끝나면 계속 진행해요.");
        await invoke("runner_install_browser");
      }
      await invoke("runner_setup");
    }

    function savedChromeProfile() {
      const saved = readSavedBinding(localStore());
      return saved ? saved.chromeProfileId : "";
    }

    // Fills the Chrome profile list. A list that cannot be filled, or that
    // lacks the saved binding's profile, fails the caller with the reason.
    async function loadChromeProfiles(preferred = el.chromeProfile.value) {
      el.chromeProfile.replaceChildren();
      let answer;
      try {
        answer = await invoke("runner_chrome_profiles");
      } catch (error) {
        el.chromeProfileNote.textContent = errorMessage(error);
        throw error;
      }
      const options = chromeProfileOptions(answer ? answer.profiles : undefined);
      el.chromeProfile.replaceChildren(...options.map((option) => new Option(option.text, option.value)));
      const choice = chromeProfileChoice(options, savedChromeProfile(), preferred);
      el.chromeProfile.value = choice.value;
      el.chromeProfileNote.textContent = chromeProfileNote(options.length);
      if (options.length === 0) throw new Error(chromeProfileNote(0));
      if (choice.missing) throw new Error(runnerMessages.chrome_profile_not_found);
    }

    // A command that needs a Chrome profile loads the list first when it has
    // never been filled, rather than asking for a choice it cannot offer.
    async function ensureChromeProfiles() {
      if (el.chromeProfile.options.length === 0) await loadChromeProfiles();
    }

    const on = (element, handler, type = "click") => element.addEventListener(type, handler);

    function attachOnboarding() {
      on(el.loginRunner, () => startServiceLogin());
      on(el.inspectRunner, () =>
        action("Quorvel 로그인과 워크스페이스를 확인하고 있어요.", async () => {
          await invoke("runner_setup");
          const answer = await invoke("runner_inspect", { profileId: profileId() });
          if (answer && answer.pending) return "앱 로그인 화면에서 로그인을 마쳐 주세요.";
          await acceptIdentity(answer);
          return "";
        }));
      on(el.connectRunner, () =>
        action("워크스페이스 접근 권한을 확인하고 있어요.", async () => {
          const workspace = listedWorkspaces(inspected).find((item) => item.id === el.workspace.value);
          if (!workspace) throw new Error("워크스페이스를 선택해 주세요.");
          const profile = profileId();
          await ensureChromeProfiles();
          const chromeProfile = chromeProfileId();
          await invoke("runner_setup");
          await invoke("runner_connect", {
            input: { profileId: profile, workspaceId: workspace.id, expectedAccountKey: inspected.accountKey, chromeProfileId: chromeProfile },
          });
          bound = workspace;
          saveBinding(localStore(), {
            profileId: profile,
            workspaceId: workspace.id,
            workspaceName: typeof workspace.name === "string" ? workspace.name : "",
            accountKey: inspected.accountKey,
            chromeProfileId: chromeProfile,
          });
          hide(el.naverComplete);
          moveTo(3);
          await beginConnectorSetup();
          return "";
        }));
      on(el.workspace, () => {
        bound = null;
        hide(el.naverComplete, el.finishStudio);
        el.stepItems[2].classList.remove("done");
        stepSmall(3).textContent = "대기";
      }, "change");
      on(el.chromeProfile, () => {
        stopConnectorSetup();
        const saved = readSavedBinding(localStore());
        if (saved) invoke("runner_revoke_connector", { input: saved }).catch(() => {});
        clearSavedBinding(localStore());
        hide(el.naverComplete, el.finishStudio);
        if (step === 3) {
          show(el.loginNaver);
          hide(el.inspectNaver);
          el.stepItems[2].classList.remove("done");
          stepSmall(3).textContent = "대기";
        }
      }, "change");
      on(el.loginNaver, () =>
        action("네이버 공식 로그인 창을 열고 있어요.", async () => {
          hide(el.naverComplete);
          el.stepItems[2].classList.remove("done");
          stepSmall(3).textContent = "진행 중";
          await invoke("runner_setup");
          await ensureChromeProfiles();
          await invoke("runner_naver", { input: scopedInput(), inspect: false });
          naverLoginOpen = true;
          showConnection("unknown");
          hide(el.loginNaver);
          show(el.inspectNaver);
          setState("로그인 대기");
          return "";
        }));
      on(el.inspectNaver, () =>
        action("로그인한 계정의 블로그를 확인하고 있어요.", async () => {
          hide(el.naverComplete);
          await ensureChromeProfiles();
          const result = await invoke("runner_naver", { input: scopedInput(), inspect: true });
          naverLoginOpen = false;
          const input = scopedInput();
          const binding = {
            profileId: input.profileId,
            workspaceId: input.workspaceId,
            workspaceName: typeof bound.name === "string" ? bound.name : "",
            accountKey: input.accountKey,
            chromeProfileId: input.chromeProfileId,
          };
          saveCompletion(localStore(), binding, result);
          showConnection("connected");
          showNaverDone(result);
          setState("로그인 확인 완료");
          return "";
        }));
      on(el.installConnectorMain, () => installConnector(true));
      for (const button of document.querySelectorAll(".connection-status")) on(button, onConnectionClick);
    }

    const drawer = { onboarding: false };

    const studioAction = (development) =>
      action("스튜디오를 열고 있어요.", async () => {
        await openStudio(development);
        return "";
      }, drawer);

    function attachSettings() {
      on(el.toggleSidebar, () => {
        const collapsed = el.layout.classList.toggle("sidebar-collapsed");
        el.toggleSidebar.setAttribute("aria-expanded", collapsed ? "false" : "true");
        el.toggleSidebar.setAttribute("aria-label", collapsed ? "사이드바 펼치기" : "사이드바 접기");
      });
      on($("back-service"), () =>
        action("로그인 창을 정리하고 있어요.", async () => {
          await invoke("runner_close_login");
          reset();
          return "Quorvel 로그인 시작을 눌러 사용할 계정으로 로그인해 주세요.";
        }, drawer));
      on($("test-login"), async () => {
        if (busy || checkingConnection) return;
        try {
          await invoke("runner_close_login");
        } catch {
          return;
        }
        clearSavedBinding(localStore());
        el.profile.value = testProfileName(Date.now());
        reset();
        await startServiceLogin({ fresh: true });
      });
      on($("studio"), () => studioAction(false));
      on(el.finishStudio, () => studioAction(false));
      on(el.development, () => studioAction(true));
      on($("refresh-chrome-profiles"), () =>
        action("Chrome 프로필을 불러오고 있어요.", async () => {
          await loadChromeProfiles();
          setState("준비 완료");
          return "Chrome 프로필 목록을 확인했어요.";
        }, drawer));
      on($("install-connector"), () => installConnector(false));
      on($("install-browser"), () =>
        action("브라우저를 설치하고 있어요.", async () => {
          await invoke("runner_install_browser");
          setState("준비 완료");
          return "브라우저가 준비됐어요.";
        }, drawer));
      on($("setup-runner"), () =>
        action("연결 준비를 확인하고 있어요.", async () => {
          await prepareBrowser();
          await loadChromeProfiles();
          setState("준비 완료");
          return "로그인 시작을 눌러 계속해 주세요.";
        }, drawer));
      on($("reload"), () =>
        action("스튜디오를 새로고침하고 있어요.", async () => {
          await invoke("reload_studio", {});
          setState("대기");
          return "";
        }, drawer));
      on($("check"), () =>
        action("업데이트를 확인하고 있어요.", async () => {
          hide(el.install);
          const answer = String(await invoke("update_app", { install: false }));
          el.updateStatus.textContent = answer;
          el.install.hidden = !answer.startsWith("새 버전");
          setState("대기");
          return answer;
        }, drawer));
      on(el.install, () =>
        action("업데이트를 설치하고 있어요.", async () => {
          const answer = await invoke("update_app", { install: true });
          return answer == null ? "" : String(answer);
        }, drawer));
      on($("return-onboarding"), () =>
        action("시작 화면으로 돌아가고 있어요.", async () => {
          stopLoginPoll();
          await invoke("runner_close_login");
          serviceVisible(false);
          if (step === 1) reset();
          else if (step === 3) setState(connectionState === "connected" ? "로그인 확인 완료" : "확인 필요");
          return "";
        }));
      on(el.profile, () => {
        clearSavedBinding(localStore());
        reset();
        invoke("runner_close_login").catch(() => setStatus("이전 로그인 창을 닫고 다시 시작해 주세요."));
      }, "change");
    }

    // The studio that is still up was opened for the saved binding's workspace
    // whenever one was saved, and a binding is saved only on the way into the
    // Naver step: the page takes both back from what it keeps, asking nothing.
    function resumeOverStudio() {
      const saved = readSavedBinding(localStore());
      if (saved) {
        bound = { id: saved.workspaceId, name: saved.workspaceName };
        inspected = { accountKey: saved.accountKey, workspaces: [bound] };
        fillWorkspaces();
        el.workspace.value = bound.id;
        moveTo(3);
        const completion = readCompletion(localStore(), saved);
        if (completion) showNaverDone(completion);
        else resetNaverStep("진행 중");
      }
      serviceVisible(true);
      setState("대기");
    }

    document.documentElement.classList.remove("dark");
    attachOnboarding();
    attachSettings();
    setInterval(() => {
      const saved = readSavedBinding(localStore());
      if (saved && bound && saved.workspaceId === bound.id && readCompletion(localStore(), saved)) {
        checkConnection({ timed: true });
      }
    }, naverRecheckMs);
    invoke("app_info").then(
      (info) => {
        el.version.textContent = "버전 " + info.version + " · " + info.platform;
        el.storage.textContent = info.dataDirectory;
        el.development.hidden = info.development !== true;
        if (info.updaterConfigured === false) el.updateStatus.textContent = "내부 테스트 버전입니다.";
      },
      () => {
        el.updateStatus.textContent = "앱 정보를 불러오지 못했어요. 앱을 다시 열어 주세요.";
      },
    );
    const saved = readSavedBinding(localStore());
    if (saved) el.profile.value = saved.profileId;
    // A page that the program loads again after losing it is told which
    // service views are still open over it: with the studio up it comes back
    // as the bar above it, since a new sign-in would close the studio; a
    // sign-in still open is only shown again by the usual start.
    if (openViewsFrom(window.location?.hash).includes("studio")) resumeOverStudio();
    else {
      startServiceLogin({ resetFirst: false, fresh: false });
    }
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start, { once: true });
  else start();
})();
