// The page's shell version: the service worker's cache name, filled in by
// the build. "/version" answers the desk's current one; a difference means
// the desk carries a newer page.
const SHELL_CACHE_NAME = '@SHELL_CACHE_NAME@';

// The worker keeps the page usable offline and turns pushes into
// notifications; a browser without workers (or an insecure origin other
// than loopback) runs the page without them.
if ('serviceWorker' in navigator) {
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(() => {});
  });
}
