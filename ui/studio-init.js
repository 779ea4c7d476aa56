// Studio branding: shows the service's lockup and name on the service's own
// pages in place of the product's, and hides the sign-in page's header.
// The build puts the configured service origin in place of its placeholder.
(() => {
  if (location.origin !== __QUORVEL_SERVICE_ORIGIN__ && location.origin !== "http://127.0.0.1:4173") return;
  const logo = "data:image/svg+xml," + encodeURIComponent(__QUORVEL_LOCKUP_SVG__);
  const brand = () => {
    for (const image of document.querySelectorAll('img[src="/vessora-lockup.png"]')) {
      image.src = logo;
      image.alt = "Quorvel";
      image.style.filter = "none";
    }
    const title = document.title.replace(/Vessora|베소라/g, "Quorvel");
    if (title !== document.title) document.title = title;
  };
  const install = () => {
    const style = document.createElement("style");
    style.textContent =
      ".vessora-login > .marketing-site-header, .vessora-login > .vessora-login-header { display: none !important; }\n" +
      '.dark img[alt="Quorvel"] { background: #fff; border-radius: 6px; }';
    document.documentElement.appendChild(style);
    brand();
    new MutationObserver(brand).observe(document.documentElement, { childList: true, subtree: true });
  };
  if (document.documentElement) install();
  else document.addEventListener("DOMContentLoaded", install, { once: true });
})();
