// links.js — the link script of the `web` window and the pop-ups.
//
// It runs at the start of every document of a window's main frame, in a world of
// its own, so the page can neither see nor replace it. On pages of the service's
// own site (and of our page scheme) a primary click on a link to another web site
// opens it through a new-window request, which the program hands to the system's
// browser. Other sites shown in our windows keep their own link behaviour.
(function () {
  "use strict";
  // The service's site domains, filled in by the program.
  var own = /*own-domains*/ [];
  function isOwn(host) {
    host = String(host || "").toLowerCase().replace(/\.+$/, "");
    if (host === "") return false;
    for (var i = 0; i < own.length; i++) {
      if (host === own[i] || host.endsWith("." + own[i])) return true;
    }
    return false;
  }
  // Other sites shown in our windows keep their own link behaviour.
  if (location.protocol !== "vexa:" && !isOwn(location.hostname)) return;
  document.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0) return;
    var target = event.target;
    if (!(target instanceof Element)) return;
    var link = target.closest("a[href]");
    if (!link || link.hasAttribute("download")) return;
    var url;
    try {
      url = new URL(link.getAttribute("href"), location.href);
    } catch (e) {
      return;
    }
    if ((url.protocol !== "https:" && url.protocol !== "http:") || isOwn(url.hostname)) return;
    event.preventDefault();
    window.open(url.href, "_blank", "noopener");
  }, true);
})();
