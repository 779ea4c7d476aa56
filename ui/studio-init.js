// Studio branding (minimal): puts the service's lockup in place of the
// product's on the service's own pages.
(() => {
  const lockup = __QUORVEL_LOCKUP_SVG__;
  if (location.origin !== "https://app.quorvel.kr" && location.origin !== "http://127.0.0.1:4173") return;
  const logo = "data:image/svg+xml," + encodeURIComponent(lockup);
  const brand = () => {
    for (const image of document.querySelectorAll('img[src="/vessora-lockup.png"]')) {
      image.src = logo;
      image.alt = "Quorvel";
      image.style.filter = "none";
    }
  };
  const install = () => {
    brand();
    new MutationObserver(brand).observe(document.documentElement, { childList: true, subtree: true });
  };
  if (document.documentElement) install();
  else document.addEventListener("DOMContentLoaded", install, { once: true });
})();
