
// ---- Start-up, once every part of the page is in place ----

startUp();
