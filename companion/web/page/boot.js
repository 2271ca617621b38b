// The page's shell version: the service worker's cache name, filled in by
// the build. "/version" answers the desk's current one; a difference means
// the desk carries a newer page.
const SHELL_CACHE_NAME = '@SHELL_CACHE_NAME@';
