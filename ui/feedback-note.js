// Feedback panel (minimal): the panel itself arrives with the launcher pages;
// until then this script only marks the page as carrying it.
(() => {
  if (window.top !== window) return;
  document.documentElement.dataset.quorvelFeedback = "pending";
})();
