// Launcher page (minimal): shows what the program reports about itself.
const target = document.getElementById("app-info");

window.__QUORVEL__.invoke("app_info").then(
  (info) => {
    target.textContent = JSON.stringify(info, null, 2);
  },
  (message) => {
    target.classList.add("error");
    target.textContent = String(message);
  },
);
